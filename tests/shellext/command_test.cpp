/*
 * Runs the built orvomenu command as a child process and checks what it prints, the exit code it
 * returns, and the requests that reach a test receiver. The fixture creates a plain file, a .p7m
 * file and a folder in a temporary folder. It points the configuration folders, PATH and the
 * session bus address at paths that do not exist, so the command finds no configuration, dialog
 * program or bus unless a test supplies one. Exit codes seen here: 0 for success, 1 when nothing
 * receives the request, 2 for usage errors and items not offered, 3 for a selection that is too
 * large.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/instance/instance_test_support.h"
#include "tests/shellext/test_receiver.h"
#include "tests/support/peers.h"
#include "tests/support/temp_dir.h"

namespace {

using instancetest::ScopedEnv;
using namespace std::chrono_literals;

// The orvomenu command as Dolphin and Thunar run it.
class CommandTest : public testing::Test {
  protected:
    CommandTest() {
        testsupport::WriteFile(dir_ / "plain.txt", "x");
        testsupport::WriteFile(dir_ / "a.p7m", "x");
        std::filesystem::create_directories(dir_ / "folder");
    }
    std::string P(const std::string& name) const { return (dir_ / name).string(); }
    testsupport::CommandResult Run(std::vector<std::string> args) {
        // Only the command path is prepended; every argument reaches the command exactly as given.
        args.insert(args.begin(), ORVOMENU_COMMAND_PATH);
        return testsupport::RunCommand(args);
    }

    // Declared before the ScopedEnv members because their initializers use dir_, and members are
    // initialized in declaration order.
    testsupport::TempDir dir_;
    ScopedEnv dirs_{"XDG_CONFIG_DIRS", (dir_ / "no-config").string()};
    // No desktop dialog program is found unless a test provides one, and no notification
    // server answers.
    ScopedEnv path_{"PATH", (dir_ / "no-programs").string()};
    ScopedEnv bus_{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_ / "no-bus").string()};
};

TEST_F(CommandTest, ListsTheMenuOfTheSelection) {
    // Each row is id, name and label separated by tabs, with children indented by two spaces; a
    // submenu's id follows those of its two children, so 2 and 5 come after 0–1 and 3–4.
    auto encrypt = Run({"--list", "--", P("folder")});
    EXPECT_EQ(encrypt.exitCode, 0);
    EXPECT_EQ(encrypt.output,
              "2\tsubmenu\t加密到当前位置\n"
              "  0\tencrypt-self-here\t只允许自己解密\n"
              "  1\tencrypt-shared-here\t可允许多人解密\n"
              "5\tsubmenu\t加密到加密箱\n"
              "  3\tencrypt-self-box\t只允许自己解密\n"
              "  4\tencrypt-shared-box\t可允许多人解密\n"
              "6\tsettings\t加解密设置\n");
    // The "--" separator is optional: this call omits it and is still accepted.
    auto decrypt = Run({"--list", P("a.p7m")});
    EXPECT_EQ(decrypt.output,
              "0\tdecrypt-here\t解密到当前位置\n"
              "1\tdecrypt-box\t解密到解密箱\n"
              "2\tsettings\t加解密设置\n");
}

TEST_F(CommandTest, ActionSendsTheRequest) {
    shelltest::TestReceiver receiver;
    ASSERT_TRUE(receiver.ready());
    auto result = Run({"encrypt-shared-box", "--", P("plain.txt"), P("folder")});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    auto requests = receiver.Take();
    ASSERT_EQ(requests.size(), 1u);
    // Kind 2 and ToBox 1 are the values the menu handler tests expect for the shared-box item.
    EXPECT_EQ(requests[0]->Kind, 2);
    EXPECT_EQ(requests[0]->ToBox, 1);
    EXPECT_EQ(requests[0]->ItemCount(), 2);
    // Items keep the order given on the command line, so index 1 is the folder.
    EXPECT_EQ(requests[0]->ItemText(1), P("folder"));
    // With two items the target is "/" plus the first item's name plus ".zip.P7M".
    EXPECT_EQ(requests[0]->TargetText(), "/plain.txt.zip.P7M");

    EXPECT_EQ(Run({"settings"}).exitCode, 0);
    requests = receiver.Take();
    ASSERT_EQ(requests.size(), 1u);
    // The settings action takes no files and arrives as Kind 4.
    EXPECT_EQ(requests[0]->Kind, 4);
}

TEST_F(CommandTest, NothingRunningIsReported) {
    // No TestReceiver is created here, so nothing takes the request and the command exits with 1.
    EXPECT_EQ(Run({"decrypt-here", P("a.p7m")}).exitCode, 1);
}

TEST_F(CommandTest, UsageErrors) {
    // Exit 2 for no arguments at all, for an unknown action name and for an action given no file.
    EXPECT_EQ(Run({}).exitCode, 2);
    EXPECT_EQ(Run({"encrypt-everything", P("plain.txt")}).exitCode, 2);
    EXPECT_EQ(Run({"encrypt-self-here"}).exitCode, 2);
}

TEST_F(CommandTest, SelectionTooLargeIsRefused) {
    shelltest::TestReceiver receiver;
    std::vector<std::string> args = {"encrypt-self-here", "--"};
    // Repeating the same path is enough: 257 entries exceed the 256 limit even though they name
    // one file.
    for (int i = 0; i < 257; ++i)
        args.push_back(P("plain.txt"));
    auto result = Run(args);
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_NE(result.output.find("所选项目超过256个"), std::string::npos) << result.output;
    // The receiver exists but must get nothing, since the selection is refused before anything is
    // sent.
    EXPECT_EQ(receiver.Count(), 0u);
}

// The user sees messages in a desktop dialog; the dialog program is replaced by a script that
// records how it was called, as a user would see it.
TEST_F(CommandTest, ItemNotOfferedForTheSelectionIsExplainedInADialog) {
    auto bin = dir_ / "bin";
    auto calls = dir_ / "zenity-calls.txt";
    auto zenity = testsupport::WriteFile(
        bin / "zenity",
        "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + calls.string() + "'\n");
    chmod(zenity.c_str(), 0700);
    ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");
    ScopedEnv desktop("XDG_CURRENT_DESKTOP", "GNOME");
    auto result = Run({"decrypt-here", P("plain.txt")});
    // Decrypting a plain file is not offered for that selection, so the command exits with 2,
    // shows the warning dialog and also prints the same text.
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(testsupport::ReadFile(calls),
              "--warning\n--title=请注意\n--text=所选项目不支持此命令\n");
    EXPECT_NE(result.output.find("所选项目不支持此命令"), std::string::npos);
}

}  // namespace
