// Faults that real servers do not produce on demand, provoked by a scripted server on 127.0.0.1.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

#include "ftp/ftp_messages.h"
#include "ftp/ftp_state.h"
#include "ftp/socket_util.h"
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
namespace fs = std::filesystem;

// Fixture for the scripted tests; the global FTP state outlives each test, so its three flags are
// reset before and after every one.
class ScriptedServerTest : public testing::Test {
  protected:
    void SetUp() override {
        ftp::FtpState& state = ftp::GlobalFtpState();
        state.LinkHealthy = true;
        state.TransferCancel = false;
        state.FtpIdle = true;
    }
    // Resetting again after the test keeps a test that leaves the link unhealthy or a transfer
    // cancelled from affecting the next one.
    void TearDown() override { SetUp(); }

    // Connects the (not started) session to the scripted server.
    int Connect(SessionUnderTest& t, const ScriptedServer& server) {
        t.session.SetPort(server.port());
        int sock = t.session.ConnectServer("127.0.0.1");
        if (sock >= 0)
            ftp::SetSocketTimeouts(sock, t.session.Timeouts().reply);
        return sock;
    }

    ftp::FtpAccountBlock Account(const ScriptedServer& server) {
        ftp::FtpAccountBlock account;
        account.serverAddress = "127.0.0.1";
        account.userName = "user";
        account.password = "pw";
        return account;
    }

    testsupport::TempDir local_;
};

// Reads the data connection to its end.
std::string ReadToEnd(int fd) {
    std::string data;
    char buffer[8192];
    for (;;) {
        // Blocks until the peer closes or an error occurs, as there is no timeout; recv returning
        // 0 marks the end of the data.
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    return data;
}

TEST_F(ScriptedServerTest, WindowsNtListingArrivesParsed) {
    ScriptedServer server([](ScriptedConnection& c) {
        // The welcome spans three lines, one of them without any reply code; the next Answer then
        // replies to SYST.
        c.Send("220-Microsoft FTP Service\r\nstray banner line\r\n220 ready\r\n");
        c.Answer("215 Windows_NT\r\n");
        c.Answer("200 Type set to A.\r\n");
        c.AnswerPort();
        c.ReadCommand();  // LIST
        // The data connection is opened before the 150 reply and closed before 226, so the listing
        // is complete by the time the session reads the transfer result.
        int data = c.ConnectData();
        c.Send("150 Opening ASCII mode data connection.\r\n");
        std::string listing =
            "01-05-24  10:30AM       <DIR>          my docs\r\n"
            "01-05-24  10:31AM                 1234 report.doc.P7M\r\n";
        send(data, listing.data(), listing.size(), MSG_NOSIGNAL);
        close(data);
        c.Send("226 Transfer complete.\r\n");
        // Keeps the control connection open for up to one second after 226 so the session does not
        // meet a close while it finishes.
        c.ReadCommand(1000);
    });
    SessionUnderTest t;
    ASSERT_GE(Connect(t, server), 0);
    ASSERT_TRUE(t.session.QuerySystem());
    EXPECT_EQ(t.session.ServerType(), ftp::kServerWindowsNt);
    ASSERT_TRUE(t.session.ListDir(true));
    auto list = t.state->LatestList();
    ASSERT_NE(list, nullptr);
    // The two listing lines must yield two entries: a directory whose name keeps its inner space,
    // and a file whose size text is 1234.
    ASSERT_EQ(list->size(), 2u);
    EXPECT_TRUE(list->Entries()[0].isDirectory);
    EXPECT_EQ(list->Entries()[0].name, "my docs");
    EXPECT_EQ(list->Entries()[1].sizeText, "1234");
    EXPECT_TRUE(t.log->WaitForText(ftp::kWmFtpNotice, "接收完毕", 100));
}

TEST_F(ScriptedServerTest, DataConnectionFromAnotherAddressIsRefused) {
    ScriptedServer server([](ScriptedConnection& c) {
        c.Send("220 ready\r\n");
        c.Answer("200 ok\r\n");
        c.AnswerPort();
        c.ReadCommand();
        int data = c.ConnectData("127.0.0.2");
        c.Send("150 here it comes\r\n");
        if (data >= 0) {
            std::string stolen = "-rw-r--r-- 1 o g 1 Jan 5 10:30 planted\r\n";
            send(data, stolen.data(), stolen.size(), MSG_NOSIGNAL);
            close(data);
        }
        c.ReadCommand(1000);
    });
    SessionUnderTest t;
    ASSERT_GE(Connect(t, server), 0);
    // The intruder is dropped; the server itself never connects, so the wait ends at its
    // deadline and nothing of the intruder's arrives.
    EXPECT_FALSE(t.session.ListDir(true));
    // The session's notice must name the refused address.
    EXPECT_TRUE(t.log->WaitForText(ftp::kWmFtpNotice, "127.0.0.2", 100));
    EXPECT_EQ(t.state->LatestList(), nullptr);
}

TEST_F(ScriptedServerTest, AServerThatNeverConnectsEndsTheWait) {
    ScriptedServer server([](ScriptedConnection& c) {
        c.Send("220 ready\r\n");
        c.Answer("200 ok\r\n");
        c.AnswerPort();
        // Answers LIST with 150 but never connects, then holds the control connection silent for
        // four seconds; the four-second bound below therefore fails if the session waits for the
        // server instead of its own deadline.
        c.Answer("150 opening\r\n");
        c.ReadCommand(4000);
    });
    SessionUnderTest t;
    ASSERT_GE(Connect(t, server), 0);
    auto start = Clock::now();
    EXPECT_FALSE(t.session.ListDir(true));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(4));
}

