// The wizards from the main window's menu and toolbar: the desktop's pickers, the encryption
// wizard's request started as a local encryption with its progress dialog, the decryption
// wizard's request queued, and the own-address setup first when no own address is set.
#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QListWidget>
#include <QPushButton>
#include <QToolBar>
#include <filesystem>

#include "app/frame_commands.h"
#include "app/job_launcher.h"
#include "app/main_frame.h"
#include "app/set_myself_page.h"
#include "engine/thread_registry.h"
#include "platform/message_box.h"
#include "store/config_store.h"
#include "tests/app/app_test_support.h"
#include "wizards/decrypt_guide_dlg.h"
#include "wizards/encrypt_guide_dlg.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;

// Answers the next desktop picker with `path` (a file, or a folder for the folder picker).
void PickWithDesktopDialog(const fs::path& path, bool folder) {
    // Registers a handler for the next modal file dialog; `path` is captured by value, so it
    // outlives the caller's argument.
    WhenModal<QFileDialog>([path, folder](QFileDialog* picker) {
        const QString answer = QString::fromStdString(path.string());
        if (folder)
            testsupport::AcceptFolderPicker(picker, answer);
        else
            testsupport::AcceptFilePicker(picker, answer);
    });
}

// Returns the first toolbar action whose data equals `number`, or nullptr; the tests trigger the
// result without checking it.
QAction* ToolbarAction(app::CMainFrame& frame, int number) {
    for (QAction* action : frame.toolBar()->actions()) {
        if (action->data().toInt() == number)
            return action;
    }
    return nullptr;
}

bool JobsDone() {
    // True only when no progress dialog is left and the thread manager reports no running thread;
    // tests combine this with the output file's existence.
    return ProgressDialogs().empty() && !engine::CThreadMgrEx::Instance().bHasThreadRun();
}

class FrameWizardsTest : public AppTest {
  protected:
    // Loads the stored configuration, sets DeleteFileAfterEncrypt to 1 and saves it, where 0 from
    // SaveConfig means success; tests calling this expect their sources still on disk afterwards.
    void KeepSources() {
        store::ConfigStore config;
        config.LoadConfig();
        config.DeleteFileAfterEncrypt = 1;
        ASSERT_EQ(config.SaveConfig(), 0);
    }
};

TEST_F(FrameWizardsTest, MenuEncryptionWizardEncryptsIntoTheChosenFolderWithAProgressDialog) {
    CreateIdentity("alice@example.com");
    KeepSources();
    const fs::path report = testsupport::WriteFile(Work() / "src" / "report.txt", "figures");
    const fs::path out = Work() / "out";
    fs::create_directories(out);
    auto frame = MakeFrame();
    ProgressDialogWatch watch;

    // The handler is registered before the menu action fires; each picker handler is registered
    // just before the choose click that opens its dialog.
    WhenModal<wizards::CEncryptGuideDlg>([&](wizards::CEncryptGuideDlg* dialog) {
        dialog->buttons().next->click();
        PickWithDesktopDialog(report, /*folder=*/false);
        dialog->chooseButton()->click();
        // One picked file gives one row in the source list before the wizard moves on.
        EXPECT_EQ(dialog->sourceList()->count(), 1);
        dialog->buttons().next->click();
        PickWithDesktopDialog(out, /*folder=*/true);
        dialog->chooseButton()->click();
        dialog->buttons().next->click();
        dialog->buttons().next->click();
    });
    // The menu action is found by its object name, which embeds its command number.
    frame->findChild<QAction*>("menu33024")->trigger();
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(out / "report.txt.P7M") && JobsDone(); }));
    // Exactly one progress dialog was seen, the output differs from the plaintext, and the source
    // file was kept.
    EXPECT_EQ(watch.seen.size(), 1u);
    EXPECT_NE(testsupport::ReadFile(out / "report.txt.P7M"), "figures");
    EXPECT_TRUE(fs::exists(report));
    EXPECT_TRUE(boxes_->texts().empty());
}

TEST_F(FrameWizardsTest, ToolbarDecryptionWizardQueuesItsFilesAndTheirPlaintextsAppear) {
    CreateIdentity("alice@example.com");
    KeepSources();
    const fs::path box = Work() / "box";
    fs::create_directories(box);
    testsupport::WriteFile(Work() / "src" / "notes.txt", "plain notes");
    auto frame = MakeFrame();
    // The encrypted input is built directly through StartEncryptionJob rather than through a
    // wizard, with the own identity and the box as its target.
    auto request = engine::NewRequest();
    request->Kind = engine::kKindInternal;
    request->Pack = 0;
    request->SetOwnIdentity("alice@example.com");
    request->AddItem((Work() / "src" / "notes.txt").string());
    request->SetTarget(box.string());
    ASSERT_NE(app::StartEncryptionJob(frame.get(), *request), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(box / "notes.txt.P7M") && JobsDone(); }));

    const fs::path plain = Work() / "plain";
    fs::create_directories(plain);
    ProgressDialogWatch watch;
    WhenModal<wizards::CDecryptGuideDlg>([&](wizards::CDecryptGuideDlg* dialog) {
        // Unlike the encryption wizard, the decryption wizard is driven by choosing files first,
        // with no leading next.
        PickWithDesktopDialog(box / "notes.txt.P7M", /*folder=*/false);
        dialog->chooseButton()->click();
        dialog->buttons().next->click();
        PickWithDesktopDialog(plain, /*folder=*/true);
        dialog->chooseButton()->click();
        dialog->buttons().next->click();
        dialog->buttons().next->click();
    });
    ToolbarAction(*frame, app::kToolbarDecryptWizard)->trigger();
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(plain / "notes.txt") && JobsDone(); }));
    EXPECT_EQ(testsupport::ReadFile(plain / "notes.txt"), "plain notes");
    EXPECT_EQ(watch.seen.size(), 1u);
    EXPECT_TRUE(boxes_->texts().empty());
}

// Without an own address the menu opens the own-address setup; once it is set, the wizard opens.
TEST_F(FrameWizardsTest, WithoutOwnAddressTheSetupComesFirstAndThenTheWizard) {
    // No identity exists here, so triggering the wizard menu opens the sheet with the wizard
    // pending instead.
    auto frame = MakeFrame();
    PumpFor(20ms);
    auto* sheet = frame->settingsSheet();
    sheet->hide();
    frame->findChild<QAction*>("menu33024")->trigger();
    ASSERT_TRUE(sheet->isVisible());
    ASSERT_TRUE(sheet->hasPending());
    EXPECT_EQ(sheet->pendingKind(), app::kPendingWizard);

    // With makeSelf false the identity exists but is not the own address; ReloadIdentities lets
    // the page see it before it is typed in.
    CreateIdentity("carol@example.com", /*makeSelf=*/false);
    sheet->identityPage()->ReloadIdentities();
    sheet->identityPage()->combo()->setEditText(QStringLiteral("carol@example.com"));
    // IDOK answers the confirmation that follows OK.
    boxes_->Answer(platform::IDOK);
    bool wizardShown = false;
    WhenModal<wizards::CEncryptGuideDlg>([&](wizards::CEncryptGuideDlg* dialog) {
        wizardShown = true;
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("请选择加密的类型"));
        dialog->buttons().cancel->click();
    });
    // After OK saves the address, the pending wizard opens with its first page's title and is
    // cancelled, leaving nothing pending and no job running.
    sheet->okButton()->click();
    ASSERT_TRUE(PumpUntil([&] { return wizardShown; }));
    EXPECT_FALSE(sheet->hasPending());
    EXPECT_TRUE(JobsDone());
}

}  // namespace
}  // namespace apptest
