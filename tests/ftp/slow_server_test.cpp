// Slow, silent, trickling and intruding servers, scripted on 127.0.0.1: a slow server is not a
// broken one, a reply that never comes whole ends in bounded time without leaving the connection
// out of step, a transfer succeeds only on its final 2xx reply, and cancel ends every wait.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <thread>

#include "ftp/ftp_messages.h"
#include "ftp/ftp_state.h"
#include "ftp/socket_util.h"
#include "platform/paths.h"
#include "tests/ftp/live_session.h"
#include "tests/ftp/scripted_server.h"
#include "tests/ftp/session_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using ftptest::LiveSession;
using ftptest::ScriptedConnection;
using ftptest::ScriptedServer;
using ftptest::SessionUnderTest;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// How late the slow server of these tests is: more than the old one-second limit, far less
// than the program's waits.
constexpr auto kLate = 1500ms;

// True when any recorded command starts with prefix, since rfind(prefix, 0) only looks at position
// 0. So "DELE" matches "DELE up.bin", and an empty list gives false.
bool Contains(const std::vector<std::string>& commands, const std::string& prefix) {
    for (const auto& command : commands) {
        if (command.rfind(prefix, 0) == 0)
            return true;
    }
    return false;
}

// Blocks in recv until the peer closes (0) or an error (negative). On a data socket it returns
// only once the session has closed its end, which is how an upload marks the end of the file.
std::string ReadToEnd(int fd) {
    std::string data;
    char buffer[8192];
    for (;;) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    return data;
}

// Answers whatever comes after the script's part with 200 until the client goes, so that a
// DELE or a QUIT is recorded.
void RecordTheRest(ScriptedConnection& c, int waitMs = 1000) {
    // Stops at the first empty read from ReadCommand, so the loop answers and records every
    // command the session still sends, DELE and QUIT included.
    while (!c.ReadCommand(waitMs).empty())
        c.Send("200 ok\r\n");
}

// The program's waits, with a heartbeat that stays out of the way.
ftp::FtpTimeouts ProgramWaits() {
    // Starts from the FtpTimeouts defaults, so reply, connect and data waits are the program's
    // own. The 60 s heartbeat keeps keep-alive commands out of the scripted exchanges, and the
    // short failurePause and logout keep failure paths and teardown quick.
    ftp::FtpTimeouts t;
    t.heartbeat = 60000;
    t.failurePause = 10;
    t.logout = 300;
    return t;
}

class SlowServerTest : public testing::Test {
  protected:
    // Resets the process-wide FtpState flags that every session reads. TearDown repeats it, so a
    // test that cancels or marks the link down leaves nothing set for the next test.
    void SetUp() override {
        ftp::FtpState& state = ftp::GlobalFtpState();
        state.LinkHealthy = true;
        state.TransferCancel = false;
        state.FtpIdle = true;
    }
    void TearDown() override { SetUp(); }

    // Returns the control socket descriptor, or a negative value when the connect fails, which the
    // callers reject with ASSERT_GE(..., 0).
    int Connect(SessionUnderTest& t, const ScriptedServer& server) {
        t.session.SetPort(server.port());
        return t.session.ConnectServer("127.0.0.1");
    }

    // The address has no "/dir" part, so the session stays in the server's default directory.
    static ftp::FtpAccountBlock Account() {
        ftp::FtpAccountBlock account;
        account.serverAddress = "127.0.0.1";
        account.userName = "user";
        account.password = "pw";
        return account;
    }

    // The local file takes the remote name inside this test's temporary folder: uploads read
    // local_/name and downloads write there.
    ftp::FtpTransferItem Item(ftp::TransferDirection direction, const std::string& name) const {
        ftp::FtpTransferItem item;
        item.direction = direction;
        item.remoteName = name;
        item.localDirectory = local_.str();
        item.localName = name;
        return item;
    }

    // Per test and empty at the start, which the fs::is_empty checks rely on.
    testsupport::TempDir local_;
};