TEST_F(ScriptedServerTest, AListingThatNeverEndsEndsTheWait) {
    // done is declared before server, so it is destroyed only after the server's destructor has
    // joined the thread that polls it.
    std::atomic<bool> done{false};
    ScriptedServer server([&](ScriptedConnection& c) {
        c.Send("220 ready\r\n");
        c.Answer("200 ok\r\n");
        c.AnswerPort();
        c.ReadCommand();
        int data = c.ConnectData();
        c.Send("150 opening\r\n");
        std::string line = "-rw-r--r-- 1 o g 1 Jan 5 10:30 a\r\n";
        // One line arrives, then the data connection stays open without an end until done is set.
        send(data, line.data(), line.size(), MSG_NOSIGNAL);
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        close(data);
    });
    SessionUnderTest t;
    ASSERT_GE(Connect(t, server), 0);
    auto start = Clock::now();
    EXPECT_FALSE(t.session.ListDir(true));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
    // Only after this can the script close the data socket and return, letting the server's
    // destructor join the thread.
    done = true;
}

TEST_F(ScriptedServerTest, ARefusalInsteadOfAConnectionFailsAtOnceAndLeavesNoFile) {
    ScriptedServer server([](ScriptedConnection& c) {
        c.Send("220 ready\r\n");
        c.Answer("200 ok\r\n");
        c.AnswerPort();
        c.Answer("150 opening\r\n");
        // The 425 follows the 150 at once with no data connection made, so the session must fail
        // within 1.2 seconds and create no local file.
        c.Send("425 Can't open data connection.\r\n");
        c.ReadCommand(2000);
    });
    SessionUnderTest t;
    ASSERT_GE(Connect(t, server), 0);
    ftp::FtpTransferItem item;
    item.direction = ftp::TransferDirection::Download;
    item.remoteName = "a.bin";
    item.localDirectory = local_.str();
    item.localName = "a.bin";
    auto start = Clock::now();
    EXPECT_FALSE(t.session.TransferFile(item));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1200));
    EXPECT_FALSE(fs::exists(local_ / "a.bin"));
}

// One REST scenario: name becomes the test name suffix, answer is the reply to REST 4, and
// received is what the server must read from the upload.
struct RestCase {
    const char* name;
    const char* answer;
    const char* received;
};
class RestAnswerTest : public ScriptedServerTest, public testing::WithParamInterface<RestCase> {};

