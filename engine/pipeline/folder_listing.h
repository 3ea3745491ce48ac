#pragma once
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

// What a file was when it was listed: a later deletion removes only the very file that was
// read, never one that replaced it or changed since.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;

    bool SameObject(const FileIdentity& other) const {
        return device == other.device && inode == other.inode;
    }
    bool operator==(const FileIdentity&) const = default;
};
FileIdentity IdentityOf(const struct stat& st);

struct ListedEntry {
    std::string path;
    bool isFolder = false;
    std::uint64_t size = 0;
    FileIdentity identity{};
};

// The entries of a folder for an archive: first every file directly in it, then for each
// sub-folder an entry for the sub-folder followed by its own listing. The folder itself gets no
// entry. Hidden files are included; symbolic links are left out, so the archive never reaches
// outside the selected folder and never loops.
std::vector<ListedEntry> ListFolder(const std::string& folder);

enum class SizeCheck { Fits, TooLarge, Cancelled };

// Items must stay below 2^31 bytes: each one alone (packed = false) or all together (packed =
// true). A folder counts with the size of its whole tree; a mount point with the bytes used on
// its file system. The cancel flag is tested before each item.
inline constexpr std::uint64_t kSizeLimit = 1ull << 31;
SizeCheck CheckSizes(const std::vector<std::string>& items, bool packed,
                     const std::atomic<std::uint8_t>& cancel);

// Size of one item as the size check counts it (0 when it cannot be read). A symbolic link
// counts with what it points to, because encryption and packing read through it.
std::uint64_t ItemSize(const std::string& path);

}  // namespace engine
