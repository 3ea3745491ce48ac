/*
 * Drives the shell sender end to end for one encrypt action on one file in a temporary directory.
 * Each test arranges what the sender meets: no configured program, a running receiver, a program
 * it must start, a path that cannot start, a program that never listens, or a lock held by a
 * refusing server. The test then checks the returned result code, the elapsed time and the
 * recorded messages. XDG_CONFIG_DIRS points at a directory that does not exist, so only
 * configuration a test writes is found. The started program's log and timeout come from the
 * ORVO_STANDIN_* variables.
 */
#include <gtest/gtest.h>

#include "platform/instance_lock.h"
#include "platform/instance_socket.h"
#include "shellext/shell_sender.h"
#include "tests/instance/instance_test_support.h"
#include "tests/shellext/shell_test_support.h"
#include "tests/shellext/test_receiver.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using instancetest::ScopedEnv;
using shelltest::MakeHandler;
using shelltest::OffsetOf;

// The extension finding, or starting, the program named in the program configuration file.
class SenderTest : public testing::Test {
  protected:
    // Writes the file before any test runs, so the handler is always initialised with a path that
    // exists.
    SenderTest() { testsupport::WriteFile(dir_ / "report.doc", "x"); }
    // Stops whatever process id the started program wrote to its log, so a program launched by one
    // test does not outlive it.
    void TearDown() override { instancetest::StopProcess(instancetest::MainPidFromLog(log_)); }

    // Builds a fresh handler for the file, looks up the offset of the encrypt-self-here item,
    // invokes it and returns the handler's last result. Reassigning handler_ destroys the handler
    // from an earlier call, which matters where a test invokes twice.
    int InvokeEncryptSelfHere() {
        handler_ = MakeHandler({(dir_ / "report.doc").string()});
        orvomenu_invoke_offset(handler_.get(),
                               OffsetOf(handler_.get(), ORVOMENU_ACTION_ENCRYPT_SELF_HERE), 0);
        return orvomenu_last_result(handler_.get());
    }

    testsupport::TempDir dir_;
    std::filesystem::path log_ = dir_ / "standin.log";
    ScopedEnv dirs_{"XDG_CONFIG_DIRS", (dir_ / "no-config").string()};
    ScopedEnv logEnv_{"ORVO_STANDIN_LOG", log_.string()};
    ScopedEnv timeout_{"ORVO_STANDIN_TIMEOUT", "15000"};
    shelltest::MessageRecorder messages_;  // waits 3 x 100 ms, then 5000 ms
    shelltest::Handler handler_;
};

// With no program configured and none running, the sender must fail without any wait, so the test
// allows less than 200 ms, which is below even a single retry wait.
TEST_F(SenderTest, NotInstalledAndNotRunningIsReportedAtOnce) {
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(InvokeEncryptSelfHere(), ORVOMENU_RESULT_NOT_INSTALLED);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 200ms);
    auto shown = messages_.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, shellext::kNotInstalledText);
    EXPECT_EQ(shown[0].caption, "请注意");
}

// Taking under 100 ms rules out even one retry wait, and the absent log shows that the configured
// program was never started.
TEST_F(SenderTest, RunningProgramIsUsedAtOnceWithoutStartingAnother) {
    instancetest::WriteProgramConf(instancetest::StandinPath());
    shelltest::TestReceiver receiver;
    ASSERT_TRUE(receiver.ready());
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(InvokeEncryptSelfHere(), ORVOMENU_RESULT_SENT);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 100ms);  // no try of 100 ms
    EXPECT_EQ(receiver.Count(), 1u);
    EXPECT_FALSE(std::filesystem::exists(log_));
}

