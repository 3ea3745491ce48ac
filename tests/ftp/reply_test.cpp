// The reply reader and the single commands, with the server side written by hand into a socket
// pair: every reply form a server may send, including the malformed ones.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ftp/ftp_messages.h"
#include "ftp/ftp_state.h"
#include "tests/ftp/session_fixture.h"
#include "tests/support/scripted_message_box.h"

namespace {

using ftptest::SessionUnderTest;
using ftptest::SocketPair;

// One raw reply stream for the server side to write, and the code ReadReply must return for it.
struct ReplyCase {
    const char* name;
    std::string bytes;
    int code;
};

class ReadReplyTest : public testing::TestWithParam<ReplyCase> {};

TEST_P(ReadReplyTest, GivesTheReplyCode) {
    SessionUnderTest t;
    SocketPair pair;
    t.session.SetControlSocket(pair.client);
    pair.Write(GetParam().bytes);
    EXPECT_EQ(t.session.ReadReply(pair.client, true), GetParam().code);
}

// In a multiline reply opened by "220-", stray lines, an indented 220 and another code are all
// skipped until a line starting with 220 and a space. Lines before the first code are skipped. A
// bare LF ends a line, and three digits alone suffice. A 000 code, a closed stream and an
// unfinished multiline reply give kNoReply. A 5000-byte line is still read whole.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReadReplyTest,
    testing::Values(
        ReplyCase{"single", "220 ready\r\n", 220},
        ReplyCase{"multi_with_stray_lines",
                  "220-welcome\r\nno code here\r\n  220 indented\r\n230 other code\r\n220 done\r\n",
                  220},
        ReplyCase{"continued_with_same_code", "211-a\r\n211-b\r\n211 end\r\n", 211},
        ReplyCase{"stray_before_first", "hello\r\n\r\n200 ok\r\n", 200},
        ReplyCase{"bare_lf", "200 ok\n", 200}, ReplyCase{"three_digits_only", "200\r\n", 200},
        ReplyCase{"not_a_code", "000 zero\r\n", ftp::kNoReply},
        ReplyCase{"closed_before_answer", "", ftp::kNoReply},
        ReplyCase{"multi_never_finished", "220-a\r\n220-b\r\n", ftp::kNoReply},
        ReplyCase{"long_line", "200 " + std::string(5000, 'x') + "\r\n", 200}),
    [](const auto& info) { return info.param.name; });

// Both replies arrive in one write, and the first has a long text. ReadReply must stop at the
// first line's end so 226 is still there for the next call.
TEST(ReadReply, ReadsOnlyOneReplyAndLeavesTheNext) {
    SessionUnderTest t;
    SocketPair pair;
    t.session.SetControlSocket(pair.client);
    pair.Write("150 " + std::string(3000, 'y') + "\r\n226 done\r\n");
    EXPECT_EQ(t.session.ReadReply(pair.client, false), 150);
    EXPECT_EQ(t.session.ReadReply(pair.client, false), 226);
}

TEST(ReadReply, AssemblesALineThatArrivesInPieces) {
    SessionUnderTest t;
    SocketPair pair;
    t.session.SetControlSocket(pair.client);
    // Pieces arrive 30 ms apart and split the code itself, so ReadReply must keep reading until
    // the LF.
    std::thread writer([&] {
        for (const char* piece : {"2", "57 \"/p", "ub\" ok\r", "\n"}) {
            pair.Write(piece);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    });
    EXPECT_EQ(t.session.ReadReply(pair.client, true), 257);
    writer.join();
    auto logged = t.log->Texts(ftp::kWmFtpLogReply);
    ASSERT_EQ(logged.size(), 1u);
    // The reply is logged once, whole, after 24 spaces of indent.
    EXPECT_EQ(logged[0], std::string(24, ' ') + "257 \"/pub\" ok\r\n");
}

// Nothing is written, so the read must give up on its own within 3 seconds and record the receive
// error text.
TEST(ReadReply, ASilentServerGives999WithinTheWait) {
    SessionUnderTest t;
    SocketPair pair;
    t.session.SetControlSocket(pair.client);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(t.session.ReadReply(pair.client, true), ftp::kNoReply);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_NE(t.session.LastErrorText().find("error while recv server reply!"), std::string::npos);
}

TEST(SendCommand, LogsThePasswordAsOneAsterisk) {
    SessionUnderTest t;
    SocketPair pair;
    t.session.SetControlSocket(pair.client);
    pair.Write("230 in\r\n");
    // The real password goes over the socket unchanged. Only the logged command is masked, as PASS
    // followed by a single asterisk whatever the password's length.
    EXPECT_EQ(t.session.SendCommand("PASS s3cret-word\r\n", pair.client, true), 230);
    EXPECT_EQ(pair.ReadAll(), "PASS s3cret-word\r\n");
    auto commands = t.log->Texts(ftp::kWmFtpLogCommand);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0], "COMMAND >   PASS *\r\n");
    EXPECT_EQ(t.log->AllText().find("s3cret"), std::string::npos);
}