// The greeting comes kLate after the accept. With the program's waits, login must still succeed
// and leave no failure text.
TEST_F(SlowServerTest, ALateWelcomeIsWaitedFor) {
    ScriptedServer server([](ScriptedConnection& c) {
        std::this_thread::sleep_for(kLate);
        c.ServeLogin();
        RecordTheRest(c);
    });
    LiveSession live;
    live.session.SetTimeouts(ProgramWaits());
    EXPECT_TRUE(live.Login(server.port(), Account()));
    EXPECT_TRUE(live.session.LoginFailureText().empty());
    live.session.Logout();
}

// Scripted upload: greeting, TYPE, PORT and STOR. The server then opens the data connection, reads
// the file until the session closes it, and sends 226 only kLate later. The session must wait for
// it, report success, keep the control connection usable and send no DELE.
TEST_F(SlowServerTest, ALate226IsTheUploadsSuccessAndNothingIsDeleted) {
    std::string received;
    ScriptedServer server([&](ScriptedConnection& c) {
        c.Send("220 ready\r\n");
        c.Answer("200 binary\r\n");
        c.AnswerPort();
        c.ReadCommand();  // STOR
        // In active mode the server connects to the address the session gave in PORT, so the
        // session must be listening by the time STOR is read.
        int data = c.ConnectData();
        c.Send("150 go\r\n");
        // Written on the server thread and compared only after server.Join(), which orders the
        // write before the check.
        received = ReadToEnd(data);
        close(data);
        std::this_thread::sleep_for(kLate);
        c.Send("226 stored\r\n");
        RecordTheRest(c, 500);
    });
    SessionUnderTest t;
    t.session.SetTimeouts(ProgramWaits());
    ASSERT_GE(Connect(t, server), 0);
    testsupport::WriteFile(local_ / "up.bin", "payload");
    auto item = Item(ftp::TransferDirection::Upload, "up.bin");
    EXPECT_TRUE(t.session.TransferFile(item));
    EXPECT_FALSE(t.session.ControlBroken());
    auto commands = server.Join();
    EXPECT_EQ(received, "payload");
    EXPECT_FALSE(Contains(commands, "DELE"));
}

// After the upload data is read, no final reply ever comes. The 1000 ms reply wait must end
// TransferFile with false well inside 4 s and close the control connection. It must send no DELE,
// since the server may well have stored the file, and it must log the notice whose text is checked
// below.
TEST_F(SlowServerTest, AFinalReplyThatNeverComesFailsButNeverDeletesTheUpload) {
    std::atomic<bool> done{false};
    ScriptedServer server([&](ScriptedConnection& c) {
        c.Send("220 ready\r\n");
        c.Answer("200 binary\r\n");
        c.AnswerPort();
        c.ReadCommand();
        int data = c.ConnectData();
        c.Send("150 go\r\n");
        ReadToEnd(data);
        close(data);
        // Swallows anything the session sends without answering. The second loop then holds the
        // connection open until the test is done, so the session sees silence rather than a close.
        while (!done && !c.ReadCommand(100).empty()) {
        }
        while (!done)
            std::this_thread::sleep_for(20ms);
    });
    SessionUnderTest t;
    ftp::FtpTimeouts waits = ProgramWaits();
    waits.reply = 1000;
    t.session.SetTimeouts(waits);
    ASSERT_GE(Connect(t, server), 0);
    testsupport::WriteFile(local_ / "up.bin", "payload");
    auto item = Item(ftp::TransferDirection::Upload, "up.bin");
    const auto start = Clock::now();
    EXPECT_FALSE(t.session.TransferFile(item));
    EXPECT_LT(Clock::now() - start, 4s);
    // Out of step: closed, so no later command can take this reply for its own.
    EXPECT_TRUE(t.session.ControlBroken());
    // Set only after the session's checks, so the server stays silent throughout them. Join then
    // returns the commands it recorded.
    done = true;
    auto commands = server.Join();
    EXPECT_FALSE(Contains(commands, "DELE"));
    EXPECT_TRUE(t.log->WaitForText(ftp::kWmFtpNotice, "上传结果未知", 100));
}

