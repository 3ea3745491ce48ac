/*
 * Runs ShareSession and the upload helper against a real smbd started for the tests. It covers
 * login, guest access, share enumeration, listing with Chinese names, folders and renames,
 * streaming of large files, and uploads to a free name. It also covers bounded failure on closed
 * or silent ports and on a server killed mid-write. The fixture shares one server across its tests
 * and starts it in the first SetUp. Each test writes into a folder of its own under the user
 * share, and the bounds tests run their own server or none.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "shares/share_session.h"
#include "shares/share_upload.h"
#include "tests/shares/share_test_util.h"
#include "tests/shares/smbd_server.h"
#include "tests/support/peers.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::vfs::EntryInfo;
using platform::vfs::EntryKind;
using platform::vfs::VfsError;
using shares::Credentials;
using shares::ShareSession;
using sharetest::SmbdServer;

Credentials User() {
    // The user name and password that the test server registers.
    return Credentials(SmbdServer::kUser, "", SmbdServer::kPassword);
}

// One smbd for the suite; every test works in folders of its own.
class ShareSessionTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        // HOME is moved to a temporary folder for the whole process before the server object
        // exists, and starting smbd is left to SetUp.
        sharetest::UsePrivateHome();
        server_ = std::make_unique<SmbdServer>();
    }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        // started_ is static, so only the first test of the suite starts smbd and later tests
        // reuse it.
        if (!started_) {
            ORVO_START_SMBD(*server_);
            started_ = true;
        }
    }

    std::string UserShare() const { return server_->UrlRoot() + "/" + SmbdServer::kUserShare; }

    static std::unique_ptr<SmbdServer> server_;
    static bool started_;
};

std::unique_ptr<SmbdServer> ShareSessionTest::server_;
bool ShareSessionTest::started_ = false;

// Names are sorted so that listings compare without depending on the order in which the server
// returns them.
std::vector<std::string> Names(const std::vector<EntryInfo>& entries) {
    std::vector<std::string> names;
    for (const auto& e : entries)
        names.push_back(e.name);
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(ShareSessionTest, RightPasswordConnectsInBothNotationsWrongOneIsRefused) {
    testsupport::WriteFile(server_->userShareDir() / "connect" / "a.txt", "x");
    ShareSession session(User());
    EXPECT_TRUE(session.Connect(UserShare() + "/connect").ok());
    // The same folder is reached through the UNC notation.
    EXPECT_TRUE(session.Connect(server_->UncRoot() + "\\data\\connect").ok());

    ShareSession wrong(Credentials(SmbdServer::kUser, "", "not-the-password"));
    auto status = wrong.Connect(UserShare());
    // A wrong password must come back as access denied, not as some other failure.
    EXPECT_EQ(status.code, VfsError::kAccessDenied);
    // No silent fall-back to a guest login: nothing is readable with the wrong password.
    std::vector<EntryInfo> entries;
    EXPECT_FALSE(wrong.List(UserShare() + "/connect", entries).ok());
    EXPECT_TRUE(entries.empty());
}

TEST_F(ShareSessionTest, GuestShareOpensAnonymouslyUserShareDoesNot) {
    testsupport::WriteFile(server_->guestShareDir() / "guest.txt", "hello");
    // Empty credentials log in anonymously. That can list the guest share but is refused on the
    // user share.
    ShareSession guest(Credentials{});
    const std::string open = server_->UrlRoot() + "/" + SmbdServer::kGuestShare;
    ASSERT_TRUE(guest.Connect(open).ok());
    std::vector<EntryInfo> entries;
    ASSERT_TRUE(guest.List(open, entries).ok());
    EXPECT_EQ(Names(entries), std::vector<std::string>{"guest.txt"});
    EXPECT_EQ(guest.Connect(UserShare()).code, VfsError::kAccessDenied);
}

TEST_F(ShareSessionTest, ServerRootListsTheDiskSharesAndGoingUpStaysThere) {
    ShareSession session(User());
    auto path = *shares::ParseSharePath(UserShare());
    // Going up from the share root reaches the server root, which lists shares rather than
    // folders.
    path = path.Parent();
    ASSERT_TRUE(path.IsServerRoot());
    ASSERT_TRUE(session.Connect(path.Unc()).ok());
    std::vector<EntryInfo> listed;
    ASSERT_TRUE(session.EnumerateShares(path.Unc(), listed).ok());
    // Only the two disk shares come back, with data before open.
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].name, "data");
    EXPECT_EQ(listed[1].name, "open");
    EXPECT_EQ(listed[0].kind, EntryKind::kShare);
    std::vector<EntryInfo> viaList;
    // The parent of the server root is the root itself, so List there gives the same shares as
    // EnumerateShares.
    ASSERT_TRUE(session.List(path.Parent().Url(), viaList).ok());
    EXPECT_EQ(Names(viaList), Names(listed));
}

TEST_F(ShareSessionTest, ListsChineseNamesWithKindsSizesAndTimes) {
    const fs::path dir = server_->userShareDir() / "列表";
    testsupport::WriteFile(dir / "报告.doc", std::string(1234, 'r'));
    testsupport::WriteFile(dir / "加密文件.doc.P7M", std::string(10, 'e'));
    fs::create_directories(dir / "子文件夹");
    ShareSession session(User());
    const std::string unc = server_->UncRoot() + "\\data\\列表";
    std::vector<EntryInfo> entries;
    ASSERT_TRUE(session.List(unc, entries).ok());
    ASSERT_EQ(Names(entries),
              (std::vector<std::string>{"加密文件.doc.P7M", "子文件夹", "报告.doc"}));
    // Times are seconds since the epoch. The files were just written, so each time must be within
    // two minutes of now.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    for (const auto& e : entries) {
        EXPECT_NEAR(static_cast<double>(e.modified), static_cast<double>(now), 120.0) << e.name;
        if (e.name == "报告.doc") {
            EXPECT_EQ(e.kind, EntryKind::kFile);
            EXPECT_EQ(e.size, 1234u);
        }
        if (e.name == "子文件夹") {
            EXPECT_EQ(e.kind, EntryKind::kFolder);
        }
    }
    EntryInfo info;
    // Stat on a child path fills in the name and size, and a name that does not exist gives
    // kNotFound.
    ASSERT_TRUE(session.Stat(session.Child(unc, "报告.doc"), info).ok());
    EXPECT_EQ(info.name, "报告.doc");
    EXPECT_EQ(info.size, 1234u);
    EXPECT_EQ(session.Stat(session.Child(unc, "没有.doc"), info).code, VfsError::kNotFound);
}

TEST_F(ShareSessionTest, FoldersRenamesAndTreeRemoval) {
    ShareSession session(User());
    const std::string base = UserShare() + "/tree";
    ASSERT_TRUE(session.MakeFolder(base).ok());
    // MakeFolder creates one level only: a second call reports kExists.
    EXPECT_EQ(session.MakeFolder(base).code, VfsError::kExists);
    ASSERT_TRUE(session.MakeFolder(base + "/深/层").ok() == false);  // parents are not created
    // Building the levels one at a time with Child works where the deep path did not.
    ASSERT_TRUE(session.MakeFolder(session.Child(base, "深")).ok());
    ASSERT_TRUE(session.MakeFolder(session.Child(session.Child(base, "深"), "层")).ok());
    // Files are written straight into smbd's folder on disk, bypassing the session.
    testsupport::WriteFile(server_->userShareDir() / "tree" / "深" / "层" / "f.txt", "1");
    testsupport::WriteFile(server_->userShareDir() / "tree" / "a.txt", "A");
    testsupport::WriteFile(server_->userShareDir() / "tree" / "b.txt", "B");

    // Renaming onto a taken name is refused and both files keep their contents.
    EXPECT_EQ(session.RenameNoReplace(base + "/a.txt", base + "/b.txt").code, VfsError::kExists);
    EXPECT_EQ(testsupport::ReadFile(server_->userShareDir() / "tree" / "a.txt"), "A");
    EXPECT_EQ(testsupport::ReadFile(server_->userShareDir() / "tree" / "b.txt"), "B");
    // Renaming to a free name moves the content, and the old name disappears.
    ASSERT_TRUE(session.RenameNoReplace(base + "/a.txt", session.Child(base, "改名.txt")).ok());
    EXPECT_EQ(testsupport::ReadFile(server_->userShareDir() / "tree" / "改名.txt"), "A");
    EXPECT_FALSE(fs::exists(server_->userShareDir() / "tree" / "a.txt"));

    ASSERT_TRUE(session.RemoveFile(base + "/b.txt").ok());
    EXPECT_FALSE(fs::exists(server_->userShareDir() / "tree" / "b.txt"));
    // RemoveTree takes the folder with everything nested in it, and a second call finds nothing.
    ASSERT_TRUE(session.RemoveTree(base).ok());
    EXPECT_FALSE(fs::exists(server_->userShareDir() / "tree"));
    EXPECT_EQ(session.RemoveTree(base).code, VfsError::kNotFound);
    // A whole share is never removed.
    EXPECT_EQ(session.RemoveTree(UserShare()).code, VfsError::kInvalidPath);
    EXPECT_TRUE(fs::exists(server_->userShareDir()));
}

TEST_F(ShareSessionTest, LargeFileStreamsBothWaysUnchanged) {
    testsupport::TempDir local;
    // This is 40 MiB plus 12345 bytes, so the 64 KiB pattern blocks end on a partial block.
    const std::size_t size = (std::size_t{40} << 20) + 12345;
    sharetest::WritePatternFile(local / "big.bin", size, 7);
    auto disk = platform::vfs::MakeLocalFileSystem();
    ShareSession session(User());
    ASSERT_TRUE(session.MakeFolder(UserShare() + "/stream").ok());

    std::unique_ptr<platform::vfs::ReadStream> in;
    ASSERT_TRUE(disk->OpenRead((local / "big.bin").string(), in).ok());
    std::unique_ptr<platform::vfs::WriteStream> out;
    ASSERT_TRUE(session.CreateNew(UserShare() + "/stream/big.bin", out).ok());
    std::uint64_t reported = 0;
    // The callback receives the running total of bytes copied, so the last report must equal the
    // file size. Returning true lets the copy go on.
    ASSERT_TRUE(platform::vfs::CopyStream(*in, *out, [&](std::uint64_t copied) {
                    reported = copied;
                    return true;
                }).ok());
    EXPECT_EQ(reported, size);
    // The share file is closed before its bytes on disk are compared.
    out.reset();
    EXPECT_TRUE(
        sharetest::SameContent(local / "big.bin", server_->userShareDir() / "stream" / "big.bin"));
    std::unique_ptr<platform::vfs::WriteStream> again;
    // CreateNew never writes over an existing file.
    EXPECT_EQ(session.CreateNew(UserShare() + "/stream/big.bin", again).code, VfsError::kExists);

    ASSERT_TRUE(session.OpenRead(UserShare() + "/stream/big.bin", in).ok());
    ASSERT_TRUE(disk->CreateNew((local / "back.bin").string(), out).ok());
    ASSERT_TRUE(platform::vfs::CopyStream(*in, *out).ok());
    in.reset();
    EXPECT_TRUE(sharetest::SameContent(local / "big.bin", local / "back.bin"));
}

TEST_F(ShareSessionTest, UploadAppearsUnderItsFinalNameOnlyWhenCompleteAndTakesAFreeName) {
    testsupport::TempDir local;
    sharetest::WritePatternFile(local / "doc.P7M", (std::size_t{9} << 20) + 3, 11);
    const fs::path dir = server_->userShareDir() / "upload";
    // doc.P7M and (复件1)doc.P7M are taken, so the upload must land as (复件2)doc.P7M.
    testsupport::WriteFile(dir / "doc.P7M", "older");
    testsupport::WriteFile(dir / "(复件1)doc.P7M", "older too");
    auto disk = platform::vfs::MakeLocalFileSystem();
    ShareSession session(User());
    const std::string folder = server_->UncRoot() + "\\data\\upload";

    std::unique_ptr<platform::vfs::ReadStream> in;
    ASSERT_TRUE(disk->OpenRead((local / "doc.P7M").string(), in).ok());
    std::string finalPath;
    bool sawNoFinalName = true;
    ASSERT_TRUE(shares::UploadToFreeName(
                    session, folder, "doc.P7M", *in,
                    [&](std::uint64_t) {
                        // This is checked on every progress report. The final name must not exist
                        // while bytes are still being copied, so it appears only once the upload
                        // is complete.
                        sawNoFinalName = sawNoFinalName && !fs::exists(dir / "(复件2)doc.P7M");
                        return true;
                    },
                    finalPath)
                    .ok());
    EXPECT_TRUE(sawNoFinalName);
    EXPECT_EQ(finalPath, folder + "\\(复件2)doc.P7M");
    EXPECT_TRUE(sharetest::SameContent(local / "doc.P7M", dir / "(复件2)doc.P7M"));
    // The files already there keep their old contents.
    EXPECT_EQ(testsupport::ReadFile(dir / "doc.P7M"), "older");
    EXPECT_EQ(testsupport::ReadFile(dir / "(复件1)doc.P7M"), "older too");

    // A cancelled upload leaves neither a final name nor its temporary file.
    ASSERT_TRUE(disk->OpenRead((local / "doc.P7M").string(), in).ok());
    // Returning false from the first progress report cancels the upload. The result is kCancelled,
    // finalPath is emptied, and the folder holds only the three files from before.
    auto status = shares::UploadToFreeName(
        session, folder, "doc.P7M", *in, [](std::uint64_t) { return false; }, finalPath);
    EXPECT_EQ(status.code, VfsError::kCancelled);
    EXPECT_TRUE(finalPath.empty());
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"(复件1)doc.P7M", "(复件2)doc.P7M", "doc.P7M"}));
}

TEST(ShareBoundsTest, ClosedAndSilentPortsFailWithinTheBoundedWait) {
    sharetest::UsePrivateHome();
    // Both option values are 1500, and each failure must arrive within three times that, 4500 ms.
    const shares::SessionOptions options{1500, 1500};
    const auto bound = std::chrono::milliseconds(1500 * 3);
    {
        // A port found free and never listened on, so the connection is refused and reported as
        // kUnreachable.
        const std::uint16_t closed = sharetest::PickFreePort();
        ShareSession session(Credentials(SmbdServer::kUser, "", "x"), options);
        auto start = std::chrono::steady_clock::now();
        auto status = session.Connect("smb://127.0.0.1:" + std::to_string(closed) + "/data");
        EXPECT_EQ(status.code, VfsError::kUnreachable);
        EXPECT_LT(std::chrono::steady_clock::now() - start, bound);
    }
    {
        // The connection completes but nothing ever answers, so only a timeout or a lost
        // connection is accepted.
        sharetest::SilentPort silent;
        ShareSession session(Credentials(SmbdServer::kUser, "", "x"), options);
        auto start = std::chrono::steady_clock::now();
        auto status = session.Connect("\\\\127.0.0.1:" + std::to_string(silent.port()) + "\\data");
        EXPECT_FALSE(status.ok());
        EXPECT_TRUE(status.code == VfsError::kTimedOut || status.code == VfsError::kConnectionLost)
            << platform::vfs::Describe(status.code) << " errno " << status.sysErrno;
        EXPECT_LT(std::chrono::steady_clock::now() - start, bound);
    }
}

TEST(ShareBoundsTest, ServerKilledDuringAWriteFailsAndLeavesNoFinalName) {
    sharetest::UsePrivateHome();
    SmbdServer server;
    ORVO_START_SMBD(server);
    testsupport::TempDir local;
    sharetest::WritePatternFile(local / "src.P7M", std::size_t{24} << 20, 5);
    auto disk = platform::vfs::MakeLocalFileSystem();
    // This server gets its own SmbdServer, because killing it must not affect the suite's shared
    // one.
    ShareSession session(User(), shares::SessionOptions{1500, 2000});
    const std::string folder = server.UrlRoot() + "/data";
    ASSERT_TRUE(session.Connect(folder).ok());
    std::unique_ptr<platform::vfs::ReadStream> in;
    ASSERT_TRUE(disk->OpenRead((local / "src.P7M").string(), in).ok());
    std::string finalPath;
    auto start = std::chrono::steady_clock::now();
    auto status = shares::UploadToFreeName(
        session, folder, "src.P7M", *in,
        [&](std::uint64_t) {
            // smbd is killed at the first progress report, while the upload is still writing.
            server.KillAbruptly();
            return true;
        },
        finalPath);
    EXPECT_FALSE(status.ok());
    EXPECT_TRUE(status.code == VfsError::kConnectionLost || status.code == VfsError::kTimedOut ||
                status.code == VfsError::kUnreachable)
        << platform::vfs::Describe(status.code) << " errno " << status.sysErrno;
    // The failure must arrive within 15 s instead of hanging on the dead server.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_TRUE(finalPath.empty());
    // No partial file is left under the final name, and the local source is untouched.
    EXPECT_FALSE(fs::exists(server.userShareDir() / "src.P7M"));
    EXPECT_TRUE(fs::exists(local / "src.P7M"));
}

}  // namespace
