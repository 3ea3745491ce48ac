#pragma once
#include <string>
#include <vector>

#include "platform/vfs.h"

namespace shares {

// The messages of the share mode.
inline constexpr const char* kBadSharePathText =
    "请输入一个正确的网络路径，如：\\\\192.168.1.9\\mydir！";
inline constexpr const char* kShareConnectFailedText =
    "请检查输入的网络路径是否正确或是否有权限，请联系管理员！";
inline constexpr const char* kChooseShareFolderTitle = "请选择您的工作路径";
inline constexpr const char* kBadShareFolderText = "请选择正确的目录名称！";
inline constexpr const char* kShareNoticeDisconnected = "请输入共享目录";
inline constexpr const char* kShareNoticeConnected = "请选择要解密的文件或文件夹";
inline constexpr const char* kBadEntryNameText =
    "名称不能为空，不能是“.”或“..”，也不能含有“/”或“\\”！";

// True for a name ending in ".p7m" in any case.
bool IsEncryptedName(const std::string& name);

// The rows of a share listing in the list's order: folders (and shares) sorted by name without
// regard to case, then files in the server's order, only the encrypted ones when
// `onlyEncrypted`. A name that could not stand as one local name ("", ".", "..", or with "/" or
// "\") is left out, so that nothing built from a row can point outside its folder.
std::vector<platform::vfs::EntryInfo> VisibleEntries(
    const std::vector<platform::vfs::EntryInfo>& entries, bool onlyEncrypted);

// Why a share operation failed, in words for the user (never a password or other secret).
std::string ShareFailureText(platform::vfs::VfsError code);

}  // namespace shares
