// Every way into the running program from outside its main window, from the real producer to
// the files on disk: the orvomenu command (what the Dolphin and Thunar menus run, and what the
// Nautilus module starts), a second start of orvo with an encrypted file, and the settings item.
// The program runs as a process (offscreen) with the real middleware plugin; its dialogs are
// answered through its test driver, and its desktop notifications reach a recording service on
// a private session bus.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "platform/instance_socket.h"
#include "store/config_store.h"
#include "tests/app/process_harness.h"
#include "tests/shellext/nautilus_harness.h"
#include "tests/support/long_path.h"
#include "tests/support/peers.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using proctest::Process;
using proctest::ScopedEnv;

constexpr const char* kAlice = "alice@example.cn";
constexpr const char* kBob = "bob@example.cn";
constexpr const char* kPassword = "s3cret-pw";

class EntryPointsTest : public testing::Test {
  protected:
    void SetUp() override {
        openssl_ = testsupport::FindProgram("openssl");
        unzip_ = testsupport::FindProgram("unzip");
        if (openssl_.empty() || unzip_.empty() || testsupport::FindProgram("dbus-daemon").empty()) {
            if (testsupport::InCi())
                FAIL() << "peer program missing under CI: openssl, unzip or dbus-daemon";
            GTEST_SKIP() << "peer program missing: openssl, unzip or dbus-daemon";
        }
        fs::create_directories(Driver());
        fs::permissions(Driver(), fs::perms::owner_all);
        testsupport::WriteFile(work_ / "pw", std::string(kPassword) + "\n");
        fs::create_directories(work_ / "no-config");
    }

    fs::path Data() const { return work_ / "alice-data"; }
    fs::path Driver() const { return work_ / "driver"; }
    fs::path Box() const { return work_ / "box"; }
    fs::path PlainBox() const { return work_ / "plain-box"; }
    std::string Pw() const { return (work_ / "pw").string(); }

    testsupport::CommandResult Cli(const fs::path& data, std::vector<std::string> args) {
        ScopedEnv dir("ORVO_DATA_DIR", data.string());
        args.insert(args.begin(), ORVO_CLI_PATH);
        return testsupport::RunCommand(args);
    }

    // Alice's identity as her own, Bob's certificate among hers, both private keys as PEM for
    // openssl; the boxes, one-by-one encryption, and sources kept after encryption.
    void PrepareAlice(bool makeSelf = true) {
        for (const auto& [who, data] :
             {std::pair{kAlice, Data()}, std::pair{kBob, work_ / "bob-data"}}) {
            auto made =
                Cli(data, {"identity", "create", "--email", who, "--ec", "--password-file", Pw()});
            ASSERT_EQ(made.exitCode, 0) << made.output;
            auto key = testsupport::RunCommand(
                {openssl_, "pkcs12", "-in", (data / "keys" / (std::string(who) + ".p12")).string(),
                 "-passin", "file:" + Pw(), "-nodes", "-nocerts", "-out", KeyOf(who)});
            ASSERT_EQ(key.exitCode, 0) << key.output;
        }
        auto exported = Cli(work_ / "bob-data", {"cert", "export", "--email", kBob, "--out",
                                                 (work_ / "bob.pem").string()});
        ASSERT_EQ(exported.exitCode, 0) << exported.output;
        auto imported = Cli(Data(), {"cert", "import", (work_ / "bob.pem").string()});
        ASSERT_EQ(imported.exitCode, 0) << imported.output;
        fs::create_directories(Box());
        fs::create_directories(PlainBox());
        Configure([&](store::ConfigStore& config) {
            config.SelfAddress = makeSelf ? kAlice : "";
            config.EncryptDir = Box().string();
            config.DecryptDir = PlainBox().string();
            config.EncryptRule = 0;
            config.DeleteFileAfterEncrypt = 1;  // keep the sources
        });
    }

    void Configure(const std::function<void(store::ConfigStore&)>& change) {
        ScopedEnv dir("ORVO_DATA_DIR", Data().string());
        store::ConfigStore config;
        config.LoadConfig();
        change(config);
        ASSERT_EQ(config.SaveConfig(), 0);
    }

    std::string KeyOf(const std::string& who) const { return (work_ / (who + ".key")).string(); }