// A second 150 after the data is closed is preliminary and must be skipped. The 452 that follows
// is the final failure, so the session removes the partial remote file. RecordTheRest waits up to
// 3 s so that DELE is caught.
TEST_F(SlowServerTest, APreliminaryReplyIsNotTheTransfersResult) {
    ScriptedServer server([](ScriptedConnection& c) {
        c.Send("220 ready\r\n");
        c.Answer("200 binary\r\n");
        c.AnswerPort();
        c.ReadCommand();
        int data = c.ConnectData();
        c.Send("150 go\r\n");
        ReadToEnd(data);
        close(data);
        c.Send("150 still working\r\n");
        std::this_thread::sleep_for(200ms);
        c.Send("452 insufficient storage, file discarded\r\n");
        RecordTheRest(c, 3000);
    });
    SessionUnderTest t;
    t.session.SetTimeouts(ProgramWaits());
    ASSERT_GE(Connect(t, server), 0);
    testsupport::WriteFile(local_ / "up.bin", "payload");
    auto item = Item(ftp::TransferDirection::Upload, "up.bin");
    EXPECT_FALSE(t.session.TransferFile(item));
    auto commands = server.Join();
    // The server said it failed: what it may have kept of the file goes.
    EXPECT_TRUE(Contains(commands, "DELE up.bin"));
}

// A download of two 64 KiB halves with a pause of at least kLate between them. The test writes its
// own file under the download's name while the transfer is paused. The download must then finish
// under a collision name with both halves, leave that file untouched and raise no link-failed
// notice. expectedSizeKb is 64 + 64 = 128.
TEST_F(SlowServerTest, APauseInTheDataIsNotALostLinkAndTheFileGetsItsNameOnlyWhenComplete) {
    std::atomic<bool> paused{false};
    std::atomic<bool> resume{false};
    const std::string first(64 * 1024, 'a');
    const std::string second(64 * 1024, 'b');
    ScriptedServer server([&](ScriptedConnection& c) {
        c.Send("220 ready\r\n");
        c.Answer("200 binary\r\n");
        c.AnswerPort();
        c.ReadCommand();  // RETR
        int data = c.ConnectData();
        c.Send("150 go\r\n");
        send(data, first.data(), first.size(), MSG_NOSIGNAL);
        paused = true;
        const auto pauseEnd = Clock::now() + kLate;
        // The pause lasts until the test sets resume and kLate has passed, whichever comes later.
        while (!resume || Clock::now() < pauseEnd)
            std::this_thread::sleep_for(10ms);
        send(data, second.data(), second.size(), MSG_NOSIGNAL);
        close(data);
        c.Send("226 sent\r\n");
        RecordTheRest(c, 300);
    });
    SessionUnderTest t;
    t.session.SetTimeouts(ProgramWaits());
    ASSERT_GE(Connect(t, server), 0);
    auto item = Item(ftp::TransferDirection::Download, "f.bin");
    item.expectedSizeKb = 128;
    // Runs on another thread so the test can inspect the folder mid-transfer. item is captured by
    // reference, and the session's rename of localName is read after get().
    auto transfer = std::async(std::launch::async, [&] { return t.session.TransferFile(item); });
    while (!paused)
        std::this_thread::sleep_for(5ms);
    // Gives the client time to take in the first half before the folder is checked.
    std::this_thread::sleep_for(100ms);
    // Mid-transfer nothing stands under the name: a file the user puts there now is his.
    EXPECT_TRUE(fs::is_empty(local_.path()));
    testsupport::WriteFile(local_ / "f.bin", "the user's own");
    resume = true;
    EXPECT_TRUE(transfer.get());
    EXPECT_EQ(testsupport::ReadFile(local_ / "f.bin"), "the user's own");
    EXPECT_EQ(item.localName, "(复件1)f.bin");
    EXPECT_EQ(testsupport::ReadFile(local_ / "(复件1)f.bin"), first + second);
    EXPECT_EQ(t.log->Count(ftp::kWmFtpNotice, ftp::kNoticeLinkFailed), 0);
}

