/*
 * Picks and claims output names under the "(复件n)" collision rule and splits paths into folder and
 * file name. FreeName, MoveToFreeName and CreateFreeFolder all try candidates n = 0, 1, 2… under
 * the one mutex MoveLock returns, so workers of this process never settle on the same candidate at
 * once. The last two also let the file system refuse a taken name, while FreeName only checks that
 * the name is absent.
 */
#include "engine/pipeline/output_names.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <mutex>

namespace engine {
namespace {

std::mutex& MoveLock() {
    static std::mutex lock;
    return lock;
}

// lstat, so a dangling link still counts as a taken name.
bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// rename that fails with EEXIST instead of replacing the target.
int RenameNoReplace(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL or ENOSYS means the flag or call is not supported here; any other failure, EEXIST
    // included, goes back to the caller in errno.
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // File systems without RENAME_NOREPLACE: a hard link fails when the name is taken.
    if (link(from.c_str(), to.c_str()) != 0)
        return -1;
    // The data now has both names; dropping the old one completes the move.
    unlink(from.c_str());
    return 0;
}

}  // namespace

std::string FileNamePart(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderPart(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return {};
    // "/a" keeps "/" as its folder, while a bare "a" has none and gives "".
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string CollisionCandidate(const std::string& first, int n) {
    if (n <= 0)
        return first;
    auto slash = first.find_last_of('/');
    std::string folder = slash == std::string::npos ? std::string() : first.substr(0, slash + 1);
    // With "/out/b.txt" and n = 2 this gives "/out/(复件2)b.txt".
    return folder + "(复件" + std::to_string(n) + ")" + FileNamePart(first);
}

std::string FreeName(const std::string& first) {
    std::lock_guard lock(MoveLock());
    for (int n = 0;; ++n) {
        std::string candidate = CollisionCandidate(first, n);
        if (!Exists(candidate))
            return candidate;
    }
}

std::string MoveToFreeName(const std::string& from, const std::string& toFirst) {
    std::lock_guard lock(MoveLock());
    for (int n = 0;; ++n) {
        std::string candidate = CollisionCandidate(toFirst, n);
        if (RenameNoReplace(from, candidate) == 0)
            return candidate;
        // Only a taken name moves on to the next n; errno here is what RenameNoReplace left.
        if (errno != EEXIST)
            return {};
    }
}

std::string CreateFreeFolder(const std::string& first) {
    std::lock_guard lock(MoveLock());
    for (int n = 0;; ++n) {
        std::string candidate = CollisionCandidate(first, n);
        if (mkdir(candidate.c_str(), 0777) == 0)
            return candidate;
        if (errno != EEXIST)
            return {};
    }
}

bool EndsWithNoCase(const std::string& path, const std::string& suffix) {
    if (path.size() < suffix.size())
        return false;
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        unsigned char a = static_cast<unsigned char>(path[path.size() - suffix.size() + i]);
        unsigned char b = static_cast<unsigned char>(suffix[i]);
        if (std::toupper(a) != std::toupper(b))
            return false;
    }
    return true;
}

}  // namespace engine