    // The program as the user runs it (its test build, whose driver answers the dialogs), with
    // the private bus and Alice's data.
    void StartProgram(bool withNotificationService = true) {
        bus_.emplace(work_ / "bus", withNotificationService);
        ASSERT_TRUE(bus_->ready()) << testsupport::ReadFile(work_ / "bus" / "recorder.log");
        env_.emplace_back("ORVO_DATA_DIR", Data().string());
        env_.emplace_back("ORVO_TEST_DRIVER", Driver().string());
        env_.emplace_back("XDG_CONFIG_DIRS", (work_ / "no-config").string());
        env_.emplace_back("QT_QPA_PLATFORM", "offscreen");
        program_.emplace(std::vector<std::string>{ORVO_TEST_PROGRAM_PATH},
                         (work_ / "orvo.log").string());
        ASSERT_TRUE(platform::WaitUntilReachable(30s, 20ms)) << ProgramLog();
    }

    void Answer(const std::string& answers) {
        testsupport::WriteFile(Driver() / "answers.new", answers);
        fs::rename(Driver() / "answers.new", Driver() / "answers");
    }
    std::vector<std::string> Events() const { return proctest::Lines(Driver() / "events"); }
    std::vector<std::string> Messages() const {
        std::vector<std::string> messages;
        for (const std::string& line : Events()) {
            if (line.rfind("message ", 0) == 0)
                messages.push_back(line);
        }
        return messages;
    }
    // What the program printed and showed, for failure reports.
    std::string ProgramLog() const {
        return testsupport::ReadFile(work_ / "orvo.log") + "\nevents:\n" +
               testsupport::ReadFile(Driver() / "events");
    }

    // orvomenu as a file manager runs it; it must come back at once.
    void Menu(const std::string& action, const std::vector<fs::path>& files) {
        std::vector<std::string> argv = {ORVOMENU_COMMAND_PATH, action, "--"};
        for (const auto& file : files)
            argv.push_back(file.string());
        auto run = proctest::RunWithin(argv, 10s);
        EXPECT_EQ(run.exitCode, 0) << action << ": " << run.output;
    }

    // The plain content of an envelope opened by openssl with the key of `who`; nullopt when it
    // does not open.
    std::optional<std::string> Open(const fs::path& envelope, const std::string& who) {
        const fs::path out = work_ / "opened";
        fs::remove(out);
        auto opened = testsupport::RunCommand({openssl_, "cms", "-decrypt", "-inform", "DER", "-in",
                                               envelope.string(), "-inkey", KeyOf(who), "-out",
                                               out.string()});
        if (opened.exitCode != 0)
            return std::nullopt;
        return testsupport::ReadFile(out);
    }
    // One entry of an archive envelope opened for `who`.
    std::optional<std::string> OpenEntry(const fs::path& envelope, const std::string& who,
                                         const std::string& entry) {
        if (!Open(envelope, who))
            return std::nullopt;
        auto unpacked = testsupport::RunCommand({unzip_, "-p", (work_ / "opened").string(), entry});
        if (unpacked.exitCode != 0)
            return std::nullopt;
        return unpacked.output;
    }

    testsupport::TempDir work_;
    std::string openssl_;
    std::string unzip_;
    std::optional<proctest::SessionBus> bus_;
    std::list<ScopedEnv> env_;
    std::optional<Process> program_;
};

struct MenuCase {
    const char* action;
    bool toBox;
    bool forOthers;
    const char* selection;  // "file", "folder" or "both"
};

