/*
 * Installs the shellext component once per suite with cmake --install into a temporary prefix,
 * then checks the staged tree and how the staged programs behave. Suite-wide statics hold the
 * staging folder, the install log and whether the install succeeded. SetUp fails each test with
 * the log when the install failed, so one broken install shows up in every test instead of in
 * suite setup. Tests read configuration, desktop, MIME and menu-definition files, load the
 * Nautilus module, inspect library dependencies with readelf, and run the staged command. One
 * plain test checks how InstallConfigDirs derives configuration folders from a program folder.
 */
#include <gmodule.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "platform/conf_file.h"
#include "shellext/orvomenu.h"
#include "tests/instance/instance_test_support.h"
#include "tests/support/peers.h"
#include "tests/support/temp_dir.h"

namespace {

using instancetest::ScopedEnv;

// Installs the extension's component into a staging prefix and checks the staged tree.
class InstallTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Heap objects created once per suite and released in TearDownTestSuite; every test shares
        // this one staged install.
        stage_ = new testsupport::TempDir();
        auto result = testsupport::RunCommand({ORVO_CMAKE_COMMAND, "--install", ORVO_BUILD_DIR,
                                               "--prefix", Prefix(), "--component", "shellext"});
        installLog_ = new std::string(result.output);
        // Only the outcome is recorded here; SetUp turns a failed install into a failure of each
        // test, with the log attached.
        installed_ = result.exitCode == 0;
    }
    static void TearDownTestSuite() {
        delete stage_;
        delete installLog_;
    }
    // The prefix is a "usr-local" folder inside the stage, so every staged path lies below it.
    static std::string Prefix() { return (stage_->path() / "usr-local").string(); }
    static std::filesystem::path Staged(const std::string& relative) {
        return stage_->path() / "usr-local" / relative;
    }
    void SetUp() override { ASSERT_TRUE(installed_) << *installLog_; }

    // Relative library folder as GNUInstallDirs chose it for this build.
    static std::filesystem::path FindStaged(const std::string& fileName) {
        // Walks the whole stage, not just the prefix, and returns the first entry with that file
        // name, or an empty path when none matches.
        for (auto& entry : std::filesystem::recursive_directory_iterator(stage_->path())) {
            if (entry.path().filename() == fileName)
                return entry.path();
        }
        return {};
    }

    static inline testsupport::TempDir* stage_ = nullptr;
    static inline std::string* installLog_ = nullptr;
    static inline bool installed_ = false;
};

// Collects the text after "key=" on every line that starts with it; with key "Exec", the line
// "Exec=/p/bin/orvo %f" gives "/p/bin/orvo %f", and a line starting "ExecX=" does not match
// because "=" is part of the prefix.
std::vector<std::string> ExecLines(const std::filesystem::path& file, const std::string& key) {
    std::vector<std::string> lines;
    for (auto& line : instancetest::ReadLines(file)) {
        if (line.rfind(key + "=", 0) == 0)
            lines.push_back(line.substr(key.size() + 1));
    }
    return lines;
}

TEST_F(InstallTest, ProgramConfigurationNamesTheInstalledProgram) {
    auto conf = Staged("etc/xdg/ZUDEDUZI/DudaZoreRuruduz.conf");
    ASSERT_TRUE(std::filesystem::is_regular_file(conf));
    // The user configuration folder points at a place with no configuration and the system folders
    // at the staged etc/xdg, so ReadExeName can only learn the program from the staged file.
    ScopedEnv home("XDG_CONFIG_HOME", (stage_->path() / "empty-home").string());
    ScopedEnv dirs("XDG_CONFIG_DIRS", Staged("etc/xdg").string());
    EXPECT_EQ(platform::ReadExeName(), Prefix() + "/bin/orvo");
}

