#pragma once
#include <filesystem>
#include <string>

namespace testsupport {

// A private folder (mode 0700) that is removed with everything in it when the object dies.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// A private tmpfs mounted at `where` (created when missing) with mount options such as
// "size=256k", so that a test knows its free space; unmounted when the object dies. Mounting
// needs root: check mounted().
class ScopedTmpfs {
  public:
    ScopedTmpfs(const std::filesystem::path& where, const std::string& options);
    ~ScopedTmpfs();
    ScopedTmpfs(const ScopedTmpfs&) = delete;
    ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;

    bool mounted() const { return mounted_; }

  private:
    std::filesystem::path where_;
    bool mounted_ = false;
};

// Writes a file (creating parents) and returns its path.
std::filesystem::path WriteFile(const std::filesystem::path& path, const std::string& content);
std::string ReadFile(const std::filesystem::path& path);

}  // namespace testsupport