TEST_P(RestAnswerTest, AnUploadContinuesOnlyAfter350) {
    std::string received;
    std::vector<std::string> commands;
    ScriptedServer server([&](ScriptedConnection& c) {
        c.Send("220 ready\r\n");
        // The first command after the welcome must be REST 4, as checked against commands[0]
        // below.
        c.Answer(std::string(GetParam().answer) + "\r\n");  // REST 4
        c.Answer("200 binary\r\n");
        c.AnswerPort();
        c.ReadCommand();  // STOR
        int data = c.ConnectData();
        c.Send("150 go\r\n");
        // Reads until the session closes its end of the data connection.
        received = ReadToEnd(data);
        close(data);
        c.Send("226 stored\r\n");
        c.ReadCommand(200);
    });
    SessionUnderTest t;
    ASSERT_GE(Connect(t, server), 0);
    testsupport::WriteFile(local_ / "up.txt", "0123456789");
    ftp::FtpTransferItem item;
    item.direction = ftp::TransferDirection::Upload;
    item.account.resumeSupported = true;
    item.resumeOffset = 4;
    item.remoteName = "up.txt";
    item.localDirectory = local_.str();
    item.localName = "up.txt";
    EXPECT_TRUE(t.session.TransferFile(item));
    // Join waits for the script to end, so received is fully written before it is compared.
    commands = server.Join();
    EXPECT_EQ(received, GetParam().received);
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands[0], "REST 4");
    EXPECT_EQ(t.progress->Count(ftp::kWmFtpProgress, ftp::kProgressFileFinished), 1);
}