TEST_F(InstallTest, CommandLibraryAndNautilusModuleAreInstalledAndUsable) {
    auto command = Staged("bin/orvomenu");
    ASSERT_TRUE(std::filesystem::is_regular_file(command));
    // ORVO_PLUGIN_DIR and ORVO_NAUTILUS_MODULE_DIR are relative to the prefix, so Staged places
    // them under it.
    EXPECT_TRUE(std::filesystem::is_regular_file(Staged(ORVO_PLUGIN_DIR "/liborvomenu.so")));
    // The module keeps Nautilus's layout below the prefix: with the prefix /usr it is in
    // Nautilus's own folder. The install says where it went and what Nautilus reads.
    auto module = Staged(ORVO_NAUTILUS_MODULE_DIR "/libnautilus-orvo.so");
    ASSERT_TRUE(std::filesystem::is_regular_file(module)) << *installLog_;
    // The install log must name the staged module path and carry the note about where Nautilus
    // looks for modules.
    EXPECT_NE(installLog_->find("Nautilus module: " + module.string()), std::string::npos)
        << *installLog_;
    EXPECT_NE(installLog_->find("Nautilus reads extension modules only from its own folder"),
              std::string::npos)
        << *installLog_;

    // The staged command runs by itself.
    testsupport::WriteFile(stage_->path() / "work" / "x.p7m", "x");
    auto listed = testsupport::RunCommand(
        {command.string(), "--list", (stage_->path() / "work" / "x.p7m").string()});
    EXPECT_EQ(listed.exitCode, 0) << listed.output;
    // The listing of a .p7m file must include the decrypt-to-box item label.
    EXPECT_NE(listed.output.find("解密到解密箱"), std::string::npos) << listed.output;

    // The staged module loads and offers the three entry points, and nothing else.
    GModule* loaded = g_module_open(
        module.c_str(), static_cast<GModuleFlags>(G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL));
    ASSERT_NE(loaded, nullptr) << g_module_error();
    gpointer symbol = nullptr;
    for (const char* name :
         {"nautilus_module_initialize", "nautilus_module_shutdown", "nautilus_module_list_types"}) {
        EXPECT_TRUE(g_module_symbol(loaded, name, &symbol)) << name;
    }
    // orvomenu_create must not be exported from the module, so only the three entry points above
    // are visible.
    EXPECT_FALSE(g_module_symbol(loaded, "orvomenu_create", &symbol));
    g_module_close(loaded);
}

// The staged command finds the program of its own install through <prefix>/etc/xdg, with no
// configuration folder of the environment naming it, and starts it.
TEST_F(InstallTest, StagedCommandStartsTheProgramOfItsOwnPrefix) {
    auto program = Staged("bin/orvo");
    std::filesystem::copy_file(instancetest::StandinPath(), program,
                               std::filesystem::copy_options::overwrite_existing);
    testsupport::TempDir work;
    auto log = work / "standin.log";
    ScopedEnv home("XDG_CONFIG_HOME", (work / "home").string());
    // Neither configuration folder holds a configuration, so the program can only be found through
    // the staged prefix's etc/xdg.
    ScopedEnv dirs("XDG_CONFIG_DIRS", (work / "none").string());
    ScopedEnv logEnv("ORVO_STANDIN_LOG", log.string());
    ScopedEnv timeout("ORVO_STANDIN_TIMEOUT", "15000");
    testsupport::WriteFile(work / "report.doc", "x");
    auto result = testsupport::RunCommand(
        {Staged("bin/orvomenu").string(), "encrypt-self-here", (work / "report.doc").string()});
    // The copy is removed right after the run, before any assertion can end the test early, so
    // later tests see the staged tree unchanged.
    std::filesystem::remove(program);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    auto starts = instancetest::LinesStartingWith(log, "start ");
    // Exactly one start must be logged, and its arguments must include "|/FROMSHELL".
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_NE(starts[0].find(" args=|/FROMSHELL"), std::string::npos) << starts[0];
    // Waits up to five seconds for the started program to log a line beginning with "begin ", then
    // stops the process whose id the log records.
    EXPECT_TRUE(instancetest::WaitForLines(log, "begin ", 1, std::chrono::seconds(5)));
    instancetest::StopProcess(instancetest::MainPidFromLog(log));
}

