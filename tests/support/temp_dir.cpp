/*
 * File-system fixtures for the tests. TempDir is a new private folder under the system temp path
 * that is removed with its contents on destruction. WriteFile and ReadFile handle whole files, and
 * ScopedTmpfs is a tmpfs mount that is detached on destruction. The destructors report nothing:
 * their errors go into an error_code and are dropped.
 */
#include "tests/support/temp_dir.h"

#include <stdlib.h>
#include <sys/mount.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace testsupport {

TempDir::TempDir() {
    // mkdtemp replaces the six X characters in place and creates the folder with mode 0700, so the
    // pattern string becomes the path.
    std::string pattern = (std::filesystem::temp_directory_path() / "orvo-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests make folders read-only on purpose; give the owner its rights back before removing.
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Folder symlinks are skipped so that permissions outside the tree stay untouched. Only
        // folders need rights back, because removing an entry depends on its folder's rights, not
        // on the entry's own.
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        }
    }
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path WriteFile(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    // trunc replaces any earlier content, and binary writes the bytes unchanged.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // The check comes after the write, so either a failed open or a failed write throws.
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
    return path;
}

std::string ReadFile(const std::filesystem::path& path) {
    // A missing file yields an empty string rather than an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

ScopedTmpfs::ScopedTmpfs(const std::filesystem::path& where, const std::string& options)
    : where_(where) {
    std::filesystem::create_directories(where);
    // mount fails without root. The result is recorded instead of thrown, so that a test can skip.
    mounted_ = mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

ScopedTmpfs::~ScopedTmpfs() {
    // MNT_DETACH unmounts lazily, so files still open inside do not make the unmount fail.
    if (mounted_)
        umount2(where_.c_str(), MNT_DETACH);
}

}  // namespace testsupport
