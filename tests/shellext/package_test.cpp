// The Debian package as a user gets it: unpacked into a throw-away root, every file in its
// place, the Nautilus module loaded from Nautilus's own folder as Nautilus loads it, the
// programs working from the unpacked tree and the metadata valid.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "tests/instance/instance_test_support.h"
#include "tests/shellext/nautilus_harness.h"
#include "tests/shellext/notification_server.h"
#include "tests/shellext/test_receiver.h"
#include "tests/support/peers.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using instancetest::ScopedEnv;
using testsupport::RunCommand;

// Removes only trailing newlines and spaces, so pkg-config's one-line answer becomes a bare path
// that can be compared and joined. Leading whitespace and tabs are kept. Empty output stays empty,
// and EveryFileIsWhereItsReaderLooks asserts against that before using it.
std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// True only for a regular file that has the others-execute bit, the bit that lets any user run an
// installed program. stat follows symlinks. A missing path makes stat fail, and a directory fails
// S_ISREG, so both give false.
bool IsExecutableFile(const fs::path& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXOTH);
}

// The package is unpacked once per suite into one temporary root that every test shares. Each test
// gets its own work directory and an environment with the lookup variables cleared or pointed into
// that directory, so only the unpacked tree can lead one piece to another.
class PackageTest : public testing::Test {
  protected:
    // The unpack result is only recorded here. SetUp turns a failure into a failure of each test
    // that carries dpkg-deb's output. The extension directory comes from the host's pkg-config,
    // which gives the absolute path Nautilus reads modules from.
    static void SetUpTestSuite() {
        root_ = new testsupport::TempDir();
        auto unpacked = RunCommand({"dpkg-deb", "-x", ORVO_DEB_PATH, root_->str()});
        unpackLog_ = new std::string(unpacked.output);
        unpacked_ = unpacked.exitCode == 0;
        extensionDir_ = new std::string(
            Trimmed(RunCommand({"pkg-config", "--variable=extensiondir", "libnautilus-extension-4"})
                        .output));
    }
    // g_clear_object unrefs the cached provider only if one was loaded and then nulls the pointer.
    // The unpacked root is removed after that, when its TempDir is deleted.
    static void TearDownTestSuite() {
        g_clear_object(&provider_);
        delete root_;
        delete unpackLog_;
        delete extensionDir_;
    }
    // Every test stops here when the unpack failed, so none of them probes an empty or partial
    // tree.
    void SetUp() override { ASSERT_TRUE(unpacked_) << ORVO_DEB_PATH << ": " << *unpackLog_; }

    // Drops the leading slash so that operator/ appends the install path under the root instead of
    // replacing it: "/usr/bin/orvo" becomes <root>/usr/bin/orvo. The argument must be non-empty,
    // because substr(1) on an empty string throws std::out_of_range.
    static fs::path Root(const std::string& absolute) { return root_->path() / absolute.substr(1); }
    static std::string ExtensionDir() { return *extensionDir_; }
    static fs::path ModulePath() { return Root(ExtensionDir()) / "libnautilus-orvo.so"; }
    // Loads the module on first use and caches it for the rest of the suite, so later tests reuse
    // the same GObject. EXPECT_NE is used because an ASSERT cannot sit in a function returning a
    // value, so callers assert the result themselves. After a failed load provider_ stays null,
    // and the next call tries again.
    static GObject* Provider() {
        if (!provider_) {
            nautilustest::CountGLibProblems();
            std::string error;
            provider_ = nautilustest::LoadMenuProvider(ModulePath().string(), error);
            EXPECT_NE(provider_, nullptr) << error;
        }
        return provider_;
    }

    static inline testsupport::TempDir* root_ = nullptr;
    static inline std::string* unpackLog_ = nullptr;
    static inline std::string* extensionDir_ = nullptr;
    static inline bool unpacked_ = false;
    static inline GObject* provider_ = nullptr;
    // Declared before the ScopedEnv members so it exists when home_ and dirs_ build their paths
    // from it. Members are initialised in declaration order and destroyed in reverse, so the
    // variables are restored before the directory goes.
    testsupport::TempDir work_;
    // Nothing outside the unpacked tree tells the pieces where the others are.
    ScopedEnv command_{"ORVOMENU_COMMAND", std::nullopt};
    ScopedEnv kavem_{"ORVO_KAVEM_PATH", std::nullopt};
    ScopedEnv libraries_{"LD_LIBRARY_PATH", std::nullopt};
    // Both configuration variables point into the work directory, and nothing creates no-config
    // there, so no configuration from the host's own config directories is picked up.
    ScopedEnv home_{"XDG_CONFIG_HOME", (work_ / "config").string()};
    ScopedEnv dirs_{"XDG_CONFIG_DIRS", (work_ / "no-config").string()};
};