TEST(SendCommand, RefusesASecondCommandHiddenInAName) {
    SessionUnderTest t;
    SocketPair pair;
    t.session.SetControlSocket(pair.client);
    // A CR or LF before the final CRLF would let a name start a second command, so the whole
    // command is refused and nothing is sent.
    EXPECT_EQ(t.session.SendCommand("STOR a\r\nDELE b\r\n", pair.client, true),
              ftp::kRefusedCommand);
    EXPECT_EQ(t.session.SendCommand("STOR a\rb\r\n", pair.client, true), ftp::kRefusedCommand);
    EXPECT_EQ(pair.ReadAll(), "");
}

TEST(SendCommand, AFailedSendIsALinkFailure) {
    SessionUnderTest t;
    SocketPair pair;
    t.session.SetControlSocket(pair.client);
    // With the peer end closed, the send fails.
    close(pair.server);
    pair.server = -1;
    // The flags are set opposite to what a failure must leave, so the checks below prove
    // SendCommand changed them.
    ftp::GlobalFtpState().LinkHealthy = true;
    ftp::GlobalFtpState().FtpIdle = false;
    EXPECT_EQ(t.session.SendCommand("NOOP\r\n", pair.client, true), ftp::kNoReply);
    EXPECT_FALSE(ftp::GlobalFtpState().LinkHealthy);
    EXPECT_TRUE(ftp::GlobalFtpState().FtpIdle);
    EXPECT_EQ(t.log->Count(ftp::kWmFtpNotice, ftp::kNoticeLinkFailed), 1);
    // Restores the global flag for the tests that follow.
    ftp::GlobalFtpState().LinkHealthy = true;
}

// The REST answer scripted after TYPE I, the results ProbeResume and the resume flag must then
// give, and the notice expected, if any.
struct ResumeCase {
    const char* name;
    const char* restAnswer;
    bool ok;
    bool supported;
    const char* notice;
};
class ProbeResumeTest : public testing::TestWithParam<ResumeCase> {};

TEST_P(ProbeResumeTest, SetsTheFlagFromTheRestAnswer) {
    SessionUnderTest t;
    SocketPair pair;
    t.session.SetControlSocket(pair.client);
    pair.Write(std::string("200 binary\r\n") + GetParam().restAnswer + "\r\n350 rest 0\r\n");
    EXPECT_EQ(t.session.ProbeResume(), GetParam().ok);
    EXPECT_EQ(t.session.ResumeSupported(), GetParam().supported);
    // An empty notice means none is checked.
    if (*GetParam().notice) {
        EXPECT_TRUE(t.log->WaitForText(ftp::kWmFtpNotice, GetParam().notice, 100));
    }
}

// Only a 350 marks resume as supported. A 200 to REST still lets the probe succeed without
// support, and a 502 fails the probe.
INSTANTIATE_TEST_SUITE_P(
    Answers, ProbeResumeTest,
    testing::Values(ResumeCase{"pending_350", "350 Restarting at 100", true, true,
                               "站点支持断点续传"},
                    ResumeCase{"plain_200", "200 ok", true, false, "站点不支持断点续传"},
                    ResumeCase{"refused_502", "502 not implemented", false, false, ""}),
    [](const auto& info) { return info.param.name; });

TEST(ProbeResume, TypeIMustAnswerExactly200) {
    SessionUnderTest t;
    SocketPair pair;
    t.session.SetControlSocket(pair.client);
    pair.Write("226 odd\r\n");
    EXPECT_FALSE(t.session.ProbeResume());
}

struct SystCase {
    const char* answer;
    bool ok;
    int type;
};
class QuerySystemTest : public testing::TestWithParam<SystCase> {};
TEST_P(QuerySystemTest, ChoosesTheListingStyle) {
    SessionUnderTest t;
    SocketPair pair;
    t.session.SetControlSocket(pair.client);
    pair.Write(GetParam().answer);
    EXPECT_EQ(t.session.QuerySystem(), GetParam().ok);
    if (GetParam().ok) {
        EXPECT_EQ(t.session.ServerType(), GetParam().type);
    }
}
// The Windows_NT answer selects type 2, the UNIX and MACOS answers both select type 1, and a 500
// fails.
INSTANTIATE_TEST_SUITE_P(Answers, QuerySystemTest,
                         testing::Values(SystCase{"215 UNIX Type: L8\r\n", true, 1},
                                         SystCase{"215 Windows_NT\r\n", true, 2},
                                         SystCase{"215 MACOS Peter's Server\r\n", true, 1},
                                         SystCase{"500 what\r\n", false, 0}));

TEST(QuerySystem, ShowsASocketFailure) {
    testsupport::ScriptedMessageBoxes boxes;
    SessionUnderTest t;
    SocketPair pair;
    t.session.SetControlSocket(pair.client);
    // With no reply on the socket, the failure is shown in one message box carrying the receive
    // error text.
    EXPECT_FALSE(t.session.QuerySystem());
    ASSERT_EQ(boxes.texts().size(), 1u);
    EXPECT_NE(boxes.texts()[0].find("error while recv server reply!"), std::string::npos);
}

