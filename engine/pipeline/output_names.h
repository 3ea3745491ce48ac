#pragma once
#include <climits>
#include <cstddef>
#include <string>

namespace engine {

// Paths of PATH_MAX bytes or more (PATH_MAX counts the NUL) are refused as too long.
inline constexpr std::size_t kMaxPathBytes = PATH_MAX;

// The n-th candidate of the collision rule: "(复件n)" in front of the file name; n = 0 gives the
// name itself.
std::string CollisionCandidate(const std::string& first, int n);

// The first candidate that does not exist yet.
std::string FreeName(const std::string& first);

// Moves `from` to the first free candidate of `toFirst` without ever replacing an existing file,
// under one process-wide lock so that two workers never pick the same name. Returns the final
// name, or "" when the move failed for another reason than a taken name.
std::string MoveToFreeName(const std::string& from, const std::string& toFirst);

// Creates the folder at the first candidate of `first` that can be created; "" when creation
// fails for another reason than a taken name.
std::string CreateFreeFolder(const std::string& first);

// The final path component, and the folder before it (without the trailing "/").
std::string FileNamePart(const std::string& path);
std::string FolderPart(const std::string& path);

// True when `path` ends in `suffix`, compared without regard to ASCII case.
bool EndsWithNoCase(const std::string& path, const std::string& suffix);

}  // namespace engine