// dpkg-deb -f prints only the named fields as "Field: value" lines. The dependency checks match
// prefixes such as "libc6 (>=", which pins that a version bound exists but not its number.
TEST_F(PackageTest, ControlFieldsCarryTheProjectVersionAndComputedDependencies) {
    auto fields =
        RunCommand({"dpkg-deb", "-f", ORVO_DEB_PATH, "Package", "Version", "Depends", "Section"});
    ASSERT_EQ(fields.exitCode, 0) << fields.output;
    EXPECT_NE(fields.output.find("Package: orvo\n"), std::string::npos) << fields.output;
    EXPECT_NE(fields.output.find("Version: " ORVO_DEB_VERSION "\n"), std::string::npos)
        << fields.output;
    for (const char* dependency : {"libc6 (>=", "libssl3 (>=", "libqt6widgets6", "zlib1g"})
        EXPECT_NE(fields.output.find(dependency), std::string::npos) << fields.output;
}

TEST_F(PackageTest, EveryFileIsWhereItsReaderLooks) {
    for (const char* program : {"/usr/bin/orvo", "/usr/bin/orvo-cli", "/usr/bin/orvomenu"})
        EXPECT_TRUE(IsExecutableFile(Root(program))) << program;
    EXPECT_TRUE(fs::is_regular_file(Root("/usr/" ORVO_PLUGIN_DIR "/libkavem.so")));
    // Asserted first because ModulePath passes this value to Root, which throws on an empty
    // string.
    ASSERT_FALSE(ExtensionDir().empty());
    EXPECT_TRUE(fs::is_regular_file(ModulePath())) << ModulePath();
    // Compares the host's pkg-config answer with the directory fixed at build time. A build
    // configured for a Nautilus location other than the host's fails here.
    EXPECT_EQ(fs::path(ExtensionDir()),
              fs::path("/usr") / ORVO_NAUTILUS_MODULE_DIR);  // the dir the build chose
    for (const char* menu :
         {"orvo-encrypt-here", "orvo-encrypt-box", "orvo-decrypt", "orvo-settings"})
        EXPECT_TRUE(fs::is_regular_file(
            Root(std::string("/usr/share/kio/servicemenus/") + menu + ".desktop")))
            << menu;
    EXPECT_TRUE(fs::is_regular_file(Root("/usr/share/orvo/thunar/uca.xml")));
    EXPECT_TRUE(fs::is_regular_file(Root("/usr/share/applications/orvo.desktop")));
    EXPECT_TRUE(fs::is_regular_file(Root("/usr/share/mime/packages/orvo.xml")));
    EXPECT_TRUE(fs::is_regular_file(Root("/usr/share/icons/hicolor/64x64/apps/orvo.png")));
    EXPECT_TRUE(fs::is_regular_file(Root("/usr/share/icons/hicolor/32x32/apps/orvo.png")));
    EXPECT_TRUE(
        fs::is_regular_file(Root("/usr/share/metainfo/" ORVO_APPSTREAM_ID ".metainfo.xml")));
    for (const char* page : {"orvo", "orvo-cli", "orvomenu"})
        EXPECT_TRUE(fs::is_regular_file(Root(std::string("/usr/share/man/man1/") + page + ".1.gz")))
            << page;
    EXPECT_TRUE(fs::is_regular_file(Root("/usr/share/doc/orvo/copyright")));

    // Installed paths name /usr, never the build tree or another prefix.
    EXPECT_EQ(testsupport::ReadFile(Root("/etc/xdg/ZUDEDUZI/DudaZoreRuruduz.conf"))
                      .find("\nExeName=/usr/bin/orvo\n") != std::string::npos,
              true);
    auto desktop = testsupport::ReadFile(Root("/usr/share/applications/orvo.desktop"));
    EXPECT_NE(desktop.find("\nExec=/usr/bin/orvo %f\n"), std::string::npos) << desktop;
    EXPECT_NE(desktop.find("\nIcon=orvo\n"), std::string::npos) << desktop;
    auto decrypt = testsupport::ReadFile(Root("/usr/share/kio/servicemenus/orvo-decrypt.desktop"));
    EXPECT_NE(decrypt.find("Exec=/usr/bin/orvomenu decrypt-here -- %F"), std::string::npos);
    auto uca = testsupport::ReadFile(Root("/usr/share/orvo/thunar/uca.xml"));
    EXPECT_NE(uca.find("<command>/usr/bin/orvomenu settings</command>"), std::string::npos);
    // Scans every unpacked regular file except gzip man pages and PNG icons. The test fails for
    // any file that contains the build directory's path as text.
    for (const auto& entry : fs::recursive_directory_iterator(root_->path())) {
        if (!entry.is_regular_file() || entry.path().extension() == ".gz" ||
            entry.path().extension() == ".png")
            continue;
        EXPECT_EQ(testsupport::ReadFile(entry.path()).find(ORVO_BUILD_DIR), std::string::npos)
            << entry.path();
    }
}

