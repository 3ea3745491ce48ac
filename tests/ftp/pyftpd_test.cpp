// The session against pyftpdlib (user and password logins), started by each test on 127.0.0.1.
#include <gtest/gtest.h>
#include <sys/time.h>
#include <utime.h>

#include <filesystem>
#include <fstream>

#include "ftp/ftp_messages.h"
#include "ftp/ftp_state.h"
#include "ftp/socket_util.h"
#include "tests/ftp/ftp_peers.h"
#include "tests/ftp/live_session.h"
#include "tests/support/peers.h"
#include "tests/support/scripted_message_box.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using ftp::TransferDirection;
using ftptest::LiveSession;
using ftptest::MakeItem;
using testsupport::ReadFile;
using testsupport::WriteFile;

constexpr const char* kUser = "alice";
constexpr const char* kPassword = "pw-alice-7731";

// Fills size bytes with a position-dependent pattern, so a shifted, truncated or repeated chunk
// after a transfer fails the equality check. For example, byte 7 is (7*131 + 1) & 0xff = 150.
std::string Pattern(std::size_t size) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
    return data;
}

class PyftpdTest : public testing::Test {
  protected:
    // The global flags are shared by every session, so each test starts healthy, idle and
    // uncancelled, whatever the previous test left.
    void SetUp() override {
        ftp::FtpState& state = ftp::GlobalFtpState();
        state.LinkHealthy = true;
        state.TransferCancel = false;
        state.FtpIdle = true;
        ORVO_REQUIRE_PROGRAM(python, "/usr/bin/python3");
        // Under CI a missing pyftpdlib is a failure. Elsewhere the test is skipped.
        if (!ftptest::HavePyftpdlib()) {
            if (testsupport::InCi())
                FAIL() << "pyftpdlib missing under CI";
            GTEST_SKIP() << "pyftpdlib missing";
        }
        // Each test starts its own server with the fixed user. Its root is where tests place and
        // inspect remote files directly on disk.
        ASSERT_TRUE(server_.Start(kUser, kPassword)) << server_.error;
        root_ = server_.root;
    }

    // The password can be overridden to test a failed login. All other fields stay the same.
    ftp::FtpAccountBlock Account(const std::string& password = kPassword) const {
        ftp::FtpAccountBlock account;
        account.accountName = "test";
        account.serverAddress = "127.0.0.1";
        account.userName = kUser;
        account.password = password;
        return account;
    }

    bool Login(LiveSession& live) { return live.Login(server_.port, Account()); }

    ftptest::PyftpdServer server_;
    fs::path root_;
    testsupport::TempDir local_;
};

TEST_F(PyftpdTest, LoginListsTheDirectoryAndNeverLogsThePassword) {
    WriteFile(root_ / "a.txt", "hello");
    fs::create_directory(root_ / "sub dir");
    WriteFile(root_ / "old.txt", "x");
    utimbuf old{1420070400, 1420070400};  // 2015-01-01
    utime((root_ / "old.txt").c_str(), &old);
    // A relative symlink on the server. The test only checks that it appears in the listing.
    fs::create_symlink("a.txt", root_ / "ln");

    LiveSession live;
    ASSERT_TRUE(Login(live));
    EXPECT_EQ(live.session.CurrentRemoteDir(), "/");
    // Right after login the session already knows that this server supports resumed transfers.
    EXPECT_TRUE(live.session.ResumeSupported());
    auto list = live.Refresh();
    ASSERT_NE(list, nullptr);
    std::map<std::string, ftp::RemoteEntry> byName;
    for (const auto& entry : list->Entries())
        byName[entry.name] = entry;
    ASSERT_TRUE(byName.count("a.txt"));
    EXPECT_EQ(byName["a.txt"].sizeText, "5");
    ASSERT_TRUE(byName.count("sub dir"));
    EXPECT_TRUE(byName["sub dir"].isDirectory);
    ASSERT_TRUE(byName.count("old.txt"));
    // A file this old is listed with a year in place of a clock time, and timeText holds that
    // year.
    EXPECT_EQ(byName["old.txt"].timeText, "2015");
    EXPECT_TRUE(byName.count("ln"));
    live.session.Logout();
    std::string all = live.log->AllText();
    // The password must not appear anywhere in the recorded texts. The PASS command is logged with
    // one asterisk instead.
    EXPECT_EQ(all.find(kPassword), std::string::npos);
    EXPECT_NE(all.find("COMMAND >   PASS *"), std::string::npos);
    EXPECT_NE(all.find("COMMAND >   QUIT"), std::string::npos);
}

