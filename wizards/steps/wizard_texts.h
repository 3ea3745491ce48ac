// The texts the two wizards show: window titles, labels, buttons and refusals.
#pragma once

namespace wizards {

// Buttons and the folder picker, shared by both wizards.
inline constexpr const char* kBackText = "上一步";
inline constexpr const char* kNextText = "下一步";
inline constexpr const char* kFinishText = "完成";
inline constexpr const char* kCancelText = "取消";
inline constexpr const char* kChooseText = "选择";
inline constexpr const char* kChooseFolderTitle = "请选择您的工作路径";

// The title of the application-framework box, used by one refusal of the encryption wizard.
inline constexpr const char* kApplicationTitle = "Direredo V3.2";
// The title of every other refusal (the system message box).
inline constexpr const char* kSystemBoxTitle = "Direredo";

// Encryption wizard, step 1.
inline constexpr const char* kObjectTypeLabel = "请选择加密对象类型";
inline constexpr const char* kFilesChoiceText = "文件";
inline constexpr const char* kFolderChoiceText = "目录";
inline constexpr const char* kDecryptableByLabel = "请选择可解密人";
inline constexpr const char* kSelfChoiceText = "自己";
inline constexpr const char* kOthersChoiceText = "其他人";

// Encryption wizard, window titles and step labels.
inline constexpr const char* kEncryptTypeTitle = "请选择加密的类型";
inline constexpr const char* kEncryptFolderTitle = "请选择加密的目录";
inline constexpr const char* kEncryptFilesTitle = "请选择加密的文件";
inline constexpr const char* kRecipientsTitle = "请选择解密人邮件地址！";
inline constexpr const char* kRecipientsLabel = "选择解密人邮件地址";
inline constexpr const char* kEncryptOutputTitle = "请选择加密后保存的路径！";
inline constexpr const char* kEncryptOutputLabel = "选择加密后保存的路径";
inline constexpr const char* kEncryptConfirmTitle = "点击完成对文件进行加密！";
inline constexpr const char* kEncryptConfirmLabel = "点击完成对文件进行加密";

// Encryption wizard, refusals.
inline constexpr const char* kEncryptNetworkPathText =
    "暂不支持加密目录为网络路径，请选择一个本地路径！";
inline constexpr const char* kNoRecipientText = "请选择解密人！";
inline constexpr const char* kEncryptNoOutputText = "请选择加密后保存的目录";
inline constexpr const char* kEncryptNoSourceText = "请选择文件！";
inline constexpr const char* kTooManyRecipientsText =
    "以下解密人无法加入本次加密（解密人超过260个或地址过长），请减少解密人后重试：";

// Decryption wizard, window titles and step labels.
inline constexpr const char* kDecryptFilesTitle = "请选择要解密的文件";
inline constexpr const char* kDecryptFilesLabel = "选择要解密的文件";
inline constexpr const char* kDecryptOutputTitle = "请选择解密后存放的目录！";
inline constexpr const char* kDecryptOutputLabel = "选择解密后存放的目录！";
inline constexpr const char* kDecryptConfirmTitle = "点击完成进行解密！";
inline constexpr const char* kDecryptConfirmLabel = "点击完成进行解密！";

// Decryption wizard, refusals.
inline constexpr const char* kDecryptNetworkPathText =
    "暂不支持加密目录为网络路径，请选择一个本地路径";
inline constexpr const char* kDecryptNoSourceText = "请选择文件";
inline constexpr const char* kDecryptNoOutputText = "请选择解密后保存的目录！";
inline constexpr const char* kNothingToDecryptText = "请选择要解密的文件！";

// Both wizards, when a path does not fit into a request.
inline constexpr const char* kItemPathTooLongText = "路径过长，无法处理：";

// File-picker filters, first one selected.
inline constexpr const char* kEncryptFileFilter = "All Files (*)";
inline constexpr const char* kDecryptFileFilter = "Encrypt Files (*.p7m *.P7M)";
inline constexpr const char* kDecryptAllFilesFilter = "All Files (*)";

}  // namespace wizards
