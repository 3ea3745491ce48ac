#include "engine/startup_role.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <mutex>

#include "engine/command_dispatch.h"
#include "engine/request_record.h"
#include "tests/instance/instance_test_support.h"
#include "tests/support/scripted_message_box.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using instancetest::ScopedEnv;

// Three tries 100 ms apart give the lower bound of about 300 ms that the timeout test checks.
platform::InstanceWaits ShortWaits() {
    platform::InstanceWaits waits;
    waits.openTries = 3;
    waits.trySleep = 100ms;
    waits.signalWait = 3000ms;
    waits.pollInterval = 20ms;
    return waits;
}

struct RoleCase {
    const char* name;
    std::vector<std::string> args;
    int runType;
    bool fromShell;
};

// Lets gtest print a failing case by its name instead of its bytes.
void PrintTo(const RoleCase& c, std::ostream* os) {
    *os << c.name;
}

class RoleTest : public testing::TestWithParam<RoleCase> {};

TEST_P(RoleTest, FollowsTheCommandLine) {
    auto role = engine::DecideRole(GetParam().args);
    EXPECT_EQ(role.iRunType, GetParam().runType);
    EXPECT_EQ(role.startedByShell, GetParam().fromShell);
    // Only the open-file role may carry a file argument.
    if (role.iRunType != engine::kRunTypeOpenFile) {
        EXPECT_TRUE(role.fileArgument.empty());
    }
}

// Only an exact, upper-case "/FROMSHELL" as the sole argument gives role 1. Any other single
// argument is a file (role 2), and two arguments give role 0. Test names come from the case names.
INSTANTIATE_TEST_SUITE_P(
    Startup, RoleTest,
    testing::Values(RoleCase{"NoArgument", {}, 0, false},
                    RoleCase{"FromShell", {"/FROMSHELL"}, 1, true},
                    RoleCase{"LowerCaseSwitchIsAFile", {"/fromshell"}, 2, false},
                    RoleCase{"OneFile", {"/tmp/a.p7m"}, 2, false},
                    RoleCase{"TwoArgumentsAreRoleZero", {"/tmp/a.p7m", "/tmp/b.p7m"}, 0, false},
                    RoleCase{"SwitchAndFileAreRoleZero", {"/FROMSHELL", "/tmp/a.p7m"}, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A symlinked folder and a "." step are resolved to the canonical path. The 301-character path
// below, which does not exist, comes back exactly as given.
TEST(Startup, FileArgumentTakesItsLongPathForm) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "sub" / "a.p7m", "x");
    std::filesystem::create_directory_symlink(dir / "sub", dir / "link");
    auto role = engine::DecideRole({(dir / "link" / "." / "a.p7m").string()});
    EXPECT_EQ(role.fileArgument, std::filesystem::canonical(dir / "sub" / "a.p7m").string());

    std::string tooLong = "/" + std::string(300, 'l');
    EXPECT_EQ(engine::DecideRole({tooLong}).fileArgument, tooLong);
}

// A test main instance on the socket.
class FakeMain {
  public:
    FakeMain() {
        server_ = engine::SignalMainWindowCreated(
            [this](std::uint32_t tag, std::span<const std::uint8_t> body) {
                std::lock_guard lock(mutex_);
                if (tag == platform::kFrameShow) {
                    ++shows_;
                    return true;
                }
                auto request = engine::DecodeRequestFrame(tag, body);
                if (!request)
                    return false;
                requests_.push_back(std::move(request));
                return true;
            });
    }
    // False when SignalMainWindowCreated gave no server.
    bool listening() const { return server_ != nullptr; }
    int shows() {
        std::lock_guard lock(mutex_);
        return shows_;
    }
    // Swapping empties the queue, so each call returns only the requests that arrived since the
    // previous call.
    std::vector<std::unique_ptr<engine::CryptRequest>> take() {
        std::lock_guard lock(mutex_);
        std::vector<std::unique_ptr<engine::CryptRequest>> taken;
        taken.swap(requests_);
        return taken;
    }

  private:
    std::mutex mutex_;
    int shows_ = 0;
    std::vector<std::unique_ptr<engine::CryptRequest>> requests_;
    std::unique_ptr<platform::InstanceServer> server_;
};

TEST(Startup, SecondStartRaisesTheRunningWindowAndEnds) {
    auto first = engine::ClaimSingleInstance();
    ASSERT_TRUE(first.isMainInstance);
    ASSERT_TRUE(first.lock.has_value());

    // The main window does not exist yet: nothing to raise, but still not a second main.
    auto early = engine::ClaimSingleInstance();
    EXPECT_FALSE(early.isMainInstance);
    EXPECT_FALSE(early.raisedRunningWindow);

    FakeMain main;
    ASSERT_TRUE(main.listening());
    // With FakeMain listening, the losing claim sends one show frame, which FakeMain counts.
    auto second = engine::ClaimSingleInstance();
    EXPECT_FALSE(second.isMainInstance);
    EXPECT_TRUE(second.raisedRunningWindow);
    EXPECT_EQ(main.shows(), 1);

    // Releasing the first claim's lock lets a new claim become main.
    first.lock.reset();
    EXPECT_TRUE(engine::ClaimSingleInstance().isMainInstance);
}

TEST(Startup, HandOverSendsOneDecryptionRecord) {
    FakeMain main;
    ASSERT_TRUE(main.listening());
    // The file path, including its non-ASCII name, arrives unchanged. The decrypt folder comes
    // from the supplier callback.
    int rc = engine::HandOverFile(
        "/home/u/报告.doc.P7M", [] { return std::string("/home/u/dec"); }, ShortWaits());
    EXPECT_EQ(rc, engine::kHandedOver);
    auto requests = main.take();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = *requests[0];
    EXPECT_EQ(r.Kind, 3);
    EXPECT_EQ(r.ParentWindow, 0u);
    EXPECT_EQ(r.ItemCount(), 1);
    EXPECT_EQ(r.ItemText(0), "/home/u/报告.doc.P7M");
    EXPECT_EQ(r.RecipientCount(), 0);
    EXPECT_EQ(r.TargetText(), "/home/u/dec");
    EXPECT_EQ(r.ToBox, 0);
}

TEST(Startup, HandOverOfAPathThatDoesNotFitIsRefusedWithAMessage) {
    testsupport::ScriptedMessageBoxes boxes;
    FakeMain main;
    // A slash plus PATH_MAX - 1 characters, PATH_MAX in all, is refused before anything is sent,
    // with one message box naming the path.
    std::string path = "/" + std::string(PATH_MAX - 1, 'p');
    EXPECT_EQ(engine::DoAfterRunProcess(path, true, {}, ShortWaits()), engine::kPathTooLong);
    EXPECT_TRUE(main.take().empty());
    ASSERT_EQ(boxes.texts().size(), 1u);
    EXPECT_EQ(boxes.texts()[0], "文件路径过长，无法解密：" + path);
}

TEST(Startup, NotInstalledCarriesOnAsIfTheProgramRan) {
    testsupport::TempDir dir;
    // No program configuration is written here. DetectProcess reports running within 100 ms
    // instead of waiting, and the later hand-over finds no main window.
    ScopedEnv dirs("XDG_CONFIG_DIRS", (dir / "none").string());
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(engine::DetectProcess(ShortWaits()), engine::kDetectRunning);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 100ms);
    // Nobody receives the file.
    EXPECT_EQ(engine::DoAfterRunProcess("/x.p7m", false, {}, ShortWaits()), engine::kNoMainWindow);
}

