/*
 * Wraps a POSIX descriptor for the archive file: Open accepts only regular files, and ReadAt and
 * WriteAt move data at explicit offsets with pread and pwrite, retrying calls interrupted by a
 * signal and reporting any other failure through ThrowFileError with the stored path. ReadAt,
 * WriteAt, Size and Truncate need a successful Open first; Close and the destructor release the
 * descriptor.
 */
#include "zip/zip_big_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "zip/zip_exception.h"

namespace zip {

CZipBigFile::~CZipBigFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void CZipBigFile::Open(const std::string& path, Mode mode) {
    // A second Open throws instead of replacing, and so leaking, the open descriptor.
    if (fd_ >= 0) {
        throw CZipException(CZipException::entryOpen, "archive file already open", 0, path_);
    }
    // O_NONBLOCK keeps a FIFO under the archive's name from blocking the open; regular files
    // ignore it.
    int flags = O_CLOEXEC | O_NONBLOCK;
    switch (mode) {
        case Mode::read:
            flags |= O_RDONLY;
            break;
        case Mode::readWrite:
            flags |= O_RDWR;
            break;
        case Mode::create:
            flags |= O_RDWR | O_CREAT | O_TRUNC;
            break;
    }
    // The 0600 permission only matters when O_CREAT creates the file.
    const int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0) {
        ThrowFileError("cannot open", path);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // errno is saved around close so that the error reported is the fstat failure.
        const int error = errno;
        ::close(fd);
        errno = error;
        ThrowFileError("cannot read the status of", path);
    }
    // FIFOs, devices and directories are refused here, before fd_ is set, so the object stays
    // closed.
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        ThrowFileError("not a regular file:", path);
    }
    fd_ = fd;
    path_ = path;
}

void CZipBigFile::Close() {
    if (fd_ < 0) {
        return;
    }
    const int fd = fd_;
    // fd_ is cleared before closing, so a throw still leaves the object closed; EINTR counts as
    // closed.
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        ThrowFileError("cannot close", path_);
    }
}

std::size_t CZipBigFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const {
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd_, out + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ThrowFileError("cannot read", path_);
        }
        // End of file: ReadAt returns fewer than size bytes.
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

void CZipBigFile::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
    const auto* in = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd_, in + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ThrowFileError("cannot write", path_);
        }
        // A short write continues from the first byte not yet written.
        done += static_cast<std::size_t>(n);
    }
}

std::uint64_t CZipBigFile::Size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        ThrowFileError("cannot read the status of", path_);
    }
    return static_cast<std::uint64_t>(st.st_size);
}

void CZipBigFile::Truncate(std::uint64_t size) {
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
        ThrowFileError("cannot truncate", path_);
    }
}

}  // namespace zip