// The configured program is started once with /FROMSHELL among its arguments. Its later "begin"
// line shows it received one item, the full path of the file.
TEST_F(SenderTest, StartsTheProgramFromTheConfigurationWithTheShellSwitch) {
    instancetest::WriteProgramConf(instancetest::StandinPath());
    ScopedEnv delay("ORVO_STANDIN_DELAY", "300");
    EXPECT_EQ(InvokeEncryptSelfHere(), ORVOMENU_RESULT_SENT);
    auto starts = instancetest::LinesStartingWith(log_, "start ");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_NE(starts[0].find(" args=|/FROMSHELL"), std::string::npos) << starts[0];
    ASSERT_TRUE(instancetest::WaitForLines(log_, "begin ", 1, 2s));
    auto begin = instancetest::LinesStartingWith(log_, "begin ")[0];
    EXPECT_NE(begin.find("kind=1 count=1 items=" + (dir_ / "report.doc").string() + " "),
              std::string::npos)
        << begin;
    EXPECT_TRUE(messages_.shown().empty());
}

// The configured path does not exist, so starting fails. The message must match exactly, including
// the error code appended to it.
TEST_F(SenderTest, ProgramThatCannotStartShowsTheMessageWithItsErrorCode) {
    instancetest::WriteProgramConf((dir_ / "missing-orvo").string());
    EXPECT_EQ(InvokeEncryptSelfHere(), ORVOMENU_RESULT_START_FAILED);
    auto shown = messages_.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text,
              "打开进程失败,请检查是否有权限打开ORVO进程，如果是VISTA操作系统，请关闭UAC,"
              "错误码为 2");
    EXPECT_EQ(shown[0].caption, "请注意");
}

// /bin/true starts and exits without ever listening, so all three 100 ms waits pass before the
// sender gives up. That takes at least 300 ms, and the test bounds it below 2000 ms.
TEST_F(SenderTest, ProgramThatNeverComesUpIsGivenUpAfterThreeTries) {
    instancetest::WriteProgramConf("/bin/true");
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(InvokeEncryptSelfHere(), ORVOMENU_RESULT_TIMED_OUT);
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 2000ms);
    auto shown = messages_.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, shellext::kNoAnswerText);
}

// The program comes up after 2500 ms, while the waits set here end well before that. The test then
// waits for the program's "listening" line to prove it did start, and checks that no "begin" line
// follows, so the late window received nothing. The MessageRecorder destructor resets these global
// waits, so the change ends with the test.
TEST_F(SenderTest, WindowThatAppearsAfterTheWaitIsNotSentTo) {
    instancetest::WriteProgramConf(instancetest::StandinPath());
    ScopedEnv delay("ORVO_STANDIN_DELAY", "2500");
    orvomenu_set_waits(3, 100, 400);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(InvokeEncryptSelfHere(), ORVOMENU_RESULT_TIMED_OUT);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2000ms);
    ASSERT_TRUE(instancetest::WaitForLines(log_, "listening", 1, 5s));
    EXPECT_TRUE(instancetest::LinesStartingWith(log_, "begin ").empty());
}

// A running program that refuses the request, or holds its lock without answering: the user is
// told that nothing was handed over.
TEST_F(SenderTest, RefusedOrUnansweredRequestIsReported) {
    // The test holds the main-instance lock itself, with no server at first: the sender sees the
    // lock taken but no listener. A server that then returns false for every frame turns the
    // second invoke into a dropped request. Each case records one message, in that order.
    auto attempt = platform::InstanceLock::TryAcquire(platform::kMainInstanceLockName);
    ASSERT_EQ(attempt.state, platform::InstanceLock::State::Acquired);
    EXPECT_EQ(InvokeEncryptSelfHere(), ORVOMENU_RESULT_NO_WINDOW);  // lock held, nobody listens
    auto refusing = platform::InstanceServer::Start(
        [](std::uint32_t, std::span<const std::uint8_t>) { return false; });
    ASSERT_NE(refusing, nullptr);
    EXPECT_EQ(InvokeEncryptSelfHere(), ORVOMENU_RESULT_DROPPED);
    auto shown = messages_.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, shellext::kNoAnswerText);
    EXPECT_EQ(shown[1].text, shellext::kDroppedText);
    EXPECT_EQ(shown[1].caption, "请注意");
}

}  // namespace
