#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace ftp {

// "(复件N)" + name.
std::string CopyName(std::string_view name, int n);

// The first of name, "(复件1)name", "(复件2)name", ... for which `taken` is false; "" when
// none is free within a large bound.
std::string FreeName(const std::string& name, const std::function<bool(const std::string&)>& taken);

// True when a name from the server can be used as one component of a local path: not empty,
// not "." or "..", and without "/", "\" or NUL.
bool IsSafeEntryName(std::string_view name);

// True when something (a file, a folder, a link, even a dangling one) stands at the path.
bool PathTaken(const std::string& path);

// Removes everything inside the folder (links are removed, never followed); the folder stays.
void EmptyFolder(const std::string& folder);

// "(复件N)name" gives "name"; any other name stays as it is.
std::string WithoutCopyPrefix(const std::string& name);

// The local file of a download while it is written: unnamed where the file system allows it,
// else under a hidden temporary name beside its target. Only a complete file gets a real name,
// and publishing it never replaces anything: a name taken in the meantime gives the next free
// "(复件N)" name. What is not published is removed when the object goes.
class PartialDownload {
  public:
    PartialDownload() = default;
    ~PartialDownload();
    PartialDownload(const PartialDownload&) = delete;
    PartialDownload& operator=(const PartialDownload&) = delete;

    // Creates the file in `folder`; false with errno set when it cannot be created.
    bool Open(const std::string& folder, const std::string& name);
    int fd() const { return fd_; }
    // Gives the complete file `name`, or the first free copy name of it; the name it got, or ""
    // when it cannot be linked (errno set). The file is closed either way.
    std::string Publish(const std::string& name);
    // Closes and removes the file.
    void Discard();

  private:
    std::string folder_;
    std::string temporaryPath_;  // empty for an unnamed file
    int fd_ = -1;
};

}  // namespace ftp
