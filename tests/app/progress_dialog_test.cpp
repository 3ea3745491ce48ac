// The progress dialog's detail lines: what is being done to which file, the amount done of the
// total, speed and time left. Through its messages, during a real job over the middleware plugin,
// and for a request the orvomenu command sends over the instance socket.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <cstring>
#include <filesystem>
#include <random>
#include <regex>
#include <thread>

#include "app/application.h"
#include "engine/job_phase.h"
#include "platform/router.h"
#include "tests/app/real_plugin_test_support.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMiB = 1024 * 1024;

// Incompressible content, so that packing takes as long as the bytes say.
fs::path WriteRandomFile(const fs::path& path, std::uint64_t bytes) {
    std::mt19937_64 random(42);
    std::string content(bytes, '\0');
    for (std::size_t i = 0; i + 8 <= content.size(); i += 8) {
        const std::uint64_t value = random();
        std::memcpy(content.data() + i, &value, 8);
    }
    return testsupport::WriteFile(path, content);
}

void PostPhase(platform::WindowId dialog, engine::JobPhase phase, const std::string& name,
               std::uint64_t total) {
    engine::JobPhaseStart start;
    start.phase = phase;
    start.fileName = name;
    start.totalBytes = total;
    platform::PostMessage(dialog, engine::kWmJobPhase, engine::kPhaseStarted, 0,
                          platform::MakePayload<engine::JobPhaseStart>(start));
}

// Every set of detail lines any progress dialog showed while the loop ran, in order.
struct SeenDetails {
    struct Entry {
        std::string phase, amount, speed;
    };
    std::vector<Entry> entries;
    std::vector<QRect> frames;
    std::vector<QWidget*> owners;

    void Look() {
        for (engine::CProgressDlg* dialog : ProgressDialogs()) {
            if (!dialog->isVisible())
                continue;
            const engine::ProgressTexts& d = dialog->details();
            if (d.phase.empty())
                continue;
            if (entries.empty() || entries.back().phase != d.phase ||
                entries.back().amount != d.amount || entries.back().speed != d.speed)
                entries.push_back({d.phase, d.amount, d.speed});
            frames.push_back(dialog->frameGeometry());
            owners.push_back(dialog->parentWidget());
        }
    }
    // The first entry of `phase` whose amount matches `amount`.
    const Entry* Find(const std::string& phase, const std::regex& amount) const {
        for (const Entry& e : entries) {
            if (e.phase == phase && std::regex_match(e.amount, amount))
                return &e;
        }
        return nullptr;
    }
    std::string Dump() const {
        std::string text;
        for (const Entry& e : entries)
            text += e.phase + " | " + e.amount + " | " + e.speed + "\n";
        return text;
    }
};

// A percentage strictly between 0 and 100, then the bytes done of the total.
const std::regex kMidway("([1-9]|[1-9][0-9])%\u3000[0-9.]+ [KMG]?B / [0-9.]+ MB");

class ProgressDialogTest : public RealPluginTest {
  protected:
    std::unique_ptr<app::CMainFrame> ShownFrame() {
        auto frame = MakeFrame();
        frame->resize(1024, 768);
        frame->move(40, 30);
        frame->show();
        return frame;
    }

    // The dialogs appeared centred over the frame's width and inside its height.
    static void ExpectOver(const SeenDetails& seen, const app::CMainFrame& frame) {
        ASSERT_FALSE(seen.frames.empty());
        const QRect main = frame.frameGeometry();
        for (std::size_t i = 0; i < seen.frames.size(); ++i) {
            EXPECT_NEAR(seen.frames[i].center().x(), main.center().x(), 2);
            EXPECT_TRUE(main.contains(seen.frames[i])) << i;
            EXPECT_EQ(seen.owners[i], &frame);
        }
    }
};