TEST_F(PyftpdTest, AWrongPasswordGivesTheFailureNoticesAndNoQuit) {
    LiveSession live;
    live.session.SetPort(server_.port);
    // SetAccount returns 1 when every text fits its field.
    ASSERT_EQ(live.session.SetAccount(Account("wrong")), 1);
    live.session.Start();
    // The wait ends on one failure notice. The other notices are checked afterwards in the joined
    // text.
    ASSERT_TRUE(live.log->WaitForText(ftp::kWmFtpNotice, "请稍候再尝试!", 8000));
    live.session.Logout();
    std::string all = live.log->AllText();
    EXPECT_NE(all.find("登录错误!"), std::string::npos);
    EXPECT_NE(all.find("与服务器通讯失败!"), std::string::npos);
    // A failed login never sends QUIT, not even when Logout is called afterwards.
    EXPECT_EQ(all.find("QUIT"), std::string::npos);
    EXPECT_FALSE(live.session.LoggedIn());
    // No logged-in state message may have been posted at all.
    EXPECT_EQ(live.log->Count(ftp::kWmFtpState, ftp::kStateLoggedIn), 0);
}

TEST_F(PyftpdTest, UploadsTakeTheNextFreeCopyName) {
    WriteFile(root_ / "report.p7m", "old");
    WriteFile(root_ / "(复件1)report.p7m", "older");
    WriteFile(local_ / "one" / "report.p7m", "new content");
    WriteFile(local_ / "two" / "report.p7m", "second new");
    LiveSession live;
    ASSERT_TRUE(Login(live));
    auto first =
        MakeItem(TransferDirection::Upload, (local_ / "one").string(), "report.p7m", false, 1);
    auto second =
        MakeItem(TransferDirection::Upload, (local_ / "two").string(), "report.p7m", false, 2);
    // The remote folder holds the plain name and copy 1, so the first upload gets copy 2. The
    // second then finds copy 2 taken and gets copy 3. Each item's remoteName is updated to the
    // name actually used.
    ASSERT_TRUE(live.RunBatch({first, second}));
    EXPECT_EQ(first->remoteName, "(复件2)report.p7m");
    EXPECT_EQ(second->remoteName, "(复件3)report.p7m");
    EXPECT_EQ(first->state, ftp::ItemState::Done);
    EXPECT_EQ(ReadFile(root_ / "report.p7m"), "old");
    EXPECT_EQ(ReadFile(root_ / "(复件2)report.p7m"), "new content");
    EXPECT_EQ(ReadFile(root_ / "(复件3)report.p7m"), "second new");
    EXPECT_TRUE(live.session.LastBatchSucceeded());
    // Every file reports its own finish, so there are at least two such reports.
    EXPECT_GE(live.progress->Count(ftp::kWmFtpProgress, ftp::kProgressFileFinished), 2);
    EXPECT_TRUE(ftp::GlobalFtpState().FtpIdle);
}