TEST(QueryCurrentDir, TakesTheTextBetweenTheFirstTwoQuotes) {
    SessionUnderTest t;
    SocketPair pair;
    t.session.SetControlSocket(pair.client);
    pair.Write("257 \"/pub/data\" is current directory\r\n");
    EXPECT_TRUE(t.session.QueryCurrentDir());
    EXPECT_EQ(t.session.CurrentRemoteDir(), "/pub/data");
    // A 257 without quotes still counts as success but leaves the current directory empty.
    pair.Write("257 no quotes here\r\n");
    EXPECT_TRUE(t.session.QueryCurrentDir());
    EXPECT_EQ(t.session.CurrentRemoteDir(), "");
    // Any answer other than 257 fails.
    pair.Write("550 no\r\n");
    EXPECT_FALSE(t.session.QueryCurrentDir());
}

struct LimitCase {
    const char* name;
    int code;
    bool cwd, mkd, rmd, dele;
};
class SuccessLimitTest : public testing::TestWithParam<LimitCase> {};
TEST_P(SuccessLimitTest, EachCommandHasItsLimit) {
    SessionUnderTest t;
    SocketPair pair;
    t.session.SetControlSocket(pair.client);
    // Four copies of the reply, one for each of the four commands called in order below.
    std::string reply = std::to_string(GetParam().code) + " answer\r\n";
    pair.Write(reply + reply + reply + reply);
    EXPECT_EQ(t.session.ChangeDir("/x"), GetParam().cwd);
    EXPECT_EQ(t.session.MakeDir("x"), GetParam().mkd);
    EXPECT_EQ(t.session.RemoveDir("x"), GetParam().rmd);
    EXPECT_EQ(t.session.DeleteRemoteFile("x"), GetParam().dele);
}
// Codes up to 399 succeed for all four commands. At 400, CWD and MKD fail while RMD and DELE still
// succeed, and 550 fails them all, so the limit for RMD and DELE lies above 400.
INSTANTIATE_TEST_SUITE_P(Codes, SuccessLimitTest,
                         testing::Values(LimitCase{"ok250", 250, true, true, true, true},
                                         LimitCase{"code399", 399, true, true, true, true},
                                         LimitCase{"code400", 400, false, false, true, true},
                                         LimitCase{"code550", 550, false, false, false, false}),
                         [](const auto& info) { return info.param.name; });

TEST(EnterStartDir, UsesTheDirectoryOfTheAddressText) {
    SessionUnderTest t;
    SocketPair pair;
    t.session.SetControlSocket(pair.client);
    ftp::FtpAccountBlock account;
    // The address text is trimmed, and whatever follows the host, with the backslash turned into a
    // slash, is the start directory. Here " host\\incoming " gives CWD /incoming, and
    // startDirectory is not used.
    account.serverAddress = " host\\incoming ";
    account.startDirectory = "/ignored";
    ASSERT_EQ(t.session.SetAccount(account), 1);
    pair.Write("250 ok\r\n");
    EXPECT_TRUE(t.session.EnterStartDir());
    EXPECT_EQ(pair.ReadAll(), "CWD /incoming\r\n");
}

TEST(SetAccount, RefusesTextsLongerThanTheirFields) {
    SessionUnderTest t;
    ftp::FtpAccountBlock account;
    // 52 characters do not fit the address field and 50 do not fit the password, so SetAccount
    // returns 0 for each.
    account.serverAddress = std::string(52, 'h');
    EXPECT_EQ(t.session.SetAccount(account), 0);
    account.serverAddress = "host";
    account.password = std::string(50, 'p');
    EXPECT_EQ(t.session.SetAccount(account), 0);
}

}  // namespace

namespace {

// The session was never started, yet queueing must still set the batch-done event and mark the
// batch failed, and the item must not stay queued.
TEST(QueueTransfer, ASessionThatDoesNotRunReleasesTheWaiterWithAFailure) {
    SessionUnderTest t;
    auto item = std::make_shared<ftp::FtpTransferItem>();
    item->remoteName = "x";
    t.batchDone.ResetEvent();
    t.session.QueueTransfer(item, 1);
    EXPECT_TRUE(t.batchDone.IsSet());
    EXPECT_FALSE(t.session.LastBatchSucceeded());
    EXPECT_TRUE(t.session.BatchQueue().IsEmpty());
}

TEST(PostRawCommand, WithoutASessionShowsTheMessage) {
    testsupport::ScriptedMessageBoxes boxes;
    SessionUnderTest t;
    // Without a control connection the command is not sent and the message box is shown instead. A
    // delete request returns false as well.
    t.session.PostRawCommand("MKD x\r\n");
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Can't send command, not connected."});
    EXPECT_FALSE(t.session.RequestDelete(ftp::FtpTransferItem{}));
}

}  // namespace