TEST_F(PackageTest, NautilusModuleLoadsFromItsFolderAndOffersTheMenu) {
    ORVO_REQUIRE_PROGRAM(readelf, "readelf");
    // readelf -d lists the module's dynamic section. With no RUNPATH or RPATH entry, the module's
    // libraries resolve through the system loader alone, and the module must not name orvomenu
    // there either.
    auto dynamic = RunCommand({readelf, "-d", ModulePath().string()});
    EXPECT_EQ(dynamic.output.find("RUNPATH"), std::string::npos) << dynamic.output;
    EXPECT_EQ(dynamic.output.find("RPATH"), std::string::npos) << dynamic.output;
    EXPECT_EQ(dynamic.output.find("orvomenu"), std::string::npos) << dynamic.output;

    // Two selections, one of them ending in .P7M, so both the plain-file menu and the
    // encrypted-file menu are checked against the same loaded provider.
    testsupport::WriteFile(work_ / "report.doc", "x");
    testsupport::WriteFile(work_ / "REPORT.DOC.P7M", "x");
    GObject* provider = Provider();
    ASSERT_NE(provider, nullptr);
    nautilustest::MenuItems plain(provider, {(work_ / "report.doc").string()});
    // The plain-file menu has three top-level items, and only the first, asserted below, carries
    // two sub-items.
    ASSERT_EQ(plain.views().size(), 3u);
    EXPECT_EQ(plain.views()[0].label, "加密到当前位置");
    EXPECT_EQ(plain.views()[1].label, "加密到加密箱");
    EXPECT_EQ(plain.views()[2].label, "加解密设置");
    ASSERT_EQ(plain.views()[0].children.size(), 2u);
    EXPECT_EQ(plain.views()[0].children[0].label, "只允许自己解密");
    EXPECT_EQ(plain.views()[0].children[1].label, "可允许多人解密");

    nautilustest::MenuItems encrypted(provider, {(work_ / "REPORT.DOC.P7M").string()});
    ASSERT_EQ(encrypted.views().size(), 3u);
    EXPECT_EQ(encrypted.views()[0].label, "解密到当前位置");
    EXPECT_EQ(encrypted.views()[1].label, "解密到解密箱");
    EXPECT_EQ(encrypted.views()[2].label, "加解密设置");

    // An activated item runs the unpacked orvomenu (found beside the module's install layout,
    // not on PATH), which hands the request to the running program.
    ScopedEnv path("PATH", (work_ / "no-programs").string());
    // The receiver holds the main-instance lock and listens on the instance socket, so the request
    // that orvomenu sends after activation lands here rather than in a real program.
    shelltest::TestReceiver receiver;
    ASSERT_TRUE(receiver.ready());
    nautilus_menu_item_activate(encrypted.views()[1].item);  // 解密到解密箱
    // Allows 10 s because activation starts a separate orvomenu process that must connect and send
    // before the request is recorded.
    ASSERT_TRUE(receiver.WaitFor(1, 10s));
    auto requests = receiver.Take();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]->Kind, 3);
    EXPECT_EQ(requests[0]->ToBox, 1);
    EXPECT_EQ(requests[0]->ItemText(0), (work_ / "REPORT.DOC.P7M").string());
    EXPECT_EQ(nautilustest::GLibProblems(), 0);
}

// Builds the provider and the menu first, then moves orvomenu out of the shared tree only around
// the activation. It is moved back before the wait is asserted, so a failed wait cannot leave
// later tests without the command. PATH names a directory that does not exist, so no other
// orvomenu can be found. The notification arrives over the session bus that the server provides.
TEST_F(PackageTest, MissingCommandOfTheInstallIsReportedAsANotification) {
    shelltest::NotificationServer server;
    ASSERT_TRUE(server.ready());
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", server.address());
    ScopedEnv path("PATH", (work_ / "no-programs").string());
    testsupport::WriteFile(work_ / "report.doc", "x");
    GObject* provider = Provider();
    ASSERT_NE(provider, nullptr);
    nautilustest::MenuItems items(provider, {(work_ / "report.doc").string()});
    ASSERT_EQ(items.views().size(), 3u);
    fs::path command = Root("/usr/bin/orvomenu");
    fs::rename(command, work_ / "orvomenu");
    nautilus_menu_item_activate(items.views()[0].children[0].item);
    fs::rename(work_ / "orvomenu", command);
    ASSERT_TRUE(server.WaitFor(1, 5s));
    EXPECT_EQ(server.notes()[0].body,
              "找不到 orvomenu 命令，加密菜单无法把所选项目交给ORVO程序。请重新安装Direredo。");
}