TEST_F(PyftpdTest, ADownloadOfAnExistingNameTakesACopyName) {
    const std::string data = Pattern(300000);
    WriteFile(root_ / "a.bin", data);
    WriteFile(local_ / "a.bin", "mine");
    LiveSession live;
    ASSERT_TRUE(Login(live));
    auto item = MakeItem(TransferDirection::Download, local_.str(), "a.bin", false, 292);
    ASSERT_TRUE(live.RunBatch({item}));
    // The local name already exists, so the download is stored as copy 1 and the existing file
    // keeps its content.
    EXPECT_EQ(item->localName, "(复件1)a.bin");
    EXPECT_EQ(ReadFile(local_ / "a.bin"), "mine");
    EXPECT_EQ(ReadFile(local_ / "(复件1)a.bin"), data);
    EXPECT_TRUE(live.session.LastBatchSucceeded());
}

TEST_F(PyftpdTest, ADownloadNeverWritesOutsideTheChosenFolder) {
    WriteFile(root_ / "a.txt", "x");
    LiveSession live;
    ASSERT_TRUE(Login(live));
    fs::create_directory(local_ / "target");
    auto escaping =
        MakeItem(TransferDirection::Download, (local_ / "target").string(), "a.txt", false);
    // A local name with a parent step is set by hand. The session must refuse it rather than write
    // one folder up.
    escaping->localName = "../escaped.txt";
    // A remote folder named dot-dot would map onto the parent of target.
    auto dotdot = MakeItem(TransferDirection::Download, (local_ / "target").string(), "..", true);
    // Separate batches keep one refusal from affecting the other item.
    ASSERT_TRUE(live.RunBatch({escaping}));
    ASSERT_TRUE(live.RunBatch({dotdot}));
    EXPECT_EQ(escaping->state, ftp::ItemState::Failed);
    EXPECT_EQ(dotdot->state, ftp::ItemState::Failed);
    EXPECT_FALSE(fs::exists(local_ / "escaped.txt"));
    EXPECT_TRUE(fs::is_empty(local_ / "target"));
    // LastBatchSucceeded reflects the latest batch, the one with the refused folder.
    EXPECT_FALSE(live.session.LastBatchSucceeded());
}

TEST_F(PyftpdTest, AFolderTreeUploadContinuesAfterAFailedSubfolder) {
    WriteFile(local_ / "top" / "f1.txt", "f1");
    WriteFile(local_ / "top" / "a" / "x.txt", "x");
    WriteFile(local_ / "top" / "b" / "y.txt", "y");
    WriteFile(local_ / "top" / "c" / "z.txt", "z");
    WriteFile(local_ / "top" / "c" / "deep" / "w.txt", "w");
    // The folder exists already, and a file stands where subfolder b should go.
    fs::create_directory(root_ / "top");
    WriteFile(root_ / "top" / "b", "in the way");
    WriteFile(root_ / "top" / "f1.txt", "remote f1");
    LiveSession live;
    ASSERT_TRUE(Login(live));
    auto item = MakeItem(TransferDirection::Upload, local_.str(), "top", true);
    // The upload of subfolder b fails because a file holds that name. The batch still completes,
    // and folders a and c, with c's nested folder, are uploaded.
    ASSERT_TRUE(live.RunBatch({item}));
    EXPECT_EQ(ReadFile(root_ / "top" / "a" / "x.txt"), "x");
    EXPECT_EQ(ReadFile(root_ / "top" / "c" / "z.txt"), "z");
    EXPECT_EQ(ReadFile(root_ / "top" / "c" / "deep" / "w.txt"), "w");
    EXPECT_EQ(ReadFile(root_ / "top" / "b"), "in the way");
    EXPECT_EQ(ReadFile(root_ / "top" / "f1.txt"), "remote f1");
    // An existing remote file inside a folder tree also gets a copy name instead of being
    // overwritten.
    EXPECT_EQ(ReadFile(root_ / "top" / "(复件1)f1.txt"), "f1");
    // y.txt from the failed subfolder must not be stored anywhere else instead, such as the root.
    EXPECT_FALSE(fs::exists(root_ / "y.txt"));
    // The session is back where it started.
    EXPECT_EQ(live.session.CurrentRemoteDir(), "/");
    std::string commands;
    for (const auto& c : live.log->Texts(ftp::kWmFtpLogCommand))
        commands += c;
    // MKD is sent for top although it already exists, and for b although a file stands there. The
    // trailing CRLF makes each search match the exact name.
    EXPECT_NE(commands.find("MKD top\r\n"), std::string::npos);
    EXPECT_NE(commands.find("MKD b\r\n"), std::string::npos);
}

