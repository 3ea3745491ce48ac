/*
 * Checks how platform::ReadConfValue reads one key from a config file, and how ConfigSearchDirs
 * and ReadExeName decide which config folder wins. Each parameterized case writes a temp file and
 * compares the lookup with an expected optional, where std::nullopt means the key was not found.
 * The other tests point XDG_CONFIG_HOME and XDG_CONFIG_DIRS at temp folders through ScopedEnv.
 * ScopedEnv restores both variables when the test ends, so one test's settings do not reach the
 * next.
 */
#include "platform/conf_file.h"

#include <gtest/gtest.h>

#include "tests/instance/instance_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

using instancetest::ScopedEnv;

// One table row holds a case name (used as the gtest suffix), the file text, the key to look up,
// and the expected result, which is nullopt when the key must not be found.
struct ConfCase {
    const char* name;
    const char* content;
    const char* key;
    std::optional<std::string> expected;
};

// Lets gtest print a failing case by its name instead of dumping the struct's raw bytes.
void PrintTo(const ConfCase& c, std::ostream* os) {
    *os << c.name;
}

class ConfValueTest : public testing::TestWithParam<ConfCase> {};

TEST_P(ConfValueTest, ReadsTheValue) {
    testsupport::TempDir dir;
    auto file = testsupport::WriteFile(dir / "x.conf", GetParam().content);
    EXPECT_EQ(platform::ReadConfValue(file.string(), GetParam().key), GetParam().expected);
}

// The final lambda turns each case's name into its test name, so names must be unique and contain
// only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    InstanceConf, ConfValueTest,
    testing::Values(ConfCase{"Plain", "ExeName=/usr/bin/orvo\n", "ExeName", "/usr/bin/orvo"},
                    ConfCase{"Spaces", "  ExeName =  /opt/my orvo/orvo  \r\n", "ExeName",
                             "/opt/my orvo/orvo"},
                    ConfCase{"Quoted", "ExeName=\"/opt/a b/orvo\"\n", "ExeName", "/opt/a b/orvo"},
                    ConfCase{"SectionAndComments", "# c\n; c\n[ZUDEDUZI]\nOther=1\nExeName=/x\n",
                             "ExeName", "/x"},
                    ConfCase{"CommentedOut", "#ExeName=/x\n", "ExeName", std::nullopt},
                    ConfCase{"KeyIsCaseSensitive", "exename=/x\n", "ExeName", std::nullopt},
                    ConfCase{"FirstWins", "ExeName=/a\nExeName=/b\n", "ExeName", "/a"},
                    ConfCase{"EmptyValue", "ExeName=\n", "ExeName", ""},
                    ConfCase{"NoNewlineAtEnd", "ExeName=/z", "ExeName", "/z"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file that cannot be opened yields nullopt rather than an error.
TEST(InstanceConf, MissingFileHasNoValue) {
    EXPECT_EQ(platform::ReadConfValue("/nonexistent/x.conf", "ExeName"), std::nullopt);
}

TEST(InstanceConf, UserFolderComesBeforeSystemFoldersInTheirOrder) {
    testsupport::TempDir dir;
    ScopedEnv home("XDG_CONFIG_HOME", (dir / "home").string());
    // The relative entry between the two absolute ones is dropped, which leaves three folders: the
    // user folder, then sys1 and sys2 in the order listed.
    ScopedEnv dirs("XDG_CONFIG_DIRS",
                   (dir / "sys1").string() + ":relative/ignored:" + (dir / "sys2").string());
    auto searched = platform::ConfigSearchDirs();
    ASSERT_EQ(searched.size(), 3u);
    EXPECT_EQ(searched[0], (dir / "home").string());
    EXPECT_EQ(searched[1], (dir / "sys1").string());
    EXPECT_EQ(searched[2], (dir / "sys2").string());

    // Files are written lowest priority first, and each newer file in a higher folder must take
    // over, so the search stops at the first folder that has the file.
    testsupport::WriteFile(dir / "sys2" / "ZUDEDUZI" / "DudaZoreRuruduz.conf", "ExeName=/sys2\n");
    EXPECT_EQ(platform::ReadExeName(), "/sys2");
    testsupport::WriteFile(dir / "sys1" / "ZUDEDUZI" / "DudaZoreRuruduz.conf", "ExeName=/sys1\n");
    EXPECT_EQ(platform::ReadExeName(), "/sys1");
    testsupport::WriteFile(dir / "home" / "ZUDEDUZI" / "DudaZoreRuruduz.conf", "ExeName=/home\n");
    EXPECT_EQ(platform::ReadExeName(), "/home");
}

TEST(InstanceConf, SystemFolderDefaultsToEtcXdg) {
    testsupport::TempDir dir;
    ScopedEnv home("XDG_CONFIG_HOME", dir.str());
    // With XDG_CONFIG_DIRS unset, the list holds the home folder followed by /etc/xdg.
    ScopedEnv dirs("XDG_CONFIG_DIRS", std::nullopt);
    auto searched = platform::ConfigSearchDirs();
    ASSERT_EQ(searched.size(), 2u);
    EXPECT_EQ(searched[1], "/etc/xdg");
}

TEST(InstanceConf, UnusableExeNameCountsAsNotInstalled) {
    testsupport::TempDir dir;
    ScopedEnv home("XDG_CONFIG_HOME", dir.str());
    // Points the system folder at a path that does not exist, so only the file under dir can be
    // found.
    ScopedEnv dirs("XDG_CONFIG_DIRS", (dir / "none").string());
    auto file = dir / "ZUDEDUZI" / "DudaZoreRuruduz.conf";
    EXPECT_EQ(platform::ReadExeName(), std::nullopt);  // no file at all
    testsupport::WriteFile(file, "ExeName=\n");
    EXPECT_EQ(platform::ReadExeName(), std::nullopt);
    testsupport::WriteFile(file, "ExeName=/" + std::string(259, 'a') + "\n");
    EXPECT_EQ(platform::ReadExeName(), std::nullopt);  // 260 bytes do not fit
    // Boundary case: "/" plus 258 characters is 259 bytes, the longest value ReadExeName accepts.
    testsupport::WriteFile(file, "ExeName=/" + std::string(258, 'a') + "\n");
    EXPECT_EQ(platform::ReadExeName(), "/" + std::string(258, 'a'));
}

}  // namespace
