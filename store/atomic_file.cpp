/*
 * Replaces files whole or not at all, and keeps copies of files aside by hard link.
 * ReplaceFileAtomically writes into a hidden temporary made from a ".name.XXXXXX" pattern in the
 * target's folder, flushes it, renames it over the target and then flushes the folder.
 * TemporaryFile removes the temporary on every early return. KeepFileAside tries numbered names
 * until a link succeeds.
 */
#include "store/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace store {
namespace {

// Removes the temporary file unless it was handed over by rename.
class TemporaryFile {
  public:
    explicit TemporaryFile(std::string pattern) : path_(std::move(pattern)) {
        // mkostemp fills in the XXXXXX suffix of path_ in place; on failure path_ is cleared so
        // that the destructor unlinks nothing.
        fd_ = mkostemp(path_.data(), O_CLOEXEC);  // mkostemp creates the file with mode 0600
        if (fd_ < 0)
            path_.clear();
    }
    ~TemporaryFile() {
        CloseFile();
        if (!path_.empty())
            unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    bool CloseFile() {
        if (fd_ < 0)
            return true;
        const int rc = close(fd_);
        fd_ = -1;
        return rc == 0;
    }
    // Called after a successful rename: the path now names the target, which the destructor must
    // not unlink.
    void Release() { path_.clear(); }

  private:
    std::string path_;
    int fd_ = -1;
};

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        // A zero-byte write counts as failure, so the loop cannot spin forever; after a partial
        // write the loop continues from where it stopped.
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // "a/b.xml" gives "a", "/b.xml" gives "/", and "b.xml" gives ".".
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Makes the rename itself durable. A failure here does not undo the replacement.
void SyncFolder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

}  // namespace

bool ReplaceFileAtomically(const std::string& path, std::string_view bytes) {
    if (path.empty() || path.back() == '/')
        return false;
    const std::string folder = FolderOf(path);
    TemporaryFile temp(folder + "/." + NameOf(path) + ".XXXXXX");
    if (!temp.IsOpen())
        return false;
    // Sets mode 0600 explicitly instead of relying on the mode mkostemp chose.
    if (fchmod(temp.fd(), S_IRUSR | S_IWUSR) != 0)
        return false;
    if (!WriteAll(temp.fd(), bytes) || fsync(temp.fd()) != 0 || !temp.CloseFile())
        return false;
    if (rename(temp.path().c_str(), path.c_str()) != 0)
        return false;
    temp.Release();
    SyncFolder(folder);
    return true;
}

bool KeepFileAside(const std::string& path, const std::string& suffix) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    constexpr int kMaxCandidates = 1000;
    // The candidates are path+suffix, then path+suffix+".1" up to ".999"; only EEXIST moves on to
    // the next name.
    for (int n = 0; n < kMaxCandidates; ++n) {
        std::string aside = path + suffix;
        if (n > 0)
            aside += "." + std::to_string(n);
        if (link(path.c_str(), aside.c_str()) == 0) {
            chmod(aside.c_str(), 0600);  // best effort: a file we do not own keeps its mode
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

}  // namespace store