TEST_F(PyftpdTest, AFolderTreeDownloadKeepsExistingLocalFiles) {
    WriteFile(root_ / "tree" / "a.txt", "remote a");
    WriteFile(root_ / "tree" / "d" / "b.txt", "b");
    WriteFile(root_ / "tree" / "d" / "e" / "c.txt", Pattern(5000));
    fs::create_directory(root_ / "tree" / "empty");
    WriteFile(local_ / "tree" / "a.txt", "local a");
    LiveSession live;
    ASSERT_TRUE(Login(live));
    auto item = MakeItem(TransferDirection::Download, local_.str(), "tree", true);
    ASSERT_TRUE(live.RunBatch({item}));
    EXPECT_TRUE(live.session.LastBatchSucceeded());
    EXPECT_EQ(item->state, ftp::ItemState::Done);
    // The local a.txt is kept, and the remote one comes down as copy 1.
    EXPECT_EQ(ReadFile(local_ / "tree" / "a.txt"), "local a");
    EXPECT_EQ(ReadFile(local_ / "tree" / "(复件1)a.txt"), "remote a");
    EXPECT_EQ(ReadFile(local_ / "tree" / "d" / "b.txt"), "b");
    EXPECT_EQ(ReadFile(local_ / "tree" / "d" / "e" / "c.txt"), Pattern(5000));
    // An empty remote folder is still created locally.
    EXPECT_TRUE(fs::is_directory(local_ / "tree" / "empty"));
    // After walking the tree, the session returns to the root.
    EXPECT_EQ(live.session.CurrentRemoteDir(), "/");
}

TEST_F(PyftpdTest, DeletingAFolderRemovesItsTreeAndRefreshes) {
    WriteFile(root_ / "gone" / "f.txt", "f");
    WriteFile(root_ / "gone" / "g" / "h.txt", "h");
    WriteFile(root_ / "gone" / "g" / "i" / "j.txt", "j");
    WriteFile(root_ / "file.txt", "x");
    WriteFile(root_ / "stays.txt", "x");
    LiveSession live;
    ASSERT_TRUE(Login(live));
    ftp::FtpTransferItem folder;
    folder.remoteName = "gone";
    folder.isDirectory = true;
    ftp::FtpTransferItem file;
    file.remoteName = "file.txt";
    // Clearing first makes the wait below see only a list message posted after the deletions.
    live.state->Clear();
    // The folder holds files three levels deep, and its whole tree must be gone afterwards.
    ASSERT_TRUE(live.session.RequestDelete(folder));
    ASSERT_TRUE(live.session.RequestDelete(file));
    // The session refreshes the listing on its own after the deletions, which this wait observes.
    // The explicit Refresh after it then fetches a listing to check.
    ASSERT_TRUE(live.state->WaitFor(
        [](const platform::Message& m) { return m.msg == ftp::kWmFtpListReady; }, 8000));
    auto list = live.Refresh();
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->Contains("gone"));
    EXPECT_FALSE(list->Contains("file.txt"));
    EXPECT_TRUE(list->Contains("stays.txt"));
    EXPECT_FALSE(fs::exists(root_ / "gone"));
    // Served deletions are removed from the delete queue.
    EXPECT_TRUE(live.session.DeleteQueue().IsEmpty());
}

TEST_F(PyftpdTest, AFailedDeletionShowsItsMessage) {
    // Collects the texts of the message boxes shown during the test.
    testsupport::ScriptedMessageBoxes boxes;
    LiveSession live;
    ASSERT_TRUE(Login(live));
    ftp::FtpTransferItem missing;
    missing.remoteName = "no-such-file";
    ASSERT_TRUE(live.session.RequestDelete(missing));
    ASSERT_TRUE(live.state->WaitFor(
        [](const platform::Message& m) { return m.msg == ftp::kWmFtpListReady; }, 8000));
    // Exactly one box is shown, with the deletion failure text, and the refresh still follows it.
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"删除文件失败！"});
}

