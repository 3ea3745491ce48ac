#pragma once
#include <cstdint>
#include <string>

namespace shellext {

// Line feeds in the whole file + 1; -1 with ORVOMENU_S_FALSE when it cannot be read.
std::int32_t GetFileLines(const std::string& path, std::int32_t& lines);
// The sum of GetFileLines over the files with the extension h, c or cpp (any case) below the
// folder, walked recursively without following links to folders. Files that cannot be read add
// nothing. ORVOMENU_S_FALSE (and 0 lines) when the folder cannot be read.
std::int32_t GetFolderLines(const std::string& folder, std::int32_t& lines);

}  // namespace shellext
