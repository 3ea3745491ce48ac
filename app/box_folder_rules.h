#pragma once
#include <string>

namespace app {

inline constexpr const char* kChooseFolderTitle = "请选择您的工作路径";
inline constexpr const char* kNetworkPathText = "暂不支持网络路径！";
inline constexpr const char* kNoRightText = "无权限操作这个目录，请选择另外一个！";

// True for a path on another machine: a UNC path ("\\server\share", "//server/share"), a URL
// ("smb://...") or a folder on a network file system (CIFS, NFS, SSHFS, WebDAV, GVFS, ...),
// judged by the longest matching mount point in `mountsText` (the text of /proc/self/mounts).
bool IsNetworkPath(const std::string& path, const std::string& mountsText);
bool IsNetworkPath(const std::string& path);

enum class BoxFolderCheck { Accepted, NetworkPath, NoWriteRight };

// The rules for a box folder picked in the settings: not on the network, and writable.
BoxFolderCheck CheckBoxFolder(const std::string& folder);

// The refusal text of a check; "" when accepted.
const char* BoxFolderRefusal(BoxFolderCheck check);

}  // namespace app
