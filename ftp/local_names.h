#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace ftp {

// "(复件N)" + name.
std::string CopyName(std::string_view name, int n);

// The first of name, "(复件1)name", "(复件2)name", ... for which `taken` is false; "" when
// none is free within a large bound.
std::string FreeName(const std::string& name, const std::function<bool(const std::string&)>& taken);

// True when a name from the server can be used as one component of a local path: not empty,
// not "." or "..", and without "/", "\" or NUL.
bool IsSafeEntryName(std::string_view name);

// True when something (a file, a folder, a link, even a dangling one) stands at the path.
bool PathTaken(const std::string& path);

// Removes everything inside the folder (links are removed, never followed); the folder stays.
void EmptyFolder(const std::string& folder);

// The program's temporary folder: "temp" under the data directory, where jobs stage uploads.
std::string ProgramTempFolder();

}  // namespace ftp
