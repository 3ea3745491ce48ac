// Every way a menu item can fail to reach the program ends in a desktop notification: the
// orvomenu command (Dolphin, Thunar, and the Nautilus module through it) and the Nautilus module
// itself, each talking to a notification server on a private session bus.
#include <gtest/gtest.h>

#include <optional>

#include "shellext/shell_sender.h"
#include "tests/instance/instance_test_support.h"
#include "tests/shellext/notification_server.h"
#include "tests/support/peers.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using instancetest::ScopedEnv;

struct FailureCase {
    const char* name;
    std::optional<std::string> program;  // ExeName of the program configuration; none: no file
    std::string expectedBody;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandNotificationTest : public testing::TestWithParam<FailureCase> {
  protected:
    CommandNotificationTest() { testsupport::WriteFile(dir_ / "report.doc", "x"); }

    testsupport::TempDir dir_;
    shelltest::NotificationServer server_;
    ScopedEnv bus_{"DBUS_SESSION_BUS_ADDRESS", server_.address()};
    ScopedEnv home_{"XDG_CONFIG_HOME", (dir_ / "home").string()};
    ScopedEnv dirs_{"XDG_CONFIG_DIRS", (dir_ / "no-config").string()};
    // No dialog program: the notification is the only way to the user.
    ScopedEnv path_{"PATH", (dir_ / "no-programs").string()};
};

TEST_P(CommandNotificationTest, FailureReachesTheUser) {
    ASSERT_TRUE(server_.ready());
    if (GetParam().program)
        instancetest::WriteProgramConf(*GetParam().program);
    auto result = testsupport::RunCommand(
        {ORVOMENU_COMMAND_PATH, "encrypt-self-here", "--", (dir_ / "report.doc").string()});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    ASSERT_TRUE(server_.WaitFor(1, 5s)) << result.output;
    auto notes = server_.notes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].appName, "Direredo");
    EXPECT_EQ(notes[0].summary, "请注意");
    EXPECT_EQ(notes[0].body, GetParam().expectedBody);
    EXPECT_NE(result.output.find(GetParam().expectedBody), std::string::npos) << result.output;
}

INSTANTIATE_TEST_SUITE_P(
    OrvoMenu, CommandNotificationTest,
    testing::Values(
        FailureCase{"ProgramNotInstalled", std::nullopt, shellext::kNotInstalledText},
        FailureCase{"ProgramCannotBeStarted", "/nonexistent/orvo",
                    "打开进程失败,请检查是否有权限打开ORVO进程，如果是VISTA操作系统，请关闭UAC,"
                    "错误码为 2"},
        // Starts and ends at once: the program never answers (after the three tries of 1 s).
        FailureCase{"ProgramDoesNotAnswer", "/bin/true", shellext::kNoAnswerText}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
