#pragma once
#include <string>
#include <vector>

namespace app {

// The optional outside update component, a shared library named "libUpdateDLL.so". It is used
// only when all four entry points "GetNewVersion", "DownloadNewVersion", "InstallVersion" and
// "SmartUpdate" exist; then SmartUpdate("LUX", 0) is asked.
inline constexpr const char* kUpdateLibraryName = "libUpdateDLL.so";
inline constexpr const char* kUpdateProductCode = "LUX";

// Where the component is looked for, in order: the program's library folder, the program's
// folder and the help folder of the program's data.
std::vector<std::string> UpdateComponentFolders();

// True when the component asked the program to end at once (it takes over); false when it is
// missing, incomplete or answered anything but 1.
bool UpdateComponentTakesOver(const std::vector<std::string>& folders = UpdateComponentFolders());

}  // namespace app