// Thunar reads one uca.xml per user; the staged command adds the menu to it, keeping the user's
// other actions, and replaces its own entries when run again.
TEST_F(InstallTest, ThunarActionsAreAddedToTheUsersFile) {
    // Skips the test when python3 is missing; the user's file is checked with a real XML parser.
    ORVO_REQUIRE_PROGRAM(python, "python3");
    testsupport::TempDir work;
    ScopedEnv home("XDG_CONFIG_HOME", (work / "home").string());
    ScopedEnv dirs("XDG_CONFIG_DIRS", (work / "sys").string());
    // The existing action lives only under XDG_CONFIG_DIRS; the expected output shows it copied
    // into the user's file ahead of the seven orvo actions.
    testsupport::WriteFile(work / "sys" / "Thunar" / "uca.xml",
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n<action>\n"
                           "\t<name>Open Terminal Here</name>\n"
                           "\t<unique-id>1-1</unique-id>\n\t<command>x %f</command>\n"
                           "</action>\n</actions>\n");
    auto userFile = work / "home" / "Thunar" / "uca.xml";
    // The second run must produce the same file, so running the command again replaces its own
    // entries instead of adding more.
    for (int run = 0; run < 2; ++run) {
        auto result =
            testsupport::RunCommand({Staged("bin/orvomenu").string(), "--add-thunar-actions"});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(result.output, userFile.string() + "\n");
        auto parsed = testsupport::RunCommand(
            {python, "-c",
             "import sys, xml.dom.minidom as m\n"
             "d = m.parse(sys.argv[1])\n"
             "for a in d.getElementsByTagName('action'):\n"
             "    print(a.getElementsByTagName('unique-id')[0].firstChild.data, "
             "a.getElementsByTagName('command')[0].firstChild.data)\n",
             userFile.string()});
        ASSERT_EQ(parsed.exitCode, 0) << parsed.output;
        const std::string prefix = Prefix();
        EXPECT_EQ(parsed.output,
                  "1-1 x %f\n"
                  "orvo-encrypt-self-here " +
                      prefix +
                      "/bin/orvomenu encrypt-self-here -- %F\n"
                      "orvo-encrypt-shared-here " +
                      prefix +
                      "/bin/orvomenu encrypt-shared-here -- %F\n"
                      "orvo-encrypt-self-box " +
                      prefix +
                      "/bin/orvomenu encrypt-self-box -- %F\n"
                      "orvo-encrypt-shared-box " +
                      prefix +
                      "/bin/orvomenu encrypt-shared-box -- %F\n"
                      "orvo-decrypt-here " +
                      prefix +
                      "/bin/orvomenu decrypt-here -- %F\n"
                      "orvo-decrypt-box " +
                      prefix +
                      "/bin/orvomenu decrypt-box -- %F\n"
                      "orvo-settings " +
                      prefix + "/bin/orvomenu settings\n")
            << "run " << run;
    }
    // A file that is not a Thunar action list is left alone.
    testsupport::WriteFile(userFile, "garbage");
    auto refused =
        testsupport::RunCommand({Staged("bin/orvomenu").string(), "--add-thunar-actions"});
    // A user file that does not parse as an action list makes the command exit with 1 and leaves
    // the file byte for byte as it was.
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(testsupport::ReadFile(userFile), "garbage");
}

// A program folder and the configuration folders InstallConfigDirs should give for it.
struct InstallDirsCase {
    const char* programFolder;
    std::vector<std::string> expected;
};

TEST(InstallConfigDirs, FollowThePrefixOfTheProgramFolder) {
    // A folder ending in bin, with or without a trailing slash, gives prefix/etc/xdg; when the
    // prefix itself ends in /usr, the etc/xdg beside that /usr is added, e.g. /tmp/root/usr/bin/
    // gives /tmp/root/usr/etc/xdg and /tmp/root/etc/xdg. A folder not ending in bin, or a relative
    // one, gives nothing.
    const InstallDirsCase cases[] = {
        {"/usr/bin/", {"/usr/etc/xdg", "/etc/xdg"}},
        {"/usr/local/bin", {"/usr/local/etc/xdg"}},
        {"/tmp/root/usr/bin/", {"/tmp/root/usr/etc/xdg", "/tmp/root/etc/xdg"}},
        {"/opt/orvo/bin/", {"/opt/orvo/etc/xdg"}},
        {"/home/me/src/build/release/shellext/", {}},
        {"bin/", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::InstallConfigDirs(c.programFolder), c.expected) << c.programFolder;
}

TEST_F(InstallTest, DesktopEntryOpensEncryptedFilesWithTheProgram) {
    auto desktop = Staged("share/applications/orvo.desktop");
    ASSERT_TRUE(std::filesystem::is_regular_file(desktop));
    // Each key must occur exactly once; the Exec line runs the staged program with the file
    // argument.
    EXPECT_EQ(ExecLines(desktop, "Exec"), std::vector<std::string>{Prefix() + "/bin/orvo %f"});
    EXPECT_EQ(ExecLines(desktop, "MimeType"), std::vector<std::string>{"application/pkcs7-mime;"});
    EXPECT_EQ(ExecLines(desktop, "Type"), std::vector<std::string>{"Application"});

    auto mime = testsupport::ReadFile(Staged("share/mime/packages/orvo.xml"));
    // The MIME package must define application/pkcs7-mime and tie the *.p7m pattern to it.
    EXPECT_NE(mime.find("<mime-type type=\"application/pkcs7-mime\">"), std::string::npos);
    EXPECT_NE(mime.find("<glob pattern=\"*.p7m\"/>"), std::string::npos);
}

// Every command a file-manager menu definition runs is a valid orvomenu call.
void ExpectOrvomenuCommand(const std::string& command, const std::string& prefix) {
    // Accepts "<prefix>/bin/orvomenu <action>", optionally followed by " -- %F"; the action must
    // map to a value of at least 1, and the " -- %F" tail must be present exactly when the action
    // is not settings.
    std::regex form("^" + prefix + "/bin/orvomenu ([a-z-]+)( -- %F)?$");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(command, match, form)) << command;
    EXPECT_GE(orvomenu_action_from_name(match[1].str().c_str()), 1) << command;
    EXPECT_EQ(match[2].matched, match[1].str() != "settings") << command;
}