TEST(Startup, ProgramThatCannotBeStartedShowsTheMessage) {
    testsupport::TempDir dir;
    ScopedEnv dirs("XDG_CONFIG_DIRS", (dir / "none").string());
    testsupport::ScriptedMessageBoxes boxes;
    // The configured program does not exist, so starting it fails and the Chinese start-failure
    // message is shown once.
    instancetest::WriteProgramConf((dir / "missing-orvo").string());
    EXPECT_EQ(engine::DetectProcess(ShortWaits()), engine::kDetectStartFailed);
    ASSERT_EQ(boxes.texts().size(), 1u);
    EXPECT_EQ(boxes.texts()[0], "打开进程失败");
}

TEST(Startup, ProgramThatNeverComesUpTimesOutAfterItsTries) {
    testsupport::TempDir dir;
    ScopedEnv dirs("XDG_CONFIG_DIRS", (dir / "none").string());
    // /bin/true exits at once and never listens, so every try runs out. The time spent lies
    // between the three sleeps and 2 s.
    instancetest::WriteProgramConf("/bin/true");
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(engine::DetectProcess(ShortWaits()), engine::kDetectTimedOut);
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, 300ms);  // three tries of 100 ms
    EXPECT_LT(took, 2000ms);
}

class StartupStandinTest : public testing::Test {
  protected:
    void SetUp() override { instancetest::WriteProgramConf(instancetest::StandinPath()); }
    void TearDown() override { instancetest::StopProcess(instancetest::MainPidFromLog(log_)); }
    // Member order matters: log_ is built from dir_, and the ScopedEnv members restore their
    // variables as the fixture is destroyed.
    testsupport::TempDir dir_;
    std::filesystem::path log_ = dir_ / "standin.log";
    ScopedEnv dirs_{"XDG_CONFIG_DIRS", (dir_ / "none").string()};
    ScopedEnv logEnv_{"ORVO_STANDIN_LOG", log_.string()};
    ScopedEnv timeout_{"ORVO_STANDIN_TIMEOUT", "15000"};
};

TEST_F(StartupStandinTest, DetectProcessStartsTheProgramFromShellAndWaitsForItsWindow) {
    ScopedEnv delay("ORVO_STANDIN_DELAY", "400");
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(engine::DetectProcess(ShortWaits()), engine::kDetectRunning);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 400ms);
    EXPECT_TRUE(platform::InstanceReachable());
    auto starts = instancetest::LinesStartingWith(log_, "start ");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_NE(starts[0].find("args=|/FROMSHELL"), std::string::npos) << starts[0];
    EXPECT_EQ(starts[0].find("args=|/FROMSHELL|"), std::string::npos) << starts[0];
}

