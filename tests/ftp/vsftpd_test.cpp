// The session against vsftpd (anonymous logins), started by each test with a private
// configuration on 127.0.0.1. vsftpd connects the data channel only after STOR/RETR/LIST (150),
// pyftpdlib right after PORT (125): both orders must work.
#include <gtest/gtest.h>

#include <filesystem>

#include "ftp/ftp_messages.h"
#include "ftp/ftp_state.h"
#include "tests/ftp/ftp_peers.h"
#include "tests/ftp/live_session.h"
#include "tests/support/peers.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using ftp::TransferDirection;
using ftptest::LiveSession;
using ftptest::MakeItem;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Resets the shared FtpState as the scripted tests do. The test is gated by ORVO_REQUIRE_PROGRAM
// on /usr/sbin/vsftpd. A server that fails to start stops the test with its error text. pub_ is
// the directory the anonymous login is sent to.
class VsftpdTest : public testing::Test {
  protected:
    void SetUp() override {
        ftp::FtpState& state = ftp::GlobalFtpState();
        state.LinkHealthy = true;
        state.TransferCancel = false;
        state.FtpIdle = true;
        ORVO_REQUIRE_PROGRAM(vsftpd, "/usr/sbin/vsftpd");
        ASSERT_TRUE(server_.Start()) << server_.error;
        pub_ = server_.root / "pub";
    }

    // The part of the address after the host names the start directory. anonymous = true replaces
    // user name and password, which stay unset.
    bool Login(LiveSession& live, const std::string& address = "127.0.0.1/pub") {
        ftp::FtpAccountBlock account;
        account.serverAddress = address;
        account.anonymous = true;
        return live.Login(server_.port, account);
    }

    ftptest::VsftpdServer server_;
    fs::path pub_;
    testsupport::TempDir local_;
};

TEST_F(VsftpdTest, AnonymousLoginEntersTheStartDirectoryOfTheAddress) {
    WriteFile(pub_ / "hello.txt", "hello");
    fs::create_directory(pub_ / "folder");
    // Files are written first and handed over with GiveToServer before the session logs in.
    server_.GiveToServer(pub_);
    LiveSession live;
    ASSERT_TRUE(Login(live));
    EXPECT_EQ(live.session.CurrentRemoteDir(), "/pub");
    EXPECT_EQ(live.session.ServerType(), ftp::kServerUnix);
    auto list = live.Refresh();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 2u);
    std::map<std::string, ftp::RemoteEntry> byName;
    for (const auto& entry : list->Entries())
        byName[entry.name] = entry;
    EXPECT_EQ(byName["hello.txt"].sizeText, "5");
    EXPECT_TRUE(byName["folder"].isDirectory);
    EXPECT_NE(live.log->AllText().find("COMMAND >   USER anonymous"), std::string::npos);
}

// The big file is 3 MiB + 17 bytes = 3145745 bytes, filled with i * 7 + 3 so that dropped or
// reordered bytes change the content. Its expected size is 3145745 / 1024 = 3072 KiB. A remote
// big.bin already exists, so the upload takes one collision prefix. On the way back a local file
// of that name exists too, so the download takes a second prefix.
TEST_F(VsftpdTest, FilesAndTreesGoUpAndComeBackWithCollisions) {
    std::string big(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 + 3);
    WriteFile(local_ / "out" / "big.bin", big);
    WriteFile(local_ / "out" / "tree" / "a.txt", "a");
    WriteFile(local_ / "out" / "tree" / "sub" / "b.txt", "b");
    WriteFile(pub_ / "big.bin", "taken");
    server_.GiveToServer(pub_);
    LiveSession live;
    ASSERT_TRUE(Login(live));
    auto file = MakeItem(TransferDirection::Upload, (local_ / "out").string(), "big.bin", false);
    auto tree = MakeItem(TransferDirection::Upload, (local_ / "out").string(), "tree", true);
    ASSERT_TRUE(live.RunBatch({file, tree}));
    EXPECT_TRUE(live.session.LastBatchSucceeded());
    EXPECT_EQ(file->remoteName, "(复件1)big.bin");
    EXPECT_EQ(ReadFile(pub_ / "(复件1)big.bin"), big);
    EXPECT_EQ(ReadFile(pub_ / "tree" / "sub" / "b.txt"), "b");

    fs::create_directory(local_ / "in");
    WriteFile(local_ / "in" / "(复件1)big.bin", "local");
    auto back = MakeItem(TransferDirection::Download, (local_ / "in").string(), "(复件1)big.bin",
                         false, big.size() / 1024);
    auto treeBack = MakeItem(TransferDirection::Download, (local_ / "in").string(), "tree", true);
    ASSERT_TRUE(live.RunBatch({back, treeBack}));
    EXPECT_EQ(back->localName, "(复件1)(复件1)big.bin");
    EXPECT_EQ(ReadFile(local_ / "in" / back->localName), big);
    EXPECT_EQ(ReadFile(local_ / "in" / "tree" / "a.txt"), "a");
    EXPECT_EQ(ReadFile(local_ / "in" / "tree" / "sub" / "b.txt"), "b");

    // Deleting a remote folder must remove the whole tree, and the session reports it with a fresh
    // list within 8 s.
    ftp::FtpTransferItem folder;
    folder.remoteName = "tree";
    folder.isDirectory = true;
    live.state->Clear();
    ASSERT_TRUE(live.session.RequestDelete(folder));
    ASSERT_TRUE(live.state->WaitFor(
        [](const platform::Message& m) { return m.msg == ftp::kWmFtpListReady; }, 8000));
    EXPECT_FALSE(fs::exists(pub_ / "tree"));
}

}  // namespace
