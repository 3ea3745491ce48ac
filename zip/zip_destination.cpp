/*
 * Creates the extraction tree and writes extracted files into it through directory descriptors.
 * ZipDestination opens the destination once and resolves each entry's folder with openat and
 * O_NOFOLLOW from that descriptor, creating missing components, and keeps the last folder it
 * opened for reuse. ZipTempFile creates a file under a random hidden name inside such a folder and
 * receives the data. Only Commit gives the file its mode, time and final name through renameat;
 * otherwise its destructor unlinks it. ZipTempFile only borrows the folder descriptor, so that
 * descriptor must outlive it, and the next OpenFolder call can replace the cached one.
 */
#include "zip/zip_destination.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "zip/zip_exception.h"

namespace zip {
namespace {

// Builds the path of the first `count` components for error messages only; the file-system calls
// go through descriptors.
std::string JoinForMessage(const std::string& folder, const std::vector<std::string>& parts,
                           std::size_t count) {
    std::string path = folder;
    for (std::size_t i = 0; i < count; ++i) {
        path += "/" + parts[i];
    }
    return path;
}

// Produces sixteen hex digits from a per-thread generator that is seeded once from random_device,
// so threads never share generator state.
std::string RandomSuffix() {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(generator()));
    return text;
}

}  // namespace

mode_t ProcessUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // Parses the "Umask:" line as octal, so "Umask:\t0022" gives 022; stoul skips the leading
        // whitespace.
        if (line.rfind("Umask:", 0) == 0) {
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8)) & 0777;
        }
    }
    return 077;  // unknown: the strictest mask keeps extracted files private
}

ZipDestination::ZipDestination(const std::string& folder)
    : folder_(folder), umask_(ProcessUmask()) {
    root_ = platform::UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root_) {
        ThrowFileError("cannot open the destination folder", folder);
    }
}

// Compares the device and inode reached by the path now with those of the open descriptor. A
// folder that was renamed or replaced after opening therefore no longer matches, even when the
// text is equal.
bool ZipDestination::StillNames(const std::string& folder) const {
    struct stat byName {};
    struct stat opened {};
    return folder == folder_ && ::stat(folder.c_str(), &byName) == 0 &&
           ::fstat(root_.get(), &opened) == 0 && byName.st_dev == opened.st_dev &&
           byName.st_ino == opened.st_ino;
}

int ZipDestination::OpenFolder(const std::vector<std::string>& components, std::size_t count) {
    // An empty component list means the destination itself.
    if (count == 0) {
        return root_.get();
    }
    struct stat cached {};
    // A cached folder that was removed meanwhile must not swallow files.
    if (cachedFd_ && cachedPath_.size() == count &&
        std::equal(cachedPath_.begin(), cachedPath_.end(), components.begin()) &&
        ::fstat(cachedFd_.get(), &cached) == 0 && cached.st_nlink > 0) {
        return cachedFd_.get();
    }
    // The cache is dropped before the walk, so a failure part way through leaves no half-valid
    // entry behind. The walk always restarts from the root descriptor.
    cachedFd_.Reset();
    cachedPath_.clear();
    platform::UniqueFd current;
    for (std::size_t i = 0; i < count; ++i) {
        const int parent = current ? current.get() : root_.get();
        const char* name = components[i].c_str();
        // O_NOFOLLOW makes a symbolic link in place of a folder fail instead of being followed, so
        // every step stays inside the tree opened so far.
        int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            // The 0777 mode is narrowed by the process umask. EEXIST covers a folder created by
            // someone else between the open and the mkdir, and the second openat still checks what
            // is actually there.
            if (::mkdirat(parent, name, 0777) != 0 && errno != EEXIST) {
                ThrowFileError("cannot create the folder",
                               JoinForMessage(folder_, components, i + 1));
            }
            fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (fd < 0) {
            // ELOOP or ENOTDIR: a link or a file stands where the folder should be.
            ThrowFileError("cannot open the folder", JoinForMessage(folder_, components, i + 1));
        }
        current = platform::UniqueFd(fd);
    }
    cachedPath_.assign(components.begin(), components.begin() + static_cast<long>(count));
    cachedFd_ = std::move(current);
    return cachedFd_.get();
}

void ZipDestination::SetFolderMode(int folderFd, mode_t mode, const std::string& name) {
    if (::fchmod(folderFd, mode) != 0) {
        ThrowFileError("cannot set the permissions of", name);
    }
}

ZipTempFile::ZipTempFile(int folderFd, const std::string& folderPath)
    : folderFd_(folderFd), folderPath_(folderPath) {
    // Tries up to 100 random names. Only EEXIST leads to another attempt; any other error stops at
    // once. Mode 0600 keeps the partial file private until Commit sets its real mode.
    for (int attempt = 0; attempt < 100; ++attempt) {
        name_ = ".orvo-unzip-" + RandomSuffix();
        fd_ = platform::UniqueFd(::openat(
            folderFd_, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd_ || errno != EEXIST) {
            break;
        }
    }
    if (!fd_) {
        ThrowFileError("cannot create a file in", folderPath_);
    }
}

ZipTempFile::~ZipTempFile() {
    // The descriptor is closed before the hidden name is unlinked. Errors from unlinkat are
    // ignored here.
    if (!committed_) {
        fd_.Reset();
        ::unlinkat(folderFd_, name_.c_str(), 0);
    }
}

void ZipTempFile::Write(const void* data, std::size_t size) {
    const auto* in = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_.get(), in, size);
        if (n < 0) {
            // An interrupted write is retried. Short writes advance the pointer and loop until
            // every byte is written.
            if (errno == EINTR) {
                continue;
            }
            ThrowFileError("cannot write into", folderPath_);
        }
        in += n;
        size -= static_cast<std::size_t>(n);
    }
}

void ZipTempFile::Commit(const std::string& finalName, mode_t mode, std::time_t modified) {
    const std::string finalPath = folderPath_ + "/" + finalName;
    if (::fchmod(fd_.get(), mode) != 0) {
        ThrowFileError("cannot set the permissions of", finalPath);
    }
    // UTIME_OMIT leaves the access time unchanged; only the modification time is set, in whole
    // seconds.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {modified, 0}};
    if (::futimens(fd_.get(), times) != 0) {
        ThrowFileError("cannot set the time of", finalPath);
    }
    // A failing close can report data that never reached the file, so it fails the commit; EINTR
    // is not treated as a failure.
    if (::close(fd_.Release()) != 0 && errno != EINTR) {
        ThrowFileError("cannot write", finalPath);
    }
    // Both names are relative to the same folder descriptor, and rename replaces an existing file
    // of the final name in one step, so the final name shows either the old file or the complete
    // new one.
    if (::renameat(folderFd_, name_.c_str(), folderFd_, finalName.c_str()) != 0) {
        ThrowFileError("cannot replace", finalPath);
    }
    // This is set only after the rename, so any throw above leaves the destructor to remove the
    // hidden file.
    committed_ = true;
}

}  // namespace zip