TEST_F(SlowServerTest, AnIntrudingDataConnectionIsDroppedAndTheServersIsTaken) {
    ScriptedServer server([](ScriptedConnection& c) {
        c.Send("220 ready\r\n");
        c.Answer("200 ok\r\n");
        c.AnswerPort();
        c.ReadCommand();  // LIST
        c.Send("150 here it comes\r\n");
        int intruder = c.ConnectData("127.0.0.2");
        if (intruder >= 0) {
            std::string planted = "-rw-r--r-- 1 o g 1 Jan 5 10:30 planted\r\n";
            send(intruder, planted.data(), planted.size(), MSG_NOSIGNAL);
            close(intruder);
        }
        std::this_thread::sleep_for(200ms);
        int data = c.ConnectData();
        std::string listing = "-rw-r--r-- 1 o g 7 Jan 5 10:30 real.txt\r\n";
        send(data, listing.data(), listing.size(), MSG_NOSIGNAL);
        close(data);
        c.Send("226 done\r\n");
        RecordTheRest(c, 300);
    });
    SessionUnderTest t;
    ASSERT_GE(Connect(t, server), 0);
    ASSERT_TRUE(t.session.ListDir(true));
    auto list = t.state->LatestList();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->Entries()[0].name, "real.txt");
    EXPECT_TRUE(t.log->WaitForText(ftp::kWmFtpNotice, "127.0.0.2", 100));
}

// The 257 reply, over 200 bytes, trickles far slower than the 1000 ms reply wait. QueryCurrentDir
// must fail within 3 s and mark the control connection broken. After that SendCommand returns
// kNoReply, so nothing more is written to it.
TEST_F(SlowServerTest, ATrickledReplyEndsAtItsDeadlineAndClosesTheConnection) {
    std::atomic<bool> done{false};
    ScriptedServer server([&](ScriptedConnection& c) {
        c.Send("220 ready\r\n");
        c.ReadCommand();  // PWD
        c.Trickle("257 \"/" + std::string(200, 'x') + "\" is current\r\n", 100, done);
    });
    SessionUnderTest t;
    ftp::FtpTimeouts waits = ProgramWaits();
    waits.reply = 1000;
    t.session.SetTimeouts(waits);
    ASSERT_GE(Connect(t, server), 0);
    const auto start = Clock::now();
    EXPECT_FALSE(t.session.QueryCurrentDir());
    EXPECT_LT(Clock::now() - start, 3s);
    EXPECT_TRUE(t.session.ControlBroken());
    // Nothing more goes out on a connection that is out of step.
    EXPECT_EQ(t.session.SendCommand("CWD /\r\n", t.session.ControlSocket(), true), ftp::kNoReply);
    done = true;
}

// A login, the batch's listing, then a download whose data arrives whole but whose final reply
// trickles in a byte at a time.
void ServeTrickledFinalReply(ScriptedConnection& c, const std::atomic<bool>& done) {
    // The batch lists first. The listing's data connection is closed at once, so the listing is
    // empty.
    c.ServeLogin();
    c.Answer("200 ascii\r\n");  // TYPE A of the batch listing
    c.AnswerPort();
    c.ReadCommand();  // LIST
    int listing = c.ConnectData();
    c.Send("150 list\r\n");
    close(listing);
    c.Send("226 done\r\n");
    c.Answer("200 binary\r\n");  // TYPE I
    c.AnswerPort();
    c.ReadCommand();  // RETR
    int data = c.ConnectData();
    c.Send("150 go\r\n");
    std::string body(100000, 'z');
    send(data, body.data(), body.size(), MSG_NOSIGNAL);
    close(data);
    // The 400-dot 226 trickles while the download data is already complete, so only cancel can end
    // the wait in time.
    c.Trickle("226 " + std::string(400, '.') + "\r\n", 300, done);
}

