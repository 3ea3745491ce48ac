/*
 * Helpers that turn names from a server into local file names without overwriting anything. They
 * build copy names with a "(复件N)" prefix, search for the first free one, check that a name is a
 * single path component, and empty folders. PartialDownload holds a download's descriptor from
 * Open until Publish or Discard. Publish hard-links the open file under the first free name and
 * then discards the descriptor and any temporary name, so a real name only appears for a complete
 * file. Open calls Discard first and Publish calls it last, so one object can be reused for
 * several downloads.
 */
#include "ftp/local_names.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <system_error>

#include "platform/paths.h"

namespace ftp {

std::string CopyName(std::string_view name, int n) {
    // Example: CopyName("a.txt", 2) gives "(复件2)a.txt"; the prefix goes in front so the extension
    // stays last.
    return "(复件" + std::to_string(n) + ")" + std::string(name);
}

std::string FreeName(const std::string& name,
                     const std::function<bool(const std::string&)>& taken) {
    if (!taken(name))
        return name;
    // The bound keeps the search finite when `taken` is true for every candidate; after it the
    // empty string tells the caller that nothing was found.
    constexpr int kMaxCopies = 100000;
    for (int n = 1; n <= kMaxCopies; ++n) {
        std::string candidate = CopyName(name, n);
        if (!taken(candidate))
            return candidate;
    }
    return {};
}

bool IsSafeEntryName(std::string_view name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    // The view is built with length 3 so it includes the NUL; a plain literal would stop at the
    // NUL and search only for the two slashes.
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool PathTaken(const std::string& path) {
    struct stat info;
    // lstat, not stat, so a dangling symbolic link still counts as taken.
    return lstat(path.c_str(), &info) == 0;
}

void EmptyFolder(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    // symlink_status keeps a link to a folder from counting as a folder, so a link's target is
    // never emptied; a failed status leaves is_directory false and the function returns quietly.
    if (folder.empty() || !fs::is_directory(fs::symlink_status(folder, error)))
        return;
    // An iteration error ends the loop, while a failed removal of one entry is ignored so the
    // remaining entries are still tried.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);
    }
}

std::string WithoutCopyPrefix(const std::string& name) {
    static const std::string prefix = "(复件";
    if (name.compare(0, prefix.size(), prefix) != 0)
        return name;
    std::size_t i = prefix.size();
    const std::size_t digits = i;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9')
        ++i;
    // Example: "(复件12)a.txt" stops at ')' and gives "a.txt". "(复件)a" has no digits and "(复件3)" has
    // nothing after the ')', so both stay unchanged and the result is never empty.
    if (i == digits || i >= name.size() || name[i] != ')' || i + 1 == name.size())
        return name;
    return name.substr(i + 1);
}

PartialDownload::~PartialDownload() {
    Discard();
}

bool PartialDownload::Open(const std::string& folder, const std::string& name) {
    // Discarding first means a second Open never leaves the earlier descriptor open or the earlier
    // temporary file behind.
    Discard();
    folder_ = folder.empty() ? std::string(".") : folder;
    // O_TMPFILE creates a file with no name in the folder, so an interrupted download leaves
    // nothing visible.
    fd_ = ::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
    if (fd_ >= 0)
        return true;
    // Only these errors lead to the named fallback; any other error keeps errno from open and
    // fails.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)
        return false;
    // A file system without unnamed files: a hidden name of our own beside the target, private
    // (mode 0600) like everything the program creates under a temporary name.
    std::string pattern = platform::JoinPath(folder_, "." + name + ".part-XXXXXX");
    // mkostemp replaces the XXXXXX in place, so `pattern` then holds the real name that Discard
    // will unlink.
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0)
        return false;
    temporaryPath_ = pattern;
    return true;
}

std::string PartialDownload::Publish(const std::string& name) {
    if (fd_ < 0) {
        errno = EBADF;
        return {};
    }
    // Stripping the prefix first keeps copy numbers from stacking: when "(复件1)a" is taken, the
    // next try is "(复件2)a", not "(复件1)(复件1)a".
    const std::string base = WithoutCopyPrefix(name);
    // A file without a name can only be linked through its /proc descriptor path, which is why
    // linkat uses AT_SYMLINK_FOLLOW.
    const std::string procPath = "/proc/self/fd/" + std::to_string(fd_);
    constexpr int kMaxCopies = 100000;
    std::string published;
    for (int n = 0; n <= kMaxCopies; ++n) {
        const std::string candidate = n == 0 ? name : CopyName(base, n);
        const std::string target = platform::JoinPath(folder_, candidate);
        // A link fails when the name is taken: nothing is ever replaced.
        const int linked = temporaryPath_.empty() ? ::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD,
                                                             target.c_str(), AT_SYMLINK_FOLLOW)
                                                  : ::link(temporaryPath_.c_str(), target.c_str());
        if (linked == 0) {
            published = candidate;
            break;
        }
        // Any error other than an existing name, such as no space or no permission, ends the
        // search at once.
        if (errno != EEXIST)
            break;
    }
    // errno is saved because close and unlink in Discard may change it. It is restored only on
    // failure, and after an exhausted loop it is EEXIST. On success the new link keeps the data
    // while Discard removes the temporary name.
    const int error = errno;
    Discard();
    if (published.empty())
        errno = error;
    return published;
}

void PartialDownload::Discard() {
    // A second call, as from the destructor after Publish, finds nothing left to close or unlink.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!temporaryPath_.empty())
        ::unlink(temporaryPath_.c_str());
    temporaryPath_.clear();
}

}  // namespace ftp