TEST_F(InstallTest, DolphinServiceMenusCallTheCommand) {
    std::vector<std::string> commands;
    int files = 0;
    // Every service-menu file must carry the owner execute bit, declare Type=Service and run only
    // valid orvomenu commands.
    for (auto& entry : std::filesystem::directory_iterator(Staged("share/kio/servicemenus"))) {
        ++files;
        struct stat st {};
        ASSERT_EQ(stat(entry.path().c_str(), &st), 0);
        EXPECT_NE(st.st_mode & S_IXUSR, 0u) << entry.path();
        EXPECT_EQ(ExecLines(entry.path(), "Type"), std::vector<std::string>{"Service"});
        for (auto& exec : ExecLines(entry.path(), "Exec")) {
            ExpectOrvomenuCommand(exec, Prefix());
            commands.push_back(exec);
        }
        auto mime = ExecLines(entry.path(), "MimeType");
        ASSERT_EQ(mime.size(), 1u);
        // Only the decrypt menu is limited to the encrypted-file MIME type; the others apply to
        // all files.
        bool decrypt = entry.path().filename() == "orvo-decrypt.desktop";
        EXPECT_EQ(mime[0], decrypt ? "application/pkcs7-mime;" : "all/all;") << entry.path();
    }
    // Four files holding seven commands in total.
    EXPECT_EQ(files, 4);
    EXPECT_EQ(commands.size(), 7u);  // every item of both menus, settings once
}

TEST_F(InstallTest, ThunarActionsCallTheCommandAndAreWellFormed) {
    auto uca = Staged("share/orvo/thunar/uca.xml");
    ASSERT_TRUE(std::filesystem::is_regular_file(uca));
    std::string text = testsupport::ReadFile(uca);
    std::regex command("<command>([^<]*)</command>");
    int count = 0;
    // Counts every <command> element with a regex, then has python3 parse both XML files; a parse
    // error makes python exit non-zero.
    for (std::sregex_iterator it(text.begin(), text.end(), command), end; it != end; ++it) {
        ExpectOrvomenuCommand((*it)[1].str(), Prefix());
        ++count;
    }
    EXPECT_EQ(count, 7);
    ORVO_REQUIRE_PROGRAM(python, "python3");
    auto parsed =
        testsupport::RunCommand({python, "-c",
                                 "import sys, xml.dom.minidom as m\n"
                                 "for f in sys.argv[1:]: m.parse(f)\n",
                                 uca.string(), Staged("share/mime/packages/orvo.xml").string()});
    EXPECT_EQ(parsed.exitCode, 0) << parsed.output;
}

}  // namespace

namespace {

// The extension pieces link no toolkit and no other deliverable of the project.
TEST_F(InstallTest, ExtensionLinksNoToolkitAndNoOtherDeliverable) {
    ORVO_REQUIRE_PROGRAM(readelf, "readelf");
    // Returns the library names from the NEEDED entries in readelf -d output.
    auto needed = [&](const std::filesystem::path& file) {
        auto result = testsupport::RunCommand({readelf, "-d", file.string()});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        std::vector<std::string> names;
        std::regex entry(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
        for (std::sregex_iterator it(result.output.begin(), result.output.end(), entry), end;
             it != end; ++it) {
            names.push_back((*it)[1].str());
        }
        return names;
    };
    // The command binary must not depend on any library whose name contains "orvomenu".
    for (const auto& name : needed(Staged("bin/orvomenu")))
        EXPECT_EQ(name.find("orvomenu"), std::string::npos) << name;
    // The library may depend only on the C and C++ runtime libraries and the sanitizer runtimes.
    for (const auto& name : needed(FindStaged("liborvomenu.so")))
        EXPECT_TRUE(
            std::regex_match(name, std::regex(R"(lib(c|m|stdc\+\+|gcc_s|asan|ubsan|tsan)\.so.*)")))
            << name;
    auto module = needed(FindStaged("libnautilus-orvo.so"));
    // The module must have at least one dependency, none naming GTK or Qt; each must be the
    // Nautilus extension library, a GLib-family library or a runtime library.
    EXPECT_FALSE(module.empty());
    for (const auto& name : module) {
        EXPECT_EQ(name.find("gtk"), std::string::npos) << name;
        EXPECT_EQ(name.find("Qt"), std::string::npos) << name;
        EXPECT_TRUE(
            name.rfind("libnautilus-extension", 0) == 0 ||
            std::regex_match(
                name,
                std::regex(
                    R"(lib(c|m|stdc\+\+|gcc_s|asan|ubsan|tsan|glib-2\.0|gobject-2\.0|gio-2\.0|gmodule-2\.0)\.so.*)")))
            << name;
    }
}

}  // namespace