// 97 is the expected size in KiB: 100000 / 1024 = 97. After full progress is reported, the 700 ms
// sleep puts the cancel in the middle of the trickled reply. The batch must end within 2 s, count
// as failed and leave no local file, partial or renamed.
TEST_F(SlowServerTest, CancelEndsATrickledReplyAndLeavesNoLocalFile) {
    std::atomic<bool> done{false};
    ScriptedServer server([&](ScriptedConnection& c) { ServeTrickledFinalReply(c, done); });
    LiveSession live;
    live.session.SetTimeouts(ProgramWaits());
    ASSERT_TRUE(live.Login(server.port(), Account()));
    auto item =
        ftptest::MakeItem(ftp::TransferDirection::Download, local_.str(), "slow.bin", false, 97);
    live.session.QueueTransfer(item, 1);
    // The data is all there; the final reply is trickling.
    ASSERT_TRUE(live.progress->WaitForCount(ftp::kWmFtpProgress, ftp::kProgressFull, 1, 5000));
    std::this_thread::sleep_for(700ms);
    const auto cancelled = Clock::now();
    ftp::GlobalFtpState().TransferCancel = true;
    ASSERT_TRUE(live.batchDone.WaitFor(3s));
    EXPECT_LT(Clock::now() - cancelled, 2s);
    EXPECT_FALSE(live.session.LastBatchSucceeded());
    EXPECT_TRUE(fs::is_empty(local_.path()));
    done = true;
    live.session.Logout();
}

// The server drops the connection 300 ms after login. With a 500 ms heartbeat the keep-alive must
// find that out within 4 s and post the kStateLast state. It must raise exactly one link-failed
// notice with the text checked, and leave the session stopped.
TEST_F(SlowServerTest, AnIdleConnectionThatDiesIsNoticedByTheKeepAlive) {
    ScriptedServer server([](ScriptedConnection& c) {
        c.ServeLogin();
        std::this_thread::sleep_for(300ms);
        c.Close();
    });
    LiveSession live;
    ftp::FtpTimeouts waits = ProgramWaits();
    waits.heartbeat = 500;
    live.session.SetTimeouts(waits);
    ASSERT_TRUE(live.Login(server.port(), Account()));
    ASSERT_TRUE(live.log->WaitFor(
        [](const platform::Message& m) {
            return m.msg == ftp::kWmFtpState && m.lParam == ftp::kStateLast;
        },
        4000));
    EXPECT_EQ(live.log->Count(ftp::kWmFtpNotice, ftp::kNoticeLinkFailed), 1);
    EXPECT_TRUE(live.log->WaitForText(ftp::kWmFtpNotice, "与FTP服务器的连接已断开", 100));
    EXPECT_FALSE(live.session.Running());
    live.session.Logout();
}

// Files of other jobs are planted in the shared "temp" and "zip" scratch folders. A plain download
// batch must leave both untouched.
TEST_F(SlowServerTest, ABatchLeavesTheScratchFoldersOfOtherJobsAlone) {
    const std::string temp = platform::ScratchFolder("temp");
    const std::string zip = platform::ScratchFolder("zip");
    ASSERT_FALSE(temp.empty());
    ASSERT_FALSE(zip.empty());
    testsupport::WriteFile(temp + "upload-elsewhere/staged.P7M", "staged by another job");
    testsupport::WriteFile(zip + "job-elsewhere/packing.zip", "packed by another job");
    ScriptedServer server([](ScriptedConnection& c) {
        c.ServeLogin();
        // A minimal server: LIST sends an empty body, RETR sends "content", PWD names "/" and
        // anything else gets 200. An empty read or QUIT ends it.
        for (;;) {
            std::string command = c.ReadCommand(2000);
            if (command.empty() || command == "QUIT")
                return;
            if (command.rfind("PORT", 0) == 0) {
                unsigned a, b, cc, d, p1, p2;
                std::sscanf(command.c_str(), "PORT %u,%u,%u,%u,%u,%u", &a, &b, &cc, &d, &p1, &p2);
                // The PORT port is p1 * 256 + p2, so "PORT 127,0,0,1,4,1" gives 1025. The host
                // bytes are ignored and the connect always goes to 127.0.0.1.
                c.SetDataAddress("127.0.0.1", static_cast<int>(p1 * 256 + p2));
                c.Send("200 PORT ok\r\n");
            } else if (command == "LIST" || command.rfind("RETR", 0) == 0) {
                int data = c.ConnectData();
                c.Send("150 go\r\n");
                std::string body = command == "LIST" ? "" : "content";
                send(data, body.data(), body.size(), MSG_NOSIGNAL);
                close(data);
                c.Send("226 done\r\n");
            } else if (command == "PWD") {
                c.Send("257 \"/\" is current\r\n");
            } else {
                c.Send("200 ok\r\n");
            }
        }
    });
    LiveSession live;
    live.session.SetTimeouts(ProgramWaits());
    ASSERT_TRUE(live.Login(server.port(), Account()));
    auto item = ftptest::MakeItem(ftp::TransferDirection::Download, local_.str(), "a.txt", false);
    ASSERT_TRUE(live.RunBatch({item}));
    EXPECT_TRUE(live.session.LastBatchSucceeded());
    EXPECT_EQ(testsupport::ReadFile(local_ / "a.txt"), "content");
    EXPECT_EQ(testsupport::ReadFile(temp + "upload-elsewhere/staged.P7M"), "staged by another job");
    EXPECT_EQ(testsupport::ReadFile(zip + "job-elsewhere/packing.zip"), "packed by another job");
    live.session.Logout();
    // The scratch folders lie outside local_, so the planted folders are removed here.
    fs::remove_all(temp + "upload-elsewhere");
    fs::remove_all(zip + "job-elsewhere");
}

