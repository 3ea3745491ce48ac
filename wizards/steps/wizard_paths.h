// Path rules shared by the wizards' steps.
#pragma once
#include <string>
#include <string_view>

namespace wizards {

// True for a path that names a network share rather than a local folder: "\\server\..." or
// "smb://..." (any case). A share the desktop has mounted under a local path is a local folder.
bool IsSharePath(std::string_view path);

// `folder` + "/" + `name`, with exactly one "/" between them.
std::string JoinPath(std::string_view folder, std::string_view name);

// True when `path` names an existing file system entry that is not a folder.
bool IsExistingFile(const std::string& path);

}  // namespace wizards
