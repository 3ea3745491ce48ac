/*
 * Lists a folder tree for archiving and measures items for the size limit. Names reads one folder,
 * and AppendListing and TreeSize walk it with lstat, so links are never followed. ItemSize
 * measures a file by its size, a mount point by its file system's used bytes and any other folder
 * by TreeSize. CheckSizes applies the limit to those sizes.
 */
#include "engine/pipeline/folder_listing.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <memory>

#include "platform/paths.h"

namespace engine {
namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    // A folder that cannot be opened yields no names, so it lists and counts as empty.
    if (!dir)
        return names;
    while (dirent* entry = readdir(dir.get())) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(std::move(name));
    }
    return names;
}

void AppendListing(const std::string& folder, std::vector<ListedEntry>& out) {
    std::vector<std::string> subFolders;
    for (const auto& name : Names(folder)) {
        std::string path = platform::JoinPath(folder, name);
        struct stat st {};
        // An entry that vanished or cannot be read since Names saw it is skipped silently.
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            subFolders.push_back(path);
        } else if (S_ISREG(st.st_mode)) {
            out.push_back(
                ListedEntry{path, false, static_cast<std::uint64_t>(st.st_size), IdentityOf(st)});
        }
    }
    // Sub-folders come only after every file of this folder, giving the files-first order. Each
    // sub-folder's lstat is repeated because only its path was kept.
    for (const auto& sub : subFolders) {
        struct stat st {};
        out.push_back(ListedEntry{sub, true, 0,
                                  lstat(sub.c_str(), &st) == 0 ? IdentityOf(st) : FileIdentity{}});
        AppendListing(sub, out);
    }
}

std::uint64_t TreeSize(const std::string& folder) {
    std::uint64_t total = 0;
    for (const auto& name : Names(folder)) {
        std::string path = platform::JoinPath(folder, name);
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            total += TreeSize(path);
        } else if (S_ISREG(st.st_mode)) {
            total += static_cast<std::uint64_t>(st.st_size);
        }
    }
    return total;
}

// A folder whose parent lies on another device (or that is "/") is a mount point.
bool IsMountPoint(const std::string& folder, const struct stat& st) {
    // For "/" the parent is the folder itself, so the device comparison below would say false.
    if (folder == "/")
        return true;
    struct stat parent {};
    if (lstat((folder + "/..").c_str(), &parent) != 0)
        return false;
    return parent.st_dev != st.st_dev;
}

}  // namespace

FileIdentity IdentityOf(const struct stat& st) {
    return FileIdentity{
        static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
        static_cast<std::uint64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
        static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

std::vector<ListedEntry> ListFolder(const std::string& folder) {
    std::vector<ListedEntry> entries;
    AppendListing(folder, entries);
    return entries;
}

std::uint64_t ItemSize(const std::string& path) {
    struct stat st {};
    // An unreadable item counts as 0 bytes, so it alone never fails the size check.
    if (stat(path.c_str(), &st) != 0)
        return 0;
    if (!S_ISDIR(st.st_mode))
        return static_cast<std::uint64_t>(st.st_size);
    if (IsMountPoint(path, st)) {
        struct statvfs vfs {};
        if (statvfs(path.c_str(), &vfs) != 0)
            return 0;
        // Blocks not available to unprivileged users count as used. For example, 1000 blocks with
        // 200 available at 4096 bytes each give 800 × 4096 = 3,276,800 bytes.
        return static_cast<std::uint64_t>(vfs.f_blocks - vfs.f_bavail) * vfs.f_frsize;
    }
    return TreeSize(path);
}

SizeCheck CheckSizes(const std::vector<std::string>& items, bool packed,
                     const std::atomic<std::uint8_t>& cancel) {
    std::uint64_t sum = 0;
    for (const auto& item : items) {
        if (cancel.load() != 0)
            return SizeCheck::Cancelled;
        std::uint64_t size = ItemSize(item);
        // Packed items share one total, checked after each addition. For example, 1.5 GiB then 0.6
        // GiB reaches 2.1 GiB, at or over 2^31, and stops at the second item. Unpacked, each of
        // them is below the limit and both fit.
        if (packed) {
            sum += size;
            if (sum >= kSizeLimit)
                return SizeCheck::TooLarge;
        } else if (size >= kSizeLimit) {
            return SizeCheck::TooLarge;
        }
    }
    return SizeCheck::Fits;
}

}  // namespace engine