TEST_F(PyftpdTest, RenameAndMakeDirAreRawCommands) {
    WriteFile(root_ / "a.txt", "a");
    LiveSession live;
    ASSERT_TRUE(Login(live));
    // Neither call returns a result. The listing from the next Refresh is what shows they took
    // effect.
    live.session.RequestMakeDir("new folder");
    live.session.RequestRename("a.txt", "b.txt");
    auto list = live.Refresh();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->Contains("new folder"));
    EXPECT_TRUE(list->Contains("b.txt"));
    EXPECT_FALSE(list->Contains("a.txt"));
    // The directory change is confirmed only through the next Refresh, after which
    // CurrentRemoteDir holds the new path.
    live.session.RequestChangeDir("/new folder");
    list = live.Refresh();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(live.session.CurrentRemoteDir(), "/new folder");
    live.session.RequestChangeDirUp();
    live.Refresh();
    EXPECT_EQ(live.session.CurrentRemoteDir(), "/");
}

// Presses "cancel" the moment the first progress report between `from` and 99 percent is posted.
void CancelAtProgress(LiveSession& live, std::uintptr_t from) {
    // The hook runs on the posting thread, so the flags are set while the transfer is still
    // running, as a press during the transfer would be. Reports at kProgressFull or above are
    // ignored, so the cancel never lands after the file has finished.
    live.progress->SetHook([from](const platform::Message& m) {
        if (m.msg == ftp::kWmFtpProgress && m.wParam >= from && m.wParam < ftp::kProgressFull) {
            ftp::GlobalFtpState().FtpIdle = true;
            ftp::GlobalFtpState().TransferCancel = true;
        }
    });
}

TEST_F(PyftpdTest, CancellingALargeUploadRemovesTheRemotePart) {
    WriteFile(local_ / "big.bin", Pattern(20 * 1000 * 1000));
    LiveSession live;
    ASSERT_TRUE(Login(live));
    // Cancels at the first report of 1 or more.
    CancelAtProgress(live, 1);
    auto item = MakeItem(TransferDirection::Upload, local_.str(), "big.bin", false);
    // The batch-done event is waited on directly, since a cancelled batch posts no batch-finished
    // report, as the last check shows.
    live.batchDone.ResetEvent();
    live.session.QueueTransfer(item, 1);
    ASSERT_TRUE(live.batchDone.WaitFor(std::chrono::seconds(20)));
    EXPECT_FALSE(live.session.LastBatchSucceeded());
    EXPECT_EQ(item->state, ftp::ItemState::Failed);
    // After acting on the cancel, the session clears the flag and leaves itself idle.
    EXPECT_FALSE(ftp::GlobalFtpState().TransferCancel);
    EXPECT_TRUE(ftp::GlobalFtpState().FtpIdle);
    auto list = live.Refresh();
    ASSERT_NE(list, nullptr);
    // The partly written remote file has been removed.
    EXPECT_FALSE(list->Contains("big.bin"));
    EXPECT_FALSE(fs::exists(root_ / "big.bin"));
    EXPECT_EQ(live.progress->Count(ftp::kWmFtpProgress, ftp::kProgressBatchFinished), 0);
}