// Every encryption item of the menu, for a file, a folder and a selection of both, with the
// program running and an own identity set. The "only me" items once failed with "找不到收件人
// 的证书" because their request carries an empty recipient slot.
TEST_F(EntryPointsTest, EveryEncryptionItemWritesEnvelopesTheRightPeopleOpen) {
    PrepareAlice();
    Answer(std::string("recipients=") + kBob + "\n");
    StartProgram();
    const MenuCase cases[] = {
        {"encrypt-self-here", false, false, "file"},
        {"encrypt-self-here", false, false, "folder"},
        {"encrypt-self-here", false, false, "both"},
        {"encrypt-shared-here", false, true, "file"},
        {"encrypt-shared-here", false, true, "folder"},
        {"encrypt-shared-here", false, true, "both"},
        {"encrypt-self-box", true, false, "file"},
        {"encrypt-self-box", true, false, "folder"},
        {"encrypt-self-box", true, false, "both"},
        {"encrypt-shared-box", true, true, "file"},
        {"encrypt-shared-box", true, true, "folder"},
        {"encrypt-shared-box", true, true, "both"},
    };
    struct Expected {
        fs::path envelope;
        std::string entry;  // inside the archive; "" for a plain file
        std::string content;
        bool forOthers;
    };
    std::vector<Expected> expected;
    int n = 0;
    for (const MenuCase& c : cases) {
        ++n;
        const fs::path src = work_ / "src" / std::to_string(n);
        const std::string note = "note" + std::to_string(n) + ".txt";
        const std::string docs = "docs" + std::to_string(n);
        const fs::path file = testsupport::WriteFile(src / note, "note " + std::to_string(n));
        testsupport::WriteFile(src / docs / "inner.txt", "inner " + std::to_string(n));
        const std::string selection = c.selection;
        std::vector<fs::path> items;
        const fs::path dest = c.toBox ? Box() : src;
        if (selection != "folder") {
            items.push_back(file);
            expected.push_back(
                {dest / (note + ".P7M"), "", "note " + std::to_string(n), c.forOthers});
        }
        if (selection != "file") {
            items.push_back(src / docs);
            expected.push_back({dest / (docs + ".ZIP.P7M"), docs + "/inner.txt",
                                "inner " + std::to_string(n), c.forOthers});
        }
        Menu(c.action, items);
    }
    ASSERT_TRUE(proctest::WaitUntil(
        [&] {
            return std::all_of(expected.begin(), expected.end(),
                               [](const Expected& e) { return fs::exists(e.envelope); });
        },
        90s))
        << ProgramLog();
    EXPECT_TRUE(Messages().empty()) << Messages().front();
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.envelope.string());
        auto asAlice =
            e.entry.empty() ? Open(e.envelope, kAlice) : OpenEntry(e.envelope, kAlice, e.entry);
        EXPECT_EQ(asAlice, e.content);
        auto asBob =
            e.entry.empty() ? Open(e.envelope, kBob) : OpenEntry(e.envelope, kBob, e.entry);
        if (e.forOthers)
            EXPECT_EQ(asBob, e.content);
        else
            EXPECT_EQ(asBob, std::nullopt);
    }
    // Six requests for others, six recipient dialogs, and only Bob among the recent recipients.
    const std::vector<std::string> events = Events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "shown 选择可解密人"), 6);
    Configure([](store::ConfigStore& config) {
        ASSERT_EQ(config.latelyLinkMan.size(), 1u);
        EXPECT_EQ(config.latelyLinkMan[0].Accountname, kBob);
    });
    // The user learns where each result is.
    const std::vector<std::string> notes = bus_->Notifications();
    EXPECT_NE(std::find(notes.begin(), notes.end(), "加密完成\t结果在：" + Box().string()),
              notes.end());
    EXPECT_NE(std::find(notes.begin(), notes.end(),
                        "加密完成\t结果在：" + (work_ / "src" / "1").string()),
              notes.end());
}

// The sender is answered once the program has the request, not when the user has answered the
// dialog it opens; a second request while a dialog is open waits for its turn and is served.
TEST_F(EntryPointsTest, SharedEncryptionAnswersAtOnceAndASecondRequestWaitsItsTurn) {
    PrepareAlice();
    StartProgram();
    const fs::path first = testsupport::WriteFile(work_ / "src" / "first.txt", "first");
    const fs::path second = testsupport::WriteFile(work_ / "src" / "second.txt", "second");
    Menu("encrypt-shared-here", {first});
    ASSERT_TRUE(proctest::WaitUntil([&] {
        const auto events = Events();
        return std::find(events.begin(), events.end(), "shown 选择可解密人") != events.end();
    }));
    Menu("encrypt-shared-here", {second});  // while the first dialog waits for the user
    EXPECT_FALSE(fs::exists(work_ / "src" / "first.txt.P7M"));

    Answer(std::string("recipients=") + kBob + "\n");
    ASSERT_TRUE(proctest::WaitUntil([&] {
        return fs::exists(work_ / "src" / "first.txt.P7M") &&
               fs::exists(work_ / "src" / "second.txt.P7M");
    })) << ProgramLog();
    EXPECT_EQ(Open(work_ / "src" / "first.txt.P7M", kBob), "first");
    EXPECT_EQ(Open(work_ / "src" / "second.txt.P7M", kBob), "second");
    const std::vector<std::string> events = Events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "shown 选择可解密人"), 2);
    EXPECT_TRUE(Messages().empty()) << Messages().front();
}

