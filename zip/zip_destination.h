#pragma once
#include <sys/types.h>

#include <ctime>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace zip {

// The folder entries are extracted into. Every folder below it is opened one component at a
// time relative to its parent without following symbolic links, so nothing an archive names
// can lead outside it, whatever links exist below it. Failures throw CZipException(fileError).
class ZipDestination {
  public:
    explicit ZipDestination(const std::string& folder);
    const std::string& folder() const { return folder_; }
    // The process umask, read when the destination was opened; every mode taken from an
    // archive passes through it.
    mode_t umask() const { return umask_; }
    // True while `folder` still names the folder this object opened.
    bool StillNames(const std::string& folder) const;

    // The folder components[0..count) below the destination, created (with every missing
    // parent) when missing. The descriptor stays owned by this object and is valid until the
    // next call.
    int OpenFolder(const std::vector<std::string>& components, std::size_t count);
    // Sets the permission bits of a folder opened with OpenFolder.
    void SetFolderMode(int folderFd, mode_t mode, const std::string& name);

  private:
    std::string folder_;
    mode_t umask_;
    platform::UniqueFd root_;
    // The folder opened last; archives list the files of one folder together.
    std::vector<std::string> cachedPath_;
    platform::UniqueFd cachedFd_;
};

// A file being extracted: created under a unique hidden name in its target folder and renamed
// to its final name only by Commit. Destroyed without Commit, it is removed.
class ZipTempFile {
  public:
    ZipTempFile(int folderFd, const std::string& folderPath);
    ~ZipTempFile();
    ZipTempFile(const ZipTempFile&) = delete;
    ZipTempFile& operator=(const ZipTempFile&) = delete;

    void Write(const void* data, std::size_t size);
    // Sets the mode and modification time, closes, and renames over `finalName` (replacing a
    // file of that name).
    void Commit(const std::string& finalName, mode_t mode, std::time_t modified);

  private:
    int folderFd_;
    std::string folderPath_;
    std::string name_;
    platform::UniqueFd fd_;
    bool committed_ = false;
};

// The process umask, read without changing it (umask() itself would race with other threads
// creating files).
mode_t ProcessUmask();

}  // namespace zip
