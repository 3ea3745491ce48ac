// The same file-system rules for the local disk and a share: the pipelines rely on them
// whichever side they write to.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "platform/vfs.h"
#include "shares/share_session.h"
#include "tests/shares/smbd_server.h"
#include "tests/support/peers.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::vfs::EntryInfo;
using platform::vfs::EntryKind;
using platform::vfs::FileSystem;
using platform::vfs::VfsError;
using sharetest::SmbdServer;

// Each value picks one backend, and every contract test runs once for each of them through the
// instantiation at the end.
enum class Backend { kLocal, kSmb };

// Runs the same checks against whichever FileSystem SetUp builds, so the rules hold on the local
// disk and on the share alike.
class VfsContractTest : public testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        sharetest::UsePrivateHome();
        // The local backend works in a fresh temporary folder, so root_ and disk_ name the same
        // folder.
        if (GetParam() == Backend::kLocal) {
            fs_ = platform::vfs::MakeLocalFileSystem();
            root_ = local_.str();
            disk_ = local_.path();
            return;
        }
        // The share branch points root_ at the user share's URL and disk_ at the server folder
        // behind it, so a test can confirm a result on disk directly.
        ORVO_START_SMBD(server_);
        fs_ = std::make_unique<shares::ShareSession>(
            shares::Credentials(SmbdServer::kUser, "", SmbdServer::kPassword));
        root_ = server_.UrlRoot() + "/" + SmbdServer::kUserShare;
        disk_ = server_.userShareDir();
    }

    // Builds child names through the backend's own Child, so tests never assemble a local path or
    // a share URL by hand.
    std::string At(const std::string& name) const { return fs_->Child(root_, name); }

    void Write(const std::string& path, const std::string& content) {
        std::unique_ptr<platform::vfs::WriteStream> out;
        // CreateNew is used, so writing to a path that already exists fails the test instead of
        // replacing the file.
        ASSERT_TRUE(fs_->CreateNew(path, out).ok()) << path;
        ASSERT_TRUE(out->Write(content.data(), content.size()).ok());
        ASSERT_TRUE(out->Finish().ok());
    }

    std::string Read(const std::string& path) {
        std::unique_ptr<platform::vfs::ReadStream> in;
        // The two marker strings keep an open failure apart from a read failure in expectation
        // output.
        if (!fs_->OpenRead(path, in).ok())
            return "<unreadable>";
        std::string text;
        char buffer[7];
        // A read that returns zero bytes ends the stream; "first" arrives as one 5-byte chunk,
        // then a 0-byte read.
        for (;;) {
            std::size_t got = 0;
            if (!in->Read(buffer, sizeof buffer, got).ok())
                return "<read failed>";
            if (got == 0)
                return text;
            text.append(buffer, got);
        }
    }

    // Started only for the share backend; local_ is created either way.
    SmbdServer server_;
    testsupport::TempDir local_;
    std::unique_ptr<FileSystem> fs_;
    std::string root_;
    // The folder of root_ as a local path, for checks made outside the backend.
    fs::path disk_;
};

TEST_P(VfsContractTest, NewFilesNeverReplaceAndRenamesNeverOverwrite) {
    Write(At("a.txt"), "first");
    std::unique_ptr<platform::vfs::WriteStream> again;
    // A second CreateNew on the same name reports kExists and leaves the first content in place.
    EXPECT_EQ(fs_->CreateNew(At("a.txt"), again).code, VfsError::kExists);
    EXPECT_EQ(Read(At("a.txt")), "first");
    Write(At("b.txt"), "second");
    EXPECT_EQ(fs_->RenameNoReplace(At("a.txt"), At("b.txt")).code, VfsError::kExists);
    EXPECT_EQ(Read(At("b.txt")), "second");
    // A name with a space and non-ASCII letters must reach the disk unchanged, which the
    // fs::exists check below confirms.
    ASSERT_TRUE(fs_->RenameNoReplace(At("a.txt"), At("c 文件.txt")).ok());
    EXPECT_EQ(Read(At("c 文件.txt")), "first");
    // After a successful rename the source name no longer exists.
    EXPECT_EQ(fs_->Stat(At("a.txt"), *std::make_unique<EntryInfo>()).code, VfsError::kNotFound);
    EXPECT_TRUE(fs::exists(disk_ / "c 文件.txt"));
}

TEST_P(VfsContractTest, ListingStatAndTreeRemoval) {
    ASSERT_TRUE(fs_->MakeFolder(At("目录")).ok());
    // Creating a folder that already exists reports kExists as well.
    EXPECT_EQ(fs_->MakeFolder(At("目录")).code, VfsError::kExists);
    const std::string folder = At("目录");
    Write(fs_->Child(folder, "x.bin"), std::string(3000, 'x'));
    ASSERT_TRUE(fs_->MakeFolder(fs_->Child(folder, "sub")).ok());
    Write(fs_->Child(fs_->Child(folder, "sub"), "y.bin"), "y");

    std::vector<EntryInfo> entries;
    ASSERT_TRUE(fs_->List(At("目录"), entries).ok());
    // Listing order is not part of the contract, so entries are sorted by name; "sub" sorts before
    // "x.bin".
    std::sort(entries.begin(), entries.end(),
              [](const EntryInfo& a, const EntryInfo& b) { return a.name < b.name; });
    // The listing is one level deep: y.bin inside sub is not among the two entries.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "sub");
    EXPECT_EQ(entries[0].kind, EntryKind::kFolder);
    EXPECT_EQ(entries[1].name, "x.bin");
    EXPECT_EQ(entries[1].kind, EntryKind::kFile);
    EXPECT_EQ(entries[1].size, 3000u);

    EntryInfo info;
    ASSERT_TRUE(fs_->Stat(At("目录"), info).ok());
    // Stat reports the last name component, not the full path.
    EXPECT_EQ(info.name, "目录");
    EXPECT_EQ(info.kind, EntryKind::kFolder);
    EXPECT_EQ(fs_->RemoveFile(At("没有")).code, VfsError::kNotFound);
    std::unique_ptr<platform::vfs::ReadStream> in;
    EXPECT_FALSE(fs_->OpenRead(At("没有"), in).ok());

    // RemoveTree clears a folder holding a file and a nested folder; a second call on the removed
    // path reports kNotFound.
    ASSERT_TRUE(fs_->RemoveTree(At("目录")).ok());
    EXPECT_FALSE(fs::exists(disk_ / "目录"));
    EXPECT_EQ(fs_->RemoveTree(At("目录")).code, VfsError::kNotFound);
}

TEST_P(VfsContractTest, ChildRefusesNamesThatLeaveTheFolder) {
    // These names would climb out, stay in place, nest, start at the root or be empty, and Child
    // must answer "" for each one.
    for (const char* bad : {"..", ".", "a/b", "/etc", ""})
        EXPECT_EQ(fs_->Child(root_, bad), "") << bad;
}

// The name generator gives every test a Local and a Smb variant with readable suffixes.
INSTANTIATE_TEST_SUITE_P(Backends, VfsContractTest, testing::Values(Backend::kLocal, Backend::kSmb),
                         [](const testing::TestParamInfo<Backend>& info) {
                             return info.param == Backend::kLocal ? "Local" : "Smb";
                         });

}  // namespace