// The decryption items, a second start with an encrypted file (the double-click in a file
// manager) and the settings item, each against the running program.
TEST_F(EntryPointsTest, DecryptionItemsSecondStartAndSettingsReachTheProgram) {
    PrepareAlice();
    const fs::path in = work_ / "in";
    fs::create_directories(in);
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) {
        testsupport::WriteFile(work_ / "plain" / name, std::string("text of ") + name);
        auto encrypted =
            Cli(Data(), {"encrypt", "--out", in.string(), (work_ / "plain" / name).string()});
        ASSERT_EQ(encrypted.exitCode, 0) << encrypted.output;
    }
    Answer(std::string("password=") + kPassword + "\n");
    StartProgram();

    Menu("decrypt-here", {in / "a.txt.P7M", in / "b.txt.P7M"});
    ASSERT_TRUE(proctest::WaitUntil([&] {
        return fs::exists(in / "a.txt") && fs::exists(in / "b.txt");
    })) << ProgramLog();
    Menu("decrypt-box", {in / "c.txt.P7M"});
    ASSERT_TRUE(proctest::WaitUntil([&] { return fs::exists(PlainBox() / "c.txt"); }))
        << ProgramLog();
    auto second = proctest::RunWithin({ORVO_PROGRAM_PATH, (in / "d.txt.P7M").string()}, 30s);
    EXPECT_EQ(second.exitCode, 0) << second.output;
    ASSERT_TRUE(proctest::WaitUntil([&] { return fs::exists(in / "d.txt"); })) << ProgramLog();
    for (const char* name : {"a.txt", "b.txt", "d.txt"})
        EXPECT_EQ(testsupport::ReadFile(in / name), std::string("text of ") + name);
    EXPECT_EQ(testsupport::ReadFile(PlainBox() / "c.txt"), "text of c.txt");
    EXPECT_TRUE(Messages().empty()) << Messages().front();
    EXPECT_TRUE(program_->running());

    ASSERT_TRUE(proctest::WaitUntil([&] { return bus_->Notifications().size() >= 3; }));
    const std::vector<std::string> notes = bus_->Notifications();
    EXPECT_EQ(std::count(notes.begin(), notes.end(), "解密完成\t结果在：" + in.string()), 2);
    EXPECT_EQ(std::count(notes.begin(), notes.end(), "解密完成\t结果在：" + PlainBox().string()),
              1);

    // "加解密设置" opens the settings sheet of the running program.
    Menu("settings", {});
    ASSERT_TRUE(proctest::WaitUntil([&] {
        const auto events = Events();
        return std::find(events.begin(), events.end(), "shown 设置") != events.end();
    }));
}

// A path is limited by the system, not by the socket's fixed record: the menu and a second start
// hand over a file 1,000 bytes deep (as the long request frame), and it comes back byte for byte.
TEST_F(EntryPointsTest, AFileWithAThousandBytePathGoesThroughTheMenuAndASecondStart) {
    PrepareAlice();
    const fs::path deep = testsupport::MakeLongFolder(work_ / "src", 960);
    const fs::path file = deep / "季度报告-quarterly-report-with-a-long-name.txt";
    ASSERT_GE(file.string().size(), 1000u);
    const std::string content = "secret 机密 " + std::string(7000, 'y');
    testsupport::WriteFile(file, content);
    Answer(std::string("password=") + kPassword + "\n");
    StartProgram();

    Menu("encrypt-self-here", {file});
    const fs::path envelope = deep / (file.filename().string() + ".P7M");
    ASSERT_TRUE(proctest::WaitUntil([&] { return fs::exists(envelope); })) << ProgramLog();
    ASSERT_TRUE(proctest::WaitUntil([&] { return Open(envelope, kAlice).has_value(); }));
    EXPECT_EQ(Open(envelope, kAlice), content);

    Menu("decrypt-box", {envelope});
    ASSERT_TRUE(proctest::WaitUntil([&] { return fs::exists(PlainBox() / file.filename()); }))
        << ProgramLog();
    EXPECT_EQ(testsupport::ReadFile(PlainBox() / file.filename()), content);

    fs::remove(file);
    auto second = proctest::RunWithin({ORVO_PROGRAM_PATH, envelope.string()}, 30s);
    EXPECT_EQ(second.exitCode, 0) << second.output;
    ASSERT_TRUE(proctest::WaitUntil([&] { return fs::exists(file); })) << ProgramLog();
    EXPECT_EQ(testsupport::ReadFile(file), content);
    EXPECT_TRUE(Messages().empty()) << Messages().front();
}

