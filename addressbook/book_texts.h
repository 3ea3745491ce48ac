// The texts the address-book window and its import and export show, exactly as the user sees them.
#pragma once

namespace addressbook {

// Window and entry dialog.
inline constexpr const char* kWindowCaption = "联系人记录";
inline constexpr const char* kRootItemText = "本地";
inline constexpr const char* kNoGroupSelectedText = "当前没有选中组";
inline constexpr const char* kGroupLabelPrefix = "组名： ";
inline constexpr const char* kGroupNameEmptyText = "组名不可以为空！";
inline constexpr const char* kGroupNameTakenText = "组名已存在！";
inline constexpr const char* kDeleteGroupQuestion = "确定要删除选择组吗？";
inline constexpr const char* kContactNameInvalidText = "名称不合法";
inline constexpr const char* kContactAddressInvalidText = "电子邮件地址不合法";
inline constexpr const char* kContactAddressTakenText = "名称已存在！";
inline constexpr const char* kEditedAddressTakenText = "名称在该组中已存在！";
inline constexpr const char* kDeleteContactsQuestion = "确定要删除选中的联系人吗？";
inline constexpr const char* kPickNothingText = "请选择组或联系人！";
inline constexpr const char* kCloseQuestion = "联系人信息已经修改,您是否需要保存！";
// Shown when the address book could not be written; the window stays open with the changes.
inline constexpr const char* kSaveFailedText = "联系人信息保存失败，请检查数据目录是否可写！";

// Import and export.
inline constexpr const char* kNoImportFileText = "请选择要导入的文件";
inline constexpr const char* kBadFileFormatText = "文件格式不对！";
inline constexpr const char* kEmptyFileText = "文件数据为空！";
inline constexpr const char* kImportDoneText = "导入完成";
inline constexpr const char* kExportFailedText = "导出失败";
inline constexpr const char* kExportDoneText = "导出完毕";
// An import needs a group to fill.
inline constexpr const char* kImportNeedsGroupText = "请先选择要导入的组！";
inline constexpr const char* kNoThunderbirdBooksText = "没有找到Thunderbird通讯簿";

// Header texts of the CSV file this program writes and reads first.
inline constexpr const char* kSurnameHeader = "姓";
inline constexpr const char* kGivenNameHeader = "名";
inline constexpr const char* kAddressHeader = "电子邮件地址";

}  // namespace addressbook
