/*
 * Writes a task's output to a private temporary file and turns it into the target only on Commit.
 * Create opens an unnamed O_TMPFILE file in the target's folder when it can, otherwise a named,
 * recorded temporary file, and UseDescriptor writes to a caller's descriptor instead. Write
 * appends at written(), WriteAt fills earlier bytes, Commit links or renames without replacing an
 * existing file, and Discard, also run by the destructor, closes and removes whatever is left.
 * Each errno is turned into a result code by WriteErrorCode.
 */
#include "crypto/kavem/output_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "crypto/kavem/kavem_codes.h"

namespace kavem {

// Full disk and exceeded quota map to KAVEM_E_DISK_FULL; every other errno becomes
// KAVEM_E_WRITE_OUTPUT.
std::int32_t WriteErrorCode(int errorNumber) {
    switch (errorNumber) {
        case ENOSPC:
        case EDQUOT:
            return KAVEM_E_DISK_FULL;
        default:
            return KAVEM_E_WRITE_OUTPUT;
    }
}

OutputFile::~OutputFile() {
    Discard();
}

std::int32_t OutputFile::Create(const std::string& target, Placement placement) {
    Discard();
    if (target.empty() || target.back() == '/')
        return KAVEM_E_INVALID_ARGUMENT;
    target_ = target;
    std::size_t slash = target.rfind('/');
    // Splits the target at its last slash: "out/a.txt" gives folder "out/" and name "a.txt", and a
    // bare "a.txt" gives an empty folder, for which the current directory is used.
    std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    written_ = 0;
    // The unnamed file is only tried where /proc/self/fd is usable, because LinkUnnamed names the
    // file through that path.
    if (placement == Placement::Unnamed && access("/proc/self/fd", X_OK) == 0) {
        fd_ = open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            // Sets 0600 explicitly, whatever the process umask.
            if (fchmod(fd_, 0600) != 0) {
                int error = errno;
                Discard();
                return WriteErrorCode(error);
            }
            return KAVEM_S_OK;
        }
        // File systems without unnamed files answer one of these; anything else is a real
        // failure that a named file would meet as well.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return WriteErrorCode(errno);
    }
    return CreateNamed(folder, std::move(name));
}

std::int32_t OutputFile::CreateNamed(const std::string& folder, std::string name) {
    if (name.size() > 180)
        name.resize(180);  // keeps the temporary name within the file system's limit
    // Target "out/a.txt" gives "out/.a.txt.kavem-<tag>-XXXXXX", whose last six characters mkostemp
    // replaces in place.
    temporary_ = folder + "." + name + ".kavem-" + platform::ProcessTag() + "-XXXXXX";
    // Recorded (by its pattern) before it exists, so that a crash at any moment leaves nothing
    // unrecorded.
    if (!record_.Record(temporary_)) {
        temporary_.clear();
        return KAVEM_E_WRITE_OUTPUT;
    }
    fd_ = mkostemp(temporary_.data(), O_CLOEXEC);
    if (fd_ < 0) {
        int error = errno;
        temporary_.clear();
        // Nothing was created, so the recorded pattern is dropped.
        record_.Forget();
        return WriteErrorCode(error);
    }
    if (fchmod(fd_, 0600) != 0) {
        int error = errno;
        Discard();
        return WriteErrorCode(error);
    }
    return KAVEM_S_OK;
}

std::int32_t OutputFile::UseDescriptor(int descriptor) {
    Discard();
    if (descriptor < 0)
        return KAVEM_E_INVALID_ARGUMENT;
    fd_ = descriptor;
    borrowed_ = true;
    written_ = 0;
    return KAVEM_S_OK;
}

std::int32_t OutputFile::Write(const void* data, std::size_t size) {
    // A caller's descriptor is written sequentially with write; a file of ours is written with
    // pwrite at written_.
    if (borrowed_) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t left = size; left > 0;) {
            ssize_t n = write(fd_, bytes, left);
            if (n < 0 && errno == EINTR)
                continue;
            // A write of zero bytes is taken as a full disk.
            if (n <= 0)
                return WriteErrorCode(n < 0 ? errno : ENOSPC);
            bytes += n;
            left -= static_cast<std::size_t>(n);
        }
        written_ += size;
        return KAVEM_S_OK;
    }
    std::int32_t result = WriteAt(written_, data, size);
    if (result == KAVEM_S_OK)
        written_ += size;
    return result;
}

std::int32_t OutputFile::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
    if (fd_ < 0)
        return KAVEM_E_WRITE_OUTPUT;
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        ssize_t n = pwrite(fd_, bytes, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return WriteErrorCode(n < 0 ? errno : ENOSPC);
        bytes += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return KAVEM_S_OK;
}

std::int32_t OutputFile::LinkUnnamed() {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return KAVEM_S_OK;
    // A taken target name gives KAVEM_E_WRITE_OUTPUT rather than a disk-full code, and the
    // existing file stays.
    return errno == EEXIST ? KAVEM_E_WRITE_OUTPUT : WriteErrorCode(errno);
}

std::int32_t OutputFile::Commit() {
    if (fd_ < 0)
        return KAVEM_E_WRITE_OUTPUT;
    if (borrowed_) {
        // The caller's descriptor is only let go, never closed.
        fd_ = -1;
        borrowed_ = false;
        return KAVEM_S_OK;
    }
    if (temporary_.empty()) {
        std::int32_t linked = LinkUnnamed();
        int fd = fd_;
        fd_ = -1;
        // When the close fails after a successful link, the linked name is removed again and the
        // close error returned.
        if (close(fd) != 0 && linked == KAVEM_S_OK) {
            linked = WriteErrorCode(errno);
            unlink(target_.c_str());
        }
        return linked;
    }
    int fd = fd_;
    fd_ = -1;
    std::int32_t result = KAVEM_S_OK;
    // The file is closed before renaming, so a failed close never puts the temporary file under
    // the target's name.
    if (close(fd) != 0) {
        result = WriteErrorCode(errno);
    } else if (renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(),
                         RENAME_NOREPLACE) != 0) {
        // Without RENAME_NOREPLACE a hard link likewise refuses a taken name.
        if (errno == EEXIST || link(temporary_.c_str(), target_.c_str()) != 0)
            result = errno == EEXIST ? KAVEM_E_WRITE_OUTPUT : WriteErrorCode(errno);
    }
    unlink(temporary_.c_str());  // gone after a rename; the extra name after a link
    temporary_.clear();
    record_.Forget();
    return result;
}

void OutputFile::Discard() {
    // A borrowed descriptor is forgotten first so the close below never touches it.
    if (borrowed_) {
        fd_ = -1;
        borrowed_ = false;
    }
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        unlink(temporary_.c_str());
        temporary_.clear();
    }
    record_.Forget();
}

}  // namespace kavem