TEST_F(StartupStandinTest, WindowThatAppearsTooLateTimesOut) {
    ScopedEnv delay("ORVO_STANDIN_DELAY", "2500");
    auto waits = ShortWaits();
    // A 500 ms signal wait against a 2500 ms delay times out, yet the started program still
    // becomes main.
    waits.signalWait = 500ms;
    EXPECT_EQ(engine::DetectProcess(waits), engine::kDetectTimedOut);
    // The started program logs its role itself; under load that line may come a little later.
    EXPECT_TRUE(instancetest::WaitForLines(log_, "main ", 1, 5s));
    EXPECT_EQ(instancetest::LinesStartingWith(log_, "main ").size(), 1u);
}

TEST_F(StartupStandinTest, SecondUserStartRaisesTheMainWindow) {
    pid_t main = instancetest::SpawnChild({instancetest::StandinPath()});
    ASSERT_GT(main, 0);
    ASSERT_TRUE(instancetest::WaitForLines(log_, "listening", 1, 5s));
    pid_t second = instancetest::SpawnChild({instancetest::StandinPath()});
    EXPECT_EQ(instancetest::WaitChild(second, 5s), 3);
    EXPECT_TRUE(instancetest::WaitForLines(log_, "show", 1, 2s));
    auto seconds = instancetest::LinesStartingWith(log_, "second ");
    ASSERT_EQ(seconds.size(), 1u);
    EXPECT_EQ(seconds[0], "second raised=1");
    // No request ever arrives, so this main would only end at its timeout. It is stopped here.
    instancetest::StopProcess(main);
    instancetest::WaitChild(main, 5s);
}

TEST_F(StartupStandinTest, TwoFilesOpenedAtOnceReachTheMainInstanceOneAfterTheOther) {
    // Two file-role children start at once. The three start lines are the two children plus the
    // main that one of them launched with "/FROMSHELL". The 200 ms hold would make overlapping
    // handling show up as interleaved begin and end lines. EXPECT=2 lets the main exit after both
    // requests.
    ScopedEnv waits("ORVO_STANDIN_WAITS", "3,100,5000");
    ScopedEnv expect("ORVO_STANDIN_EXPECT", "2");
    ScopedEnv hold("ORVO_STANDIN_HOLD", "200");
    ScopedEnv delay("ORVO_STANDIN_DELAY", "200");
    ScopedEnv decryptDir("ORVO_STANDIN_DECRYPT_DIR", "/dec");
    std::string a = (dir_ / "a.doc.P7M").string();
    std::string b = (dir_ / "b.doc.P7M").string();
    testsupport::WriteFile(a, "x");
    testsupport::WriteFile(b, "x");
    pid_t first = instancetest::SpawnChild({instancetest::StandinPath(), a});
    pid_t second = instancetest::SpawnChild({instancetest::StandinPath(), b});
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    EXPECT_EQ(instancetest::WaitChild(first, 15s), 0);
    EXPECT_EQ(instancetest::WaitChild(second, 15s), 0);
    ASSERT_TRUE(instancetest::WaitForLines(log_, "exit received=2", 1, 5s))
        << testsupport::ReadFile(log_);

    // Exactly one main instance was started, from the shell switch, and nobody else tried.
    EXPECT_EQ(instancetest::LinesStartingWith(log_, "main ").size(), 1u);
    EXPECT_TRUE(instancetest::LinesStartingWith(log_, "second ").empty());
    EXPECT_EQ(instancetest::LinesStartingWith(log_, "start pid=").size(), 3u);

    // Both files arrived, each handled completely before the next began.
    auto lines = instancetest::ReadLines(log_);
    std::vector<std::string> events;
    for (auto& line : lines) {
        // rfind with position 0 is a prefix test: it only finds a match at the start.
        if (line.rfind("begin ", 0) == 0 || line.rfind("end ", 0) == 0)
            events.push_back(line);
    }
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].rfind("begin ", 0), 0u);
    EXPECT_EQ(events[1].rfind("end ", 0), 0u);
    EXPECT_EQ(events[2].rfind("begin ", 0), 0u);
    EXPECT_EQ(events[3].rfind("end ", 0), 0u);
    // Which file arrives first is not fixed, so both begin lines are searched together.
    std::string received = events[0] + events[2];
    EXPECT_NE(received.find("items=" + a + " "), std::string::npos) << received;
    EXPECT_NE(received.find("items=" + b + " "), std::string::npos) << received;
    EXPECT_NE(events[0].find("kind=3 count=1"), std::string::npos);
    EXPECT_NE(events[0].find("target=/dec tobox=0"), std::string::npos);
    EXPECT_EQ(instancetest::LinesStartingWith(log_, "handover rc=0").size(), 2u);
}

}  // namespace