// The local file is "0123456789" with offset 4: after 350 the upload must start at index 4, giving
// "456789"; after any other reply the whole file is sent again.
INSTANTIATE_TEST_SUITE_P(Answers, RestAnswerTest,
                         testing::Values(RestCase{"accepted", "350 Restarting at 4", "456789"},
                                         RestCase{"ignored", "200 whatever", "0123456789"},
                                         RestCase{"refused", "502 REST not implemented",
                                                  "0123456789"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(ScriptedServerTest, ADownloadNeverContinuesIntoAFreshFile) {
    ScriptedServer server([](ScriptedConnection& c) {
        c.Send("220 ready\r\n");
        // Answers REST with 350 whatever its offset; nothing is written to local_ before the
        // download, so despite resumeOffset 100 the session must send REST 0 and store all five
        // bytes.
        c.Answer("350 Restarting\r\n");
        c.Answer("200 binary\r\n");
        c.AnswerPort();
        c.ReadCommand();
        int data = c.ConnectData();
        c.Send("150 go\r\n");
        send(data, "whole", 5, MSG_NOSIGNAL);
        close(data);
        c.Send("226 sent\r\n");
        c.ReadCommand(200);
    });
    SessionUnderTest t;
    ASSERT_GE(Connect(t, server), 0);
    ftp::FtpTransferItem item;
    item.direction = ftp::TransferDirection::Download;
    item.account.resumeSupported = true;
    item.resumeOffset = 100;
    item.remoteName = "f";
    item.localDirectory = local_.str();
    item.localName = "f";
    EXPECT_TRUE(t.session.TransferFile(item));
    auto commands = server.Join();
    EXPECT_EQ(commands.at(0), "REST 0");
    EXPECT_EQ(testsupport::ReadFile(local_ / "f"), "whole");
}

TEST_F(ScriptedServerTest, ADropInTheMiddleOfADownloadIsALinkFailureAndLeavesNothing) {
    ScriptedServer server([](ScriptedConnection& c) {
        c.Send("220 ready\r\n");
        c.Answer("200 binary\r\n");
        c.AnswerPort();
        c.ReadCommand();
        int data = c.ConnectData();
        c.Send("150 go\r\n");
        // 64 KiB is far below expectedSizeKb 1024, and the reset after 100 ms aborts the data
        // connection instead of ending it normally.
        std::string half(64 * 1024, 'd');
        send(data, half.data(), half.size(), MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ScriptedConnection::Reset(data);
        c.ReadCommand(500);
    });
    SessionUnderTest t;
    ASSERT_GE(Connect(t, server), 0);
    ftp::FtpTransferItem item;
    item.direction = ftp::TransferDirection::Download;
    item.remoteName = "big.bin";
    item.localDirectory = local_.str();
    item.localName = "big.bin";
    item.expectedSizeKb = 1024;
    EXPECT_FALSE(t.session.TransferFile(item));
    EXPECT_FALSE(fs::exists(local_ / "big.bin"));
    // A reset mid-download must count as exactly one link failure, mark the link unhealthy and
    // still leave the session idle.
    EXPECT_EQ(t.log->Count(ftp::kWmFtpNotice, ftp::kNoticeLinkFailed), 1);
    EXPECT_FALSE(ftp::GlobalFtpState().LinkHealthy);
    EXPECT_TRUE(ftp::GlobalFtpState().FtpIdle);
}

// The full session against servers that fail during the login.
TEST_F(ScriptedServerTest, AServerThatClosesAtOnceEndsTheSessionWithTheFailureNotices) {
    // The server accepts and closes at once, so no reply, not even a welcome, ever reaches the
    // session.
    ScriptedServer server([](ScriptedConnection& c) { c.Close(); });
    SessionUnderTest t;
    t.session.SetPort(server.port());
    // Runs the full session through Start, so the login itself meets the closed connection.
    ASSERT_EQ(t.session.SetAccount(Account(server)), 1);
    ASSERT_EQ(t.session.Start(), 1);
    ASSERT_TRUE(t.log->WaitForText(ftp::kWmFtpNotice, "请稍候再尝试!", 5000));
    t.session.Logout();
    std::string all = t.log->AllText();
    // No welcome: the connection failed before any login could be tried.
    EXPECT_NE(all.find("连接错误!"), std::string::npos);
    EXPECT_NE(t.session.LoginFailureText().find("服务器关闭了连接"), std::string::npos)
        << t.session.LoginFailureText();
    EXPECT_NE(all.find("与服务器通讯失败!"), std::string::npos);
    EXPECT_NE(all.find("请检查服务器信息是否正确!或者是服务器连接已满!"), std::string::npos);
    // No QUIT may appear in the log for a connection that was never usable.
    EXPECT_EQ(all.find("QUIT"), std::string::npos);
    EXPECT_FALSE(t.session.Running());
    EXPECT_FALSE(t.session.LoggedIn());
    EXPECT_GE(t.log->Count(ftp::kWmFtpState, ftp::kStateSessionEnded), 1);
}

TEST_F(ScriptedServerTest, AReplyThatNeverComesEndsTheLoginInBoundedTime) {
    std::atomic<bool> done{false};
    ScriptedServer server([&](ScriptedConnection& c) {
        // The server accepts but sends nothing until done is set, so only the session's own
        // timeouts can end the login.
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        c.Close();
    });
    SessionUnderTest t;
    t.session.SetPort(server.port());
    ASSERT_EQ(t.session.SetAccount(Account(server)), 1);
    auto start = Clock::now();
    t.session.Start();
    EXPECT_TRUE(t.log->WaitForText(ftp::kWmFtpNotice, "连接错误!", 4000));
    // The failure notice must come within three seconds, though up to four are waited for.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
    EXPECT_NE(t.session.LoginFailureText().find("服务器没有应答"), std::string::npos)
        << t.session.LoginFailureText();
    // Setting done before Logout lets the script close its end; done outlives server because it is
    // declared first.
    done = true;
    t.session.Logout();
}

TEST_F(ScriptedServerTest, HeartbeatSendsTypeAWhileIdleWithoutLoggingIt) {
    ScriptedServer server([](ScriptedConnection& c) {
        c.ServeLogin("215 UNIX Type: L8",
                     "220-first line\r\nstray text without a code\r\n220 welcome\r\n");
        for (;;) {
            // Answers every command after login with 200 until QUIT or two seconds of silence, so
            // heartbeats never meet an error reply.
            std::string command = c.ReadCommand(2000);
            if (command.empty())
                return;
            if (command == "QUIT") {
                c.Send("221 bye\r\n");
                return;
            }
            c.Send("200 ok\r\n");
        }
    });
    SessionUnderTest t;
    ftp::FtpTimeouts timeouts = ftptest::FastTimeouts();
    // With a 150 ms heartbeat, the 800 ms idle sleep below leaves room for about five TYPE A
    // commands; the test asks for at least three.
    timeouts.heartbeat = 150;
    t.session.SetTimeouts(timeouts);
    t.session.SetPort(server.port());
    ASSERT_EQ(t.session.SetAccount(Account(server)), 1);
    t.session.Start();
    ASSERT_TRUE(t.log->WaitForText(ftp::kWmFtpNotice, "初始化完毕，等待命令", 3000));
    EXPECT_TRUE(t.session.LoggedIn());
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    t.session.Logout();
    auto commands = server.Join();
    int heartbeats = 0;
    for (const auto& command : commands)
        heartbeats += command == "TYPE A";
    EXPECT_GE(heartbeats, 3);
    // Logout must end with QUIT, the last command the script records before returning.
    EXPECT_EQ(commands.back(), "QUIT");
    for (const auto& logged : t.log->Texts(ftp::kWmFtpLogCommand)) {
        EXPECT_EQ(logged.find("TYPE A"), std::string::npos);
    }
}

// Serves a login, then one download whose data trickles until the client goes away.
void ServeTrickle(ScriptedConnection& c, bool resetMidway) {
    c.ServeLogin();
    c.Answer("200 binary\r\n");  // TYPE A of the batch listing
    c.AnswerPort();
    c.ReadCommand();  // LIST
    int listing = c.ConnectData();
    c.Send("150 list\r\n");
    // The listing connection is closed with no data, so the batch sees an empty listing before the
    // download starts.
    close(listing);
    c.Send("226 done\r\n");
    c.Answer("200 binary\r\n");  // TYPE I
    c.AnswerPort();
    c.ReadCommand();  // RETR
    int data = c.ConnectData();
    c.Send("150 go\r\n");
    std::string block(16 * 1024, 'x');
    // 200 blocks of 16 KiB are 3200 KiB, matching expectedSizeKb in DownloadItem; at 50 ms apart
    // the whole file would take about ten seconds, far longer than the tests wait.
    for (int i = 0; i < 200; ++i) {
        // A failed send means the client has closed the data connection, which ends the trickle
        // early.
        if (send(data, block.data(), block.size(), MSG_NOSIGNAL) <= 0)
            break;
        // With resetMidway, the fourth block (i == 3) is followed by a reset, so the client holds
        // 64 KiB when its data connection aborts.
        if (resetMidway && i == 3) {
            ScriptedConnection::Reset(data);
            data = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (data >= 0)
        close(data);
    // Whatever comes now (a DELE, a QUIT) is recorded until the client closes.
    while (!c.ReadCommand(1500).empty()) {
        c.Send("200 ok\r\n");
    }
}

std::shared_ptr<ftp::FtpTransferItem> DownloadItem(const testsupport::TempDir& local) {
    auto item = std::make_shared<ftp::FtpTransferItem>();
    item->direction = ftp::TransferDirection::Download;
    item->remoteName = "slow.bin";
    item->localDirectory = local.str();
    item->localName = "slow.bin";
    // 3200 KiB is exactly what ServeTrickle sends if never interrupted.
    item->expectedSizeKb = 3200;
    return item;
}

TEST_F(ScriptedServerTest, LogoutDuringALongTransferReturnsSoonAndLeavesNoPartialFile) {
    ScriptedServer server([](ScriptedConnection& c) { ServeTrickle(c, false); });
    SessionUnderTest t;
    t.session.SetPort(server.port());
    ASSERT_EQ(t.session.SetAccount(Account(server)), 1);
    t.session.Start();
    ASSERT_TRUE(t.log->WaitForText(ftp::kWmFtpNotice, "初始化完毕，等待命令", 3000));
    auto item = DownloadItem(local_);
    t.session.QueueTransfer(item, 1);
    // Waits until progress reports some bytes, so Logout lands while the trickle is under way.
    ASSERT_TRUE(t.progress->WaitFor(
        [](const platform::Message& m) { return m.msg == ftp::kWmFtpProgress && m.wParam > 0; },
        3000));
    auto start = Clock::now();
    t.session.Logout();
    // Logout must return within two seconds even though the trickle has several seconds left.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2000));
    EXPECT_FALSE(t.session.Running());
    EXPECT_TRUE(t.batchDone.IsSet());
    EXPECT_FALSE(t.session.LastBatchSucceeded());
    EXPECT_FALSE(fs::exists(local_ / "slow.bin"));
}

TEST_F(ScriptedServerTest, ADropDuringABatchEndsTheSessionWithoutQuit) {
    ScriptedServer server([](ScriptedConnection& c) { ServeTrickle(c, true); });
    SessionUnderTest t;
    t.session.SetPort(server.port());
    ASSERT_EQ(t.session.SetAccount(Account(server)), 1);
    t.session.Start();
    ASSERT_TRUE(t.log->WaitForText(ftp::kWmFtpNotice, "初始化完毕，等待命令", 3000));
    auto item = DownloadItem(local_);
    t.session.QueueTransfer(item, 1);
    // The batch ends on its own after the reset, within five seconds, with no Logout needed.
    ASSERT_TRUE(t.batchDone.WaitFor(std::chrono::seconds(5)));
    EXPECT_FALSE(t.session.LastBatchSucceeded());
    EXPECT_EQ(item->state, ftp::ItemState::Failed);
    EXPECT_TRUE(t.log->WaitFor(
        [](const platform::Message& m) {
            return m.msg == ftp::kWmFtpNotice && m.wParam == ftp::kNoticeLinkFailed;
        },
        1000));
    EXPECT_TRUE(
        t.log->WaitForText(ftp::kWmFtpNotice, "操作不能完成，可能是没有权限，请联系管理员!", 1000));
    // The session ends by itself: the failed link asked its thread to quit.
    ASSERT_TRUE(t.log->WaitFor(
        [](const platform::Message& m) {
            // kStateLast must arrive before Logout is called below, showing the session ended by
            // itself.
            return m.msg == ftp::kWmFtpState && m.lParam == ftp::kStateLast;
        },
        3000));
    t.session.Logout();
    auto commands = server.Join();
    // Join returns the whole command record after the script's 1.5-second silence; none of it may
    // be QUIT.
    for (const auto& command : commands)
        EXPECT_NE(command, "QUIT");
    EXPECT_FALSE(fs::exists(local_ / "slow.bin"));
}

// Answers every command of a session generically; LIST sends what `listing` gives for the
// current directory, RETR sends `content`.
void ServeGeneric(ScriptedConnection& c,
                  const std::function<std::string(const std::string&)>& listing,
                  const std::string& content = "data") {
    c.ServeLogin();
    std::string dir = "/";
    for (;;) {
        std::string command = c.ReadCommand(3000);
        // Three seconds without a command ends the script, as does QUIT.
        if (command.empty())
            return;
        if (command == "QUIT") {
            c.Send("221 bye\r\n");
            return;
        }
        if (command.rfind("CWD ", 0) == 0) {
            // CWD stores its argument verbatim, so "CWD /d/" makes dir "/d/", which the listing
            // callbacks compare against.
            dir = command.substr(4);
            c.Send("250 ok\r\n");
        } else if (command == "PWD") {
            c.Send("257 \"" + dir + "\" is current\r\n");
        } else if (command.rfind("PORT", 0) == 0) {
            // Put the line back for AnswerPort by answering it here.
            unsigned a, b, cc, d, p1, p2;
            std::sscanf(command.c_str(), "PORT %u,%u,%u,%u,%u,%u", &a, &b, &cc, &d, &p1, &p2);
            // Only the port is taken from PORT; the host is always 127.0.0.1.
            c.SetDataAddress("127.0.0.1", static_cast<int>(p1 * 256 + p2));
            c.Send("200 PORT ok\r\n");
        } else if (command == "LIST" || command.rfind("RETR", 0) == 0) {
            int data = c.ConnectData();
            c.Send("150 go\r\n");
            // LIST sends the callback's listing for the current dir; any command starting with
            // RETR sends content.
            std::string body = command == "LIST" ? listing(dir) : content;
            send(data, body.data(), body.size(), MSG_NOSIGNAL);
            close(data);
            c.Send("226 done\r\n");
        } else {
            // Any other command, such as TYPE, REST or DELE, just gets 200.
            c.Send("200 ok\r\n");
        }
    }
}

TEST_F(ScriptedServerTest, ATreeDownloadRefusesNamesThatLeaveTheFolder) {
    ScriptedServer server([](ScriptedConnection& c) {
        ServeGeneric(c, [](const std::string& dir) -> std::string {
            // Only the listing of "/d/" holds the hostile names, one climbing two levels up and
            // one with a backslash; every other directory lists a single subfolder d.
            if (dir == "/d/") {
                return "-rw-r--r-- 1 o g 4 Jan 5 10:30 ../../escape.txt\r\n"
                       "-rw-r--r-- 1 o g 4 Jan 5 10:30 sneaky\\name\r\n";
            }
            return "drwxr-xr-x 2 o g 4096 Jan 5 10:30 d\r\n";
        });
    });
    LiveSession live;
    live.session.SetTimeouts(ftptest::FastTimeouts());
    ASSERT_TRUE(live.Login(server.port(), Account(server)));
    testsupport::TempDir base;
    fs::create_directory(base / "target");
    auto item = std::make_shared<ftp::FtpTransferItem>();
    item->direction = ftp::TransferDirection::Download;
    item->isDirectory = true;
    item->remoteName = "d";
    item->localName = "d";
    item->localDirectory = (base / "target").string();
    ASSERT_TRUE(live.RunBatch({item}));
    EXPECT_FALSE(live.session.LastBatchSucceeded());
    EXPECT_EQ(item->state, ftp::ItemState::Failed);
    // The failure notice must name the rejected entry.
    EXPECT_TRUE(live.log->WaitForText(ftp::kWmFtpNotice, "../../escape.txt", 1000));
    // is_empty also needs target/d to exist, so the session must have created the folder while
    // writing neither file into it.
    EXPECT_TRUE(fs::is_empty(base / "target" / "d"));
    // From target/d, ../../escape.txt would resolve to base/escape.txt; the parent of base is
    // checked as well.
    EXPECT_FALSE(fs::exists(base / "escape.txt"));
    EXPECT_FALSE(fs::exists(base.path().parent_path() / "escape.txt"));
    // After the tree walk the session must be back in the root directory.
    EXPECT_EQ(live.session.CurrentRemoteDir(), "/");
    live.session.Logout();
}

TEST_F(ScriptedServerTest, ATreeDownloadDoesNotFollowALocalLink) {
    ScriptedServer server([](ScriptedConnection& c) {
        ServeGeneric(c, [](const std::string& dir) -> std::string {
            // Root lists one folder docs; every other directory lists planted.txt, which must
            // never reach the folder the link points to.
            if (dir == "/")
                return "drwxr-xr-x 2 o g 4096 Jan 5 10:30 docs\r\n";
            return "-rw-r--r-- 1 o g 4 Jan 5 10:30 planted.txt\r\n";
        });
    });
    LiveSession live;
    live.session.SetTimeouts(ftptest::FastTimeouts());
    ASSERT_TRUE(live.Login(server.port(), Account(server)));
    testsupport::TempDir base;
    testsupport::TempDir elsewhere;
    fs::create_directory(base / "target");
    fs::create_directory_symlink(elsewhere.path(), base / "target" / "docs");
    auto item = std::make_shared<ftp::FtpTransferItem>();
    item->direction = ftp::TransferDirection::Download;
    item->isDirectory = true;
    item->remoteName = "docs";
    item->localName = "docs";
    item->localDirectory = (base / "target").string();
    ASSERT_TRUE(live.RunBatch({item}));
    EXPECT_EQ(item->state, ftp::ItemState::Failed);
    // elsewhere must stay empty, showing nothing was written through the link.
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    live.session.Logout();
}

}  // namespace