TEST_F(PyftpdTest, CancellingADownloadRemovesTheLocalPart) {
    WriteFile(root_ / "big.bin", Pattern(20 * 1000 * 1000));
    LiveSession live;
    ASSERT_TRUE(Login(live));
    // Starting from 5 lets some data arrive locally before the cancel.
    CancelAtProgress(live, 5);
    auto item = MakeItem(TransferDirection::Download, local_.str(), "big.bin", false, 19532);
    live.batchDone.ResetEvent();
    live.session.QueueTransfer(item, 1);
    ASSERT_TRUE(live.batchDone.WaitFor(std::chrono::seconds(20)));
    EXPECT_FALSE(live.session.LastBatchSucceeded());
    // No file remains under the name, neither a partial one nor a published one.
    EXPECT_FALSE(fs::exists(local_ / "big.bin"));
    // The session still works after the cancel.
    live.progress->SetHook(nullptr);
    WriteFile(root_ / "small.txt", "small");
    auto small = MakeItem(TransferDirection::Download, local_.str(), "small.txt", false);
    ASSERT_TRUE(live.RunBatch({small}));
    EXPECT_EQ(ReadFile(local_ / "small.txt"), "small");
}

TEST_F(PyftpdTest, ABatchStopsAtAFailedFileAndTheRestIsServedLater) {
    testsupport::ScriptedMessageBoxes boxes;
    WriteFile(local_ / "1.txt", "one");
    WriteFile(local_ / "3.txt", "three");
    LiveSession live;
    ASSERT_TRUE(Login(live));
    auto one = MakeItem(TransferDirection::Upload, local_.str(), "1.txt", false);
    // 2.txt is never written locally, so its upload fails between two that succeed.
    auto two = MakeItem(TransferDirection::Upload, local_.str(), "2.txt", false);
    auto three = MakeItem(TransferDirection::Upload, local_.str(), "3.txt", false);
    // Each item is queued as its own batch, so after the failure the remaining item is still
    // served.
    ASSERT_TRUE(live.RunBatch({one, two, three}));
    EXPECT_EQ(one->state, ftp::ItemState::Done);
    EXPECT_EQ(two->state, ftp::ItemState::Failed);
    EXPECT_EQ(three->state, ftp::ItemState::Done);
    // The failure also posts the permission notice. The single box names the failed file, followed
    // by a colon.
    EXPECT_TRUE(live.log->WaitForText(ftp::kWmFtpNotice,
                                      "操作不能完成，可能是没有权限，请联系管理员!", 1000));
    ASSERT_EQ(boxes.texts().size(), 1u);
    EXPECT_NE(boxes.texts()[0].find("2.txt:"), std::string::npos);
    EXPECT_FALSE(fs::exists(root_ / "2.txt"));
    EXPECT_EQ(ReadFile(root_ / "3.txt"), "three");
}

TEST_F(PyftpdTest, AnUploadResumesAtTheOffsetAfterRest350) {
    const std::string data = Pattern(300000);
    WriteFile(local_ / "part.bin", data);
    // The server already holds the first 100000 bytes. Resuming at that offset must append exactly
    // the rest to give back the whole pattern.
    WriteFile(root_ / "part.bin", data.substr(0, 100000));
    // A bare session driven step by step, without Start, so TransferFile can be called directly
    // with a chosen offset.
    ftptest::SessionUnderTest t;
    t.session.SetPort(server_.port);
    ASSERT_EQ(t.session.SetAccount(Account()), 1);
    int sock = t.session.ConnectServer("127.0.0.1");
    ASSERT_GE(sock, 0);
    ftp::SetSocketTimeouts(sock, 2000);
    ASSERT_TRUE(t.session.LoginUser(sock, kUser, kPassword));
    ASSERT_TRUE(t.session.ProbeResume());
    ASSERT_TRUE(t.session.ResumeSupported());
    ftp::FtpTransferItem item;
    item.direction = TransferDirection::Upload;
    // The probed flag is copied into the item's account, alongside the offset of the bytes already
    // on the server.
    item.account.resumeSupported = t.session.ResumeSupported();
    item.resumeOffset = 100000;
    item.remoteName = "part.bin";
    item.localDirectory = local_.str();
    item.localName = "part.bin";
    ASSERT_TRUE(t.session.TransferFile(item));
    EXPECT_EQ(ReadFile(root_ / "part.bin"), data);
}

}  // namespace