// A request that arrives before an own identity is set waits in the settings sheet; after OK it
// is carried out as it stands, only the identity filled in: packed into the box under the name
// the dispatch gave it.
TEST_F(EntryPointsTest, ARequestBeforeTheOwnIdentityRunsAsItStandsAfterTheSheet) {
    PrepareAlice(/*makeSelf=*/false);
    Configure([](store::ConfigStore& config) { config.EncryptRule = 1; });
    StartProgram();
    // The sheet opens at start for a fresh user; it is still open when the request comes.
    ASSERT_TRUE(proctest::WaitUntil([&] {
        const auto events = Events();
        return std::find(events.begin(), events.end(), "shown 设置") != events.end();
    }));
    const fs::path x1 = testsupport::WriteFile(work_ / "src" / "x1.txt", "one");
    const fs::path x2 = testsupport::WriteFile(work_ / "src" / "x2.txt", "two");
    Menu("encrypt-self-box", {x1, x2});
    EXPECT_TRUE(fs::is_empty(Box()));

    Answer(std::string("identity=") + kAlice + "\npassword=" + kPassword + "\n");
    const fs::path envelope = Box() / "x1.txt.ZIP.P7M";
    ASSERT_TRUE(proctest::WaitUntil([&] { return fs::exists(envelope); }))
        << ProgramLog() << testsupport::ReadFile(Driver() / "events");
    EXPECT_EQ(OpenEntry(envelope, kAlice, "x2.txt"), "two");
    Configure([](store::ConfigStore& config) { EXPECT_EQ(config.SelfAddress, kAlice); });
    const std::vector<std::string> messages = Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], std::string("message 你确定要以 ") + kAlice + " 作为默认私钥标识吗？");
}

// The Nautilus module's items start orvomenu, which hands the selection to the running program.
TEST_F(EntryPointsTest, NautilusItemsReachTheRunningProgram) {
    PrepareAlice();
    Answer(std::string("password=") + kPassword + "\n");
    StartProgram();
    ScopedEnv command("ORVOMENU_COMMAND", ORVOMENU_COMMAND_PATH);
    std::string error;
    GObject* provider = nautilustest::LoadMenuProvider(NAUTILUS_MODULE_PATH, error);
    ASSERT_NE(provider, nullptr) << error;
    const fs::path file = testsupport::WriteFile(work_ / "src" / "report.txt", "report");

    nautilustest::MenuItems items(provider, {file.string()});
    const auto& views = items.views();
    ASSERT_EQ(views.size(), 3u);
    ASSERT_EQ(views[0].children.size(), 2u);
    nautilus_menu_item_activate(views[0].children[0].item);  // 加密到当前位置 / 只允许自己解密
    const fs::path envelope = work_ / "src" / "report.txt.P7M";
    ASSERT_TRUE(proctest::WaitUntil([&] { return fs::exists(envelope); })) << ProgramLog();
    EXPECT_EQ(Open(envelope, kAlice), "report");
    nautilus_menu_item_activate(views[2].item);  // 加解密设置
    ASSERT_TRUE(proctest::WaitUntil([&] {
        const auto events = Events();
        return std::find(events.begin(), events.end(), "shown 设置") != events.end();
    }));

    // The envelope elsewhere, decrypted by "解密到当前位置".
    fs::create_directories(work_ / "back");
    fs::rename(envelope, work_ / "back" / "report.txt.P7M");
    nautilustest::MenuItems decrypt(provider, {(work_ / "back" / "report.txt.P7M").string()});
    const auto& decryptViews = decrypt.views();
    ASSERT_EQ(decryptViews.size(), 3u);
    nautilus_menu_item_activate(decryptViews[0].item);
    ASSERT_TRUE(proctest::WaitUntil([&] { return fs::exists(work_ / "back" / "report.txt"); }))
        << ProgramLog();
    EXPECT_EQ(testsupport::ReadFile(work_ / "back" / "report.txt"), "report");
    g_object_unref(provider);
    EXPECT_TRUE(Messages().empty()) << Messages().front();
}

// Where the desktop has no notification service (and no tray), the user still learns where the
// result is: the program says it on its standard error.
TEST_F(EntryPointsTest, WithoutANotificationServiceTheResultFolderIsStillReported) {
    PrepareAlice();
    StartProgram(/*withNotificationService=*/false);
    const fs::path file = testsupport::WriteFile(work_ / "src" / "plan.txt", "plan");
    Menu("encrypt-self-here", {file});
    ASSERT_TRUE(proctest::WaitUntil([&] {
        return ProgramLog().find("orvo: 加密完成 结果在：" + (work_ / "src").string()) !=
               std::string::npos;
    })) << ProgramLog();
    EXPECT_EQ(Open(work_ / "src" / "plan.txt.P7M", kAlice), "plan");
}

}  // namespace
