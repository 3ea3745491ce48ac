#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace ziptest {

// A folder "资料" below `base` with Chinese names, an empty sub-folder, an executable and a
// read-only file, an empty file and a file of several pieces (text, random, text). Every
// modification time is kSampleTime except run.sh's (kSampleTime2). Returns the folder.
inline constexpr long kSampleTime = 1700000000;  // even seconds: DOS times keep them exactly
inline constexpr long kSampleTime2 = 1600000002;
std::filesystem::path MakeSampleTree(const std::filesystem::path& base);

// Every path below `folder`, relative and sorted; folders end in "/".
std::vector<std::string> ListTree(const std::filesystem::path& folder);

// The files and folders below `folder` in the order the packing pipeline adds them: the files
// of a folder first, then each sub-folder followed by its content.
std::vector<std::string> PackingOrder(const std::filesystem::path& folder);

// Packs `folder` (its own name first in every entry) into a new archive; returns the number of
// entries whose AddEntryFromFile returned false.
int PackFolder(const std::string& archive, const std::filesystem::path& folder,
               unsigned threads = 0, bool prepare = true);

// Extracts every entry with full paths; returns the number of entries that returned false.
int ExtractAll(const std::string& archive, const std::string& destination);

// Deterministic test data: text that compresses well and bytes that do not.
std::string TextData(std::size_t size, unsigned seed);
std::string RandomData(std::size_t size, unsigned seed);

// Sets a file's modification time (seconds since the epoch).
void SetModificationTime(const std::filesystem::path& path, long seconds);
long ModificationTime(const std::filesystem::path& path);
unsigned PermissionBits(const std::filesystem::path& path);

}  // namespace ziptest
