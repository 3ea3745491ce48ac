/*
 * Tests for the engine's file system helpers, each run inside a fresh TempDir. The helpers tested
 * are a writability probe that must leave nothing behind, recursive deletes with and without
 * removing the top folder, a creator of nested folders, and a private per-program scratch folder.
 * The delete tests cover read-only entries, long names and directory symlinks, which must never be
 * followed.
 */
#include "engine/fs_utils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

TEST(FsUtilsTest, DirHasRightCreatesNothing) {
    TempDir dir;
    // The probe must report the folder as writable and still leave it empty, so any test file it
    // creates must also be removed.
    EXPECT_TRUE(engine::bDirHasRight(dir.str()));
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(FsUtilsTest, DirHasRightFailsWhereNothingCanBeCreated) {
    TempDir dir;
    WriteFile(dir / "plain", "x");
    // Below a regular file nobody, not even root, can create anything.
    EXPECT_FALSE(engine::bDirHasRight((dir / "plain").string()));
    EXPECT_FALSE(engine::bDirHasRight((dir / "plain/sub").string()));
    EXPECT_FALSE(engine::bDirHasRight((dir / "missing").string()));
    // A count of 1 means only "plain" is left: none of the three failed probes left an entry
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(FsUtilsTest, DirHasRightFailsOnAReadOnlyFileSystem) {
    // /proc/self is mounted read-only for file creation for every user.
    EXPECT_FALSE(engine::bDirHasRight("/proc/self"));
}

TEST(FsUtilsTest, DeletePathAllFileWithoutFlagLeavesTheEmptyTopFolder) {
    TempDir dir;
    WriteFile(dir / "top/a.txt", "a");
    WriteFile(dir / "top/sub/deeper/b.txt", "b");
    fs::create_directories(dir / "top/empty");
    // With flag 0 every file and subfolder goes, including empty ones like "empty", but the top
    // folder stays. A second call with flag 1 then removes the top folder too.
    EXPECT_EQ(engine::DeletePathAllFile((dir / "top").string(), 0), 1);
    EXPECT_TRUE(fs::is_directory(dir / "top"));
    EXPECT_TRUE(fs::is_empty(dir / "top"));
    EXPECT_EQ(engine::DeletePathAllFile((dir / "top").string(), 1), 1);
    EXPECT_FALSE(fs::exists(dir / "top"));
}

TEST(FsUtilsTest, DeletePathAllFileDeletesAFile) {
    TempDir dir;
    auto file = WriteFile(dir / "f.txt", "x");
    // The file is read-only for its owner, yet it is still deleted.
    fs::permissions(file, fs::perms::owner_read);
    EXPECT_EQ(engine::DeletePathAllFile(file.string(), 0), 1);
    EXPECT_FALSE(fs::exists(file));
    // A path that does not exist still returns 1, so a missing target counts as already deleted.
    EXPECT_EQ(engine::DeletePathAllFile((dir / "gone").string(), 1), 1);
}

TEST(FsUtilsTest, DeleteDirectoryTreeRemovesReadOnlyEntriesAndLongNames) {
    TempDir dir;
    auto ro = WriteFile(dir / "tree/readonly.txt", "x");
    fs::permissions(ro, fs::perms::owner_read);
    // Each name is 250 bytes, under the usual 255-byte limit for one path component. Nesting two
    // of them makes a long path overall.
    std::string longName(250, 'n');
    WriteFile(dir / "tree" / longName / longName, "deep");
    // The inner folder keeps read and execute but loses write, so its file can only be removed
    // after the folder's permissions change.
    fs::permissions(dir / "tree" / longName, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_TRUE(engine::DeleteDirectoryTree((dir / "tree").string()));
    EXPECT_FALSE(fs::exists(dir / "tree"));
    // Unlike DeletePathAllFile, deleting a tree that is already gone returns false.
    EXPECT_FALSE(engine::DeleteDirectoryTree((dir / "tree").string()));
}

TEST(FsUtilsTest, DeletingATreeNeverFollowsLinksOutOfIt) {
    TempDir dir;
    WriteFile(dir / "outside/keep.txt", "keep");
    fs::create_directories(dir / "tree");
    // The link points outside the tree. The delete must remove the link itself and leave its
    // target's contents alone.
    fs::create_directory_symlink(dir / "outside", dir / "tree/link");
    EXPECT_TRUE(engine::DeleteDirectoryTree((dir / "tree").string()));
    EXPECT_EQ(testsupport::ReadFile(dir / "outside/keep.txt"), "keep");
}

TEST(FsUtilsTest, CreateFolderTreeMakesEveryParent) {
    TempDir dir;
    // A trailing slash is accepted, and every missing parent from "a" down to "c" is created.
    EXPECT_TRUE(engine::CreateFolderTree((dir / "a/b/c/").string()));
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
    EXPECT_TRUE(engine::CreateFolderTree((dir / "a/b/c").string()));  // already there
    WriteFile(dir / "file", "x");
    // A regular file stands where a parent folder would have to go, so creation fails.
    EXPECT_FALSE(engine::CreateFolderTree((dir / "file/sub").string()));
}

TEST(FsUtilsTest, ProgramSubFolderIsPrivateAndEndsInSlash) {
    std::string zip = engine::ProgramSubFolder("zip");
    ASSERT_FALSE(zip.empty());
    EXPECT_EQ(zip.back(), '/');
    struct stat st {};
    ASSERT_EQ(stat(zip.c_str(), &st), 0);
    // Only the permission bits are compared: 0700 gives the owner read, write and execute, and
    // gives group and others nothing.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
