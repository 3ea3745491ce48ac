/*
 * File-system helpers on POSIX calls. Deletion goes through DeleteContents, which makes each
 * folder writable, unlinks files and links, and recurses only into real directories as lstat
 * reports them; single deletions are not checked, so callers learn success only from a final
 * rmdir. Also a write probe, fsync of a file and its folder, and creation of a folder chain.
 */
#include "engine/fs_utils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/paths.h"

namespace engine {
namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

// Gives the owner write access to `path` (for read-only entries) without following links.
void MakeWritable(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        // Keeps the permission bits and adds owner write, plus owner execute for folders so their
        // entries can be listed and removed.
        chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR | (S_ISDIR(st.st_mode) ? S_IXUSR : 0));
    }
}

bool IsRealDirectory(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Removes every entry below `folder`; names have no length limit of ours.
void DeleteContents(const std::string& folder) {
    MakeWritable(folder);
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (!dir)
        return;
    while (dirent* entry = readdir(dir.get())) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        std::string child = platform::JoinPath(folder, name);
        // Judged by lstat, so a link to a folder is unlinked, never descended into.
        if (IsRealDirectory(child)) {
            DeleteContents(child);
            rmdir(child.c_str());
        } else {
            unlink(child.c_str());
        }
    }
}

}  // namespace

bool bDirHasRight(const std::string& directory) {
    // The name depends on the thread, so threads probing one folder do not collide; O_EXCL makes
    // an existing file of that name give false.
    std::string probe = platform::JoinPath(directory, platform::ThreadIdText() + "txt");
    int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    close(fd);
    unlink(probe.c_str());
    return true;
}

bool DeleteDirectoryTree(const std::string& folder) {
    if (!IsRealDirectory(folder))
        return false;
    DeleteContents(folder);
    // True only when rmdir succeeds, which fails while any entry below could not be removed.
    return rmdir(folder.c_str()) == 0;
}

int DeletePathAllFile(const std::string& path, int removeItself) {
    if (IsRealDirectory(path)) {
        DeleteContents(path);
        // Any other value keeps the emptied folder.
        if (removeItself == 1)
            rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
    return 1;
}

bool SyncFileAndFolder(const std::string& path) {
    auto syncPath = [](const std::string& target, int flags) {
        int fd = open(target.c_str(), O_RDONLY | O_CLOEXEC | flags);
        if (fd < 0)
            return false;
        bool synced = fsync(fd) == 0;
        close(fd);
        return synced;
    };
    const auto slash = path.find_last_of('/');
    // Examples: "a.txt" gives ".", "/a.txt" gives "/", "/x/a.txt" gives "/x".
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    // O_NOFOLLOW makes a link fail the first open; the folder is synced only after the file sync
    // succeeded.
    return syncPath(path, O_NOFOLLOW) && syncPath(folder, O_DIRECTORY);
}

bool CreateFolderTree(const std::string& folder) {
    std::string path = folder;
    // "/a/b//" becomes "/a/b" while "/" stays "/"; an empty input gives false.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path.empty())
        return false;
    // Each prefix ending at a slash or the end is created in turn: "/a/b" tries "/a" then "/a/b",
    // and the relative "a/b" tries "a" then "a/b".
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/')
            continue;
        std::string prefix = path.substr(0, pos);
        // An existing entry is accepted here even when it is a file; the final stat decides
        // whether a folder stands at the full path.
        if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ProgramSubFolder(const std::string& name) {
    return platform::ScratchFolder(name);
}

}  // namespace engine