// Why a login failed, as the user is told: the reason and the server's address.
struct FailureCase {
    // Also the instance's test name, through the naming lambda of INSTANTIATE_TEST_SUITE_P.
    const char* name;
    // Text that the user-facing failure text must contain.
    const char* reason;
};

class LoginFailureTest : public SlowServerTest, public testing::WithParamInterface<FailureCase> {};

// "refused" takes a port from a probe server that is destroyed at the end of its block, so nothing
// listens there. "unknown_host" runs no server, so port stays 0. "wrong_password" answers with
// 530. "no_answer" never sends a greeting. In every case the failure text must carry the reason
// and "host:port", with the address's "/pub" path left out, for example "no-such-host.invalid:0".
TEST_P(LoginFailureTest, TheReasonAndTheAddressAreGiven) {
    const std::string which = GetParam().name;
    std::atomic<bool> done{false};
    std::unique_ptr<ScriptedServer> server;
    std::uint16_t port = 0;
    if (which == "refused") {
        // A port that was just free: nothing listens there.
        ScriptedServer probe([](ScriptedConnection&) {});
        port = probe.port();
    } else if (which != "unknown_host") {
        // which is captured by value, and done by reference. done must be set before the test
        // ends, so both loops of the script can return.
        server = std::make_unique<ScriptedServer>([&, which](ScriptedConnection& c) {
            if (which == "wrong_password") {
                c.Send("220 ready\r\n");
                c.Answer("331 password please\r\n");
                c.Answer("530 Login incorrect.\r\n");
            }
            while (!done && !c.ReadCommand(100).empty()) {
            }
            while (!done)
                std::this_thread::sleep_for(20ms);
        });
        port = server->port();
    }
    SessionUnderTest t;
    ftp::FtpTimeouts waits = ProgramWaits();
    waits.reply = 500;
    t.session.SetTimeouts(waits);
    t.session.SetPort(port);
    ftp::FtpAccountBlock account = Account();
    if (which == "unknown_host")
        account.serverAddress = "no-such-host.invalid/pub";
    // A return of 1 is taken as acceptance. Start then runs the login on the session's own thread,
    // and the test waits up to 15 s for the final notice.
    ASSERT_EQ(t.session.SetAccount(account), 1);
    t.session.Start();
    ASSERT_TRUE(t.log->WaitForText(ftp::kWmFtpNotice, "请稍候再尝试!", 15000));
    const std::string text = t.session.LoginFailureText();
    EXPECT_NE(text.find(GetParam().reason), std::string::npos) << text;
    const std::string host = which == "unknown_host" ? "no-such-host.invalid" : "127.0.0.1";
    EXPECT_NE(text.find(host + ":" + std::to_string(port)), std::string::npos) << text;
    if (which == "wrong_password") {
        EXPECT_NE(text.find("530 Login incorrect."), std::string::npos) << text;
    }
    done = true;
    t.session.Logout();
}

INSTANTIATE_TEST_SUITE_P(Cases, LoginFailureTest,
                         testing::Values(FailureCase{"refused", "连接被拒绝"},
                                         FailureCase{"unknown_host", "找不到该服务器"},
                                         FailureCase{"wrong_password", "用户名或密码错误"},
                                         FailureCase{"no_answer", "服务器没有应答"}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
