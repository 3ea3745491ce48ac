/*
 * Implements the file system interface on local POSIX calls, reporting failures through FromErrno
 * or an explicit VfsStatus. Opened files come back as streams that own the raw descriptor. A read
 * stream closes it when destroyed. A write stream closes it in Finish after syncing, or in its
 * destructor if Finish never ran. Paths go straight to the system calls, and Child builds a path
 * one level deeper.
 */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/paths.h"
#include "platform/vfs.h"

namespace platform::vfs {
namespace {

class LocalReadStream final : public ReadStream {
  public:
    explicit LocalReadStream(int fd) : fd_(fd) {}
    ~LocalReadStream() override { close(fd_); }
    LocalReadStream(const LocalReadStream&) = delete;
    LocalReadStream& operator=(const LocalReadStream&) = delete;

    // Ok with got 0 means end of file; a read cut short by a signal (EINTR) is retried, so callers
    // never see that error.
    VfsStatus Read(char* buffer, std::size_t capacity, std::size_t& got) override {
        for (;;) {
            ssize_t n = read(fd_, buffer, capacity);
            if (n >= 0) {
                got = static_cast<std::size_t>(n);
                return VfsStatus::Ok();
            }
            if (errno != EINTR)
                return FromErrno(errno);
        }
    }

  private:
    int fd_;
};

class LocalWriteStream final : public WriteStream {
  public:
    explicit LocalWriteStream(int fd) : fd_(fd) {}
    ~LocalWriteStream() override {
        if (fd_ >= 0)
            close(fd_);
    }
    LocalWriteStream(const LocalWriteStream&) = delete;
    LocalWriteStream& operator=(const LocalWriteStream&) = delete;

    // Loops because write may take fewer bytes than asked; 10 bytes written as 6 then 4 advance
    // data and shrink size to 0 before Ok.
    VfsStatus Write(const char* data, std::size_t size) override {
        if (fd_ < 0)
            return VfsStatus::Fail(VfsError::kIo, EBADF);
        while (size > 0) {
            ssize_t n = write(fd_, data, size);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return FromErrno(errno);
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return VfsStatus::Ok();
    }

    // Clearing fd_ before closing makes Finish one-shot: the destructor then skips close, and a
    // later Write or Finish gets EBADF. EINVAL from fsync, given by descriptors that cannot be
    // synced, is not a failure; any other fsync error still closes the descriptor and is reported.
    VfsStatus Finish() override {
        if (fd_ < 0)
            return VfsStatus::Fail(VfsError::kIo, EBADF);
        int fd = fd_;
        fd_ = -1;
        if (fsync(fd) != 0 && errno != EINVAL) {
            int err = errno;
            close(fd);
            return FromErrno(err);
        }
        return close(fd) == 0 ? VfsStatus::Ok() : FromErrno(errno);
    }

  private:
    int fd_;
};

class LocalFileSystem final : public FileSystem {
  public:
    VfsStatus OpenRead(const std::string& path, std::unique_ptr<ReadStream>& stream) override {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return FromErrno(errno);
        // Opening a folder read-only succeeds on Linux, so it is caught here as kIsADirectory;
        // when fstat itself fails the descriptor is kept.
        struct stat st {};
        if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            close(fd);
            return VfsStatus::Fail(VfsError::kIsADirectory, EISDIR);
        }
        stream = std::make_unique<LocalReadStream>(fd);
        return VfsStatus::Ok();
    }

    VfsStatus CreateNew(const std::string& path, std::unique_ptr<WriteStream>& stream) override {
        // O_EXCL makes creation fail with EEXIST when the name is taken; the new file is open to
        // its owner only.
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return FromErrno(errno);
        stream = std::make_unique<LocalWriteStream>(fd);
        return VfsStatus::Ok();
    }

    VfsStatus List(const std::string& path, std::vector<EntryInfo>& entries) override {
        entries.clear();
        DIR* dir = opendir(path.c_str());
        if (!dir)
            return FromErrno(errno);
        const int dirFd = dirfd(dir);
        // readdir returns null both at the end and on error; errno cleared beforehand tells the
        // two apart in the status built after the loop.
        errno = 0;
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            struct stat st {};
            // Links are followed first; a dangling link fails that and is then described as the
            // link itself.
            if (fstatat(dirFd, entry->d_name, &st, 0) != 0 &&
                fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                continue;  // vanished while listing
            }
            entries.push_back(InfoFromStat(name, st));
            errno = 0;
        }
        int err = errno;
        closedir(dir);
        return FromErrno(err);
    }

    VfsStatus Stat(const std::string& path, EntryInfo& info) override {
        struct stat st {};
        if (stat(path.c_str(), &st) != 0)
            return FromErrno(errno);
        info = InfoFromStat(LastComponent(path), st);
        return VfsStatus::Ok();
    }

    VfsStatus MakeFolder(const std::string& path) override {
        return mkdir(path.c_str(), 0700) == 0 ? VfsStatus::Ok() : FromErrno(errno);
    }

    VfsStatus RenameNoReplace(const std::string& from, const std::string& to) override {
        // RENAME_NOREPLACE fails with EEXIST instead of overwriting; EINVAL or ENOSYS means it is
        // unsupported, and the link fallback is tried.
        if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return VfsStatus::Ok();
        if (errno != EINVAL && errno != ENOSYS)
            return FromErrno(errno);
        // File systems without RENAME_NOREPLACE: a hard link fails when the name is taken.
        if (link(from.c_str(), to.c_str()) != 0)
            return FromErrno(errno);
        // Both names now refer to the file; dropping the old one completes the move.
        unlink(from.c_str());
        return VfsStatus::Ok();
    }

    VfsStatus RemoveFile(const std::string& path) override {
        return unlink(path.c_str()) == 0 ? VfsStatus::Ok() : FromErrno(errno);
    }

    VfsStatus RemoveTree(const std::string& path) override {
        struct stat st {};
        // remove_all reports nothing for a missing path, so lstat first turns that case into an
        // error status.
        if (lstat(path.c_str(), &st) != 0)
            return FromErrno(errno);
        std::error_code error;
        std::filesystem::remove_all(path, error);  // never follows symbolic links
        return error ? FromErrno(error.value()) : VfsStatus::Ok();
    }

    std::string Child(const std::string& folder, const std::string& name) const override {
        // Names that could escape the folder or hold a separator give an empty path; the
        // two-argument string is needed because a plain literal would end at the NUL.
        if (name.empty() || name == "." || name == ".." ||
            name.find_first_of(std::string("/\0", 2)) != std::string::npos)
            return {};
        // Folder "/a" or "/a/" with name "b" both give "/a/b"; an empty folder gives just "b".
        if (folder.empty() || folder.back() == '/')
            return folder + name;
        return folder + "/" + name;
    }
};

}  // namespace

std::unique_ptr<FileSystem> MakeLocalFileSystem() {
    return std::make_unique<LocalFileSystem>();
}

}  // namespace platform::vfs