TEST_F(ProgressDialogTest, TheLinesFollowThePhasesAndFitTheDialog) {
    QWidget owner;
    owner.setGeometry(0, 0, 1024, 768);
    owner.show();
    QPointer<engine::CProgressDlg> dialog =
        new engine::CProgressDlg(&owner, engine::ProgressMode::LocalEncrypt, nullptr);
    dialog->ShowInFront();
    const platform::WindowId id = dialog->windowId();
    EXPECT_TRUE(dialog->phaseLine()->text().isEmpty());

    PostPhase(id, engine::JobPhase::Packing, "photos", 4 * kMiB);
    platform::PostMessage(id, engine::kWmJobPhase, engine::kPhaseBytesDone, 1 * kMiB);
    platform::PostMessage(id, engine::kWmCryptProgress, engine::kProgressPacking, 25);
    ASSERT_TRUE(PumpUntil([&] { return dialog->bar()->value() == 25; }));
    EXPECT_EQ(dialog->phaseLine()->text(), QStringLiteral("正在打包：photos"));
    EXPECT_EQ(dialog->amountLine()->text(), QStringLiteral("25%\u30001.0 MB / 4.0 MB"));
    EXPECT_FALSE(dialog->speedLine()->text().isEmpty());

    // The next phase starts the bar again and says so.
    const std::string longName = std::string(120, 'n') + ".ZIP";
    PostPhase(id, engine::JobPhase::Encrypting, longName, 8 * kMiB);
    platform::PostMessage(id, engine::kWmJobPhase, engine::kPhaseBytesDone, 2 * kMiB);
    ASSERT_TRUE(PumpUntil([&] {
        return dialog->amountLine()->text() == QStringLiteral("25%\u30002.0 MB / 8.0 MB");
    }));
    EXPECT_EQ(dialog->details().phase, "正在加密：" + longName);
    // A name too long for the line is shortened in the middle; the tooltip has it whole.
    EXPECT_TRUE(dialog->phaseLine()->text().startsWith(QStringLiteral("正在加密：nnn")));
    EXPECT_TRUE(dialog->phaseLine()->text().endsWith(QStringLiteral(".ZIP")));
    EXPECT_LT(dialog->phaseLine()->text().size(), static_cast<qsizetype>(longName.size()));
    EXPECT_EQ(dialog->phaseLine()->toolTip().toStdString(), "正在加密：" + longName);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("文件处理中"));

    // Every line, the bar and the button lie inside the dialog, one below the other.
    const QRect inside = dialog->rect();
    const std::vector<QWidget*> column = {dialog->phaseLine(), dialog->bar(), dialog->amountLine(),
                                          dialog->speedLine(), dialog->cancelButton()};
    for (std::size_t i = 0; i < column.size(); ++i) {
        EXPECT_TRUE(inside.contains(column[i]->geometry())) << i;
        if (i > 0) {
            EXPECT_LE(column[i - 1]->geometry().bottom(), column[i]->geometry().top()) << i;
        }
    }
    const QFontMetrics metrics(dialog->amountLine()->font());
    EXPECT_LE(metrics.height(), dialog->amountLine()->height());
    EXPECT_LE(metrics.horizontalAdvance(QStringLiteral("100%\u30001023.9 MB / 1023.9 MB")),
              dialog->amountLine()->width());
    EXPECT_LE(
        metrics.horizontalAdvance(QStringLiteral("速度 1023.9 MB/秒\u3000剩余约 59 分 59 秒")),
        dialog->speedLine()->width());
    EXPECT_LE(dialog->cancelButton()->sizeHint().height(), dialog->cancelButton()->height() + 4);
    EXPECT_TRUE(owner.frameGeometry().contains(dialog->frameGeometry()));

    platform::PostMessage(id, engine::kWmCryptDone, engine::kDoneJob, engine::kEndOfJob);
    ASSERT_TRUE(PumpUntil([&] { return dialog.isNull(); }));
}