// The selected path is never created, so the listing depends only on the name's suffix, not on an
// existing file.
TEST_F(PackageTest, UnpackedCommandListsTheMenuOfASelection) {
    auto listed =
        RunCommand({Root("/usr/bin/orvomenu").string(), "--list", (work_ / "x.P7M").string()});
    EXPECT_EQ(listed.exitCode, 0) << listed.output;
    EXPECT_NE(listed.output.find("解密到解密箱"), std::string::npos) << listed.output;
}

// A full round trip through the unpacked CLI: create an identity, make it the self recipient,
// encrypt into box, then decrypt into plain. The test checks that the ciphertext does not contain
// the plaintext and that the decrypted bytes match exactly.
TEST_F(PackageTest, UnpackedCommandLineProgramEncryptsAndDecrypts) {
    std::string cli = Root("/usr/bin/orvo-cli").string();
    std::string data = (work_ / "data").string();
    testsupport::WriteFile(work_ / "pw", "s3cret\n");
    std::string pw = (work_ / "pw").string();
    auto run = [&](std::vector<std::string> args) {
        // Prepends env with ORVO_DATA_DIR, giving "env ORVO_DATA_DIR=<work>/data <cli> ...", so
        // the identity and the configuration go into the work directory without RunCommand having
        // to take an environment.
        args.insert(args.begin(), {"env", "ORVO_DATA_DIR=" + data, cli});
        return RunCommand(args);
    };
    auto made =
        run({"identity", "create", "--email", "me@example.cn", "--ec", "--password-file", pw});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    ASSERT_EQ(run({"config", "set-self", "me@example.cn"}).exitCode, 0);
    testsupport::WriteFile(work_ / "src" / "报告.txt", "机密内容 secret");
    fs::create_directories(work_ / "box");
    fs::create_directories(work_ / "plain");
    auto encrypted =
        run({"encrypt", "--out", (work_ / "box").string(), (work_ / "src" / "报告.txt").string()});
    ASSERT_EQ(encrypted.exitCode, 0) << encrypted.output;
    ASSERT_TRUE(fs::is_regular_file(work_ / "box" / "报告.txt.P7M"));
    EXPECT_EQ(testsupport::ReadFile(work_ / "box" / "报告.txt.P7M").find("机密内容"),
              std::string::npos);
    auto decrypted = run({"decrypt", "--out", (work_ / "plain").string(),
                          (work_ / "box" / "报告.txt.P7M").string(), "--password-file", pw});
    ASSERT_EQ(decrypted.exitCode, 0) << decrypted.output;
    EXPECT_EQ(testsupport::ReadFile(work_ / "plain" / "报告.txt"), "机密内容 secret");
}

// desktop-file-validate must exit 0 and print nothing, so warnings also fail the test.
// appstreamcli runs with --no-net. The metainfo must also hold at least one screenshot image with
// an https URL. Only the existence of that match is asserted.
TEST_F(PackageTest, DesktopEntryAndAppStreamMetadataAreValid) {
    ORVO_REQUIRE_PROGRAM(validateDesktop, "desktop-file-validate");
    ORVO_REQUIRE_PROGRAM(appstreamcli, "appstreamcli");
    auto desktop =
        RunCommand({validateDesktop, Root("/usr/share/applications/orvo.desktop").string()});
    EXPECT_EQ(desktop.exitCode, 0) << desktop.output;
    EXPECT_EQ(desktop.output, "") << desktop.output;
    auto metainfo = Root("/usr/share/metainfo/" ORVO_APPSTREAM_ID ".metainfo.xml");
    auto appstream = RunCommand({appstreamcli, "validate", "--no-net", metainfo.string()});
    EXPECT_EQ(appstream.exitCode, 0) << appstream.output;
    std::smatch screenshot;
    std::string text = testsupport::ReadFile(metainfo);
    ASSERT_TRUE(std::regex_search(text, screenshot, std::regex("<image>(https://[^<]+)</image>")))
        << text;
}

}  // namespace