// A folder is packed, then the archive is encrypted by the plugin: the dialog names both phases
// with the file, and counts the bytes of each from zero.
TEST_F(ProgressDialogTest, ARunningEncryptionShowsItsPhasesFilesBytesAndSpeed) {
    CreateIdentity("alice@example.com");
    auto frame = ShownFrame();
    const fs::path folder = Work() / "photos";
    WriteRandomFile(folder / "big.bin", 160 * kMiB);
    testsupport::WriteFile(folder / "note.txt", "small");

    auto request = engine::NewRequest();
    request->Kind = engine::kKindEncryptSelf;
    ASSERT_TRUE(request->AddItem(folder.string()));
    SeenDetails seen;
    frame->Dispatch(*request);
    const fs::path output = Work() / "photos.ZIP.P7M";
    ASSERT_TRUE(PumpUntil(
        [&] {
            seen.Look();
            return fs::exists(output) && NoJobLeft();
        },
        120s));
    EXPECT_TRUE(boxes_->texts().empty());

    const auto* packing = seen.Find("正在打包：photos", kMidway);
    ASSERT_NE(packing, nullptr) << seen.Dump();
    EXPECT_NE(packing->amount.find(" / 160.0 MB"), std::string::npos) << packing->amount;
    // The plugin's own count: the archive's bytes (how far it got when the loop looked depends
    // on the machine's load).
    const auto* encrypting =
        seen.Find("正在加密：photos.ZIP", std::regex("[0-9]+%\u3000[0-9.]+ [KMG]?B / [0-9.]+ MB"));
    ASSERT_NE(encrypting, nullptr) << seen.Dump();
    // The third line says something: the speed with the time left once the phase ran
    // half a second (how long it runs depends on the machine, so the figures themselves are
    // checked with a stepped clock in the controller's tests), or that they are being measured.
    const std::regex speedLine(
        "速度 [0-9.]+ [KMG]?B/秒(\u3000剩余(约 .+|不到 1 秒))?|正在计算速度和剩余时间…|");
    for (const auto& e : seen.entries) {
        EXPECT_TRUE(std::regex_match(e.speed, speedLine)) << e.speed;
        // Only a phase that is through may leave it empty.
        EXPECT_TRUE(!e.speed.empty() || e.amount.rfind("100%", 0) == 0) << e.amount;
    }
    ExpectOver(seen, *frame);
}

// What the file manager's menu runs: the orvomenu command delivers the request over the instance
// socket, and the job shows the same dialog over the main window.
TEST_F(ProgressDialogTest, ARequestFromTheFileManagerShowsTheSameDialog) {
    CreateIdentity("alice@example.com");
    // A socket of this test's own, which the command finds through the same variable.
    const fs::path runtime = Work() / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const char* previous = getenv("XDG_RUNTIME_DIR");
    const std::string previousRuntime = previous != nullptr ? previous : "";
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    struct Restore {
        std::string value;
        ~Restore() {
            if (value.empty())
                unsetenv("XDG_RUNTIME_DIR");
            else
                setenv("XDG_RUNTIME_DIR", value.c_str(), 1);
        }
    } restore{previousRuntime};
    auto frame = ShownFrame();
    auto server = app::ListenForRequests(*frame);
    ASSERT_TRUE(server);
    const fs::path folder = Work() / "docs";
    WriteRandomFile(folder / "scan.bin", 64 * kMiB);

    std::atomic<bool> finished{false};
    testsupport::CommandResult menu;
    std::thread sender([&] {
        menu = testsupport::RunCommand(
            {ORVOMENU_COMMAND_PATH, "encrypt-self-here", "--", folder.string()});
        finished = true;
    });
    SeenDetails seen;
    const fs::path output = Work() / "docs.ZIP.P7M";
    const bool done = PumpUntil(
        [&] {
            seen.Look();
            return finished && fs::exists(output) && NoJobLeft();
        },
        120s);
    sender.join();
    ASSERT_TRUE(done) << menu.output << seen.Dump();
    EXPECT_EQ(menu.exitCode, 0) << menu.output;

    ASSERT_NE(seen.Find("正在打包：docs", kMidway), nullptr) << seen.Dump();
    ASSERT_NE(seen.Find("正在加密：docs.ZIP", std::regex("[0-9]+%\u3000.+ / [0-9.]+ MB")), nullptr)
        << seen.Dump();
    ExpectOver(seen, *frame);
}

}  // namespace
}  // namespace apptest
