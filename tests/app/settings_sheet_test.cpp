// The settings sheet: its pages, the folder rules, and the request it holds while no own
// identity is set.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <filesystem>

#include "app/box_folder_rules.h"
#include "app/encrypt_decrypt_setup.h"
#include "app/main_frame.h"
#include "app/set_myself_page.h"
#include "engine/engine_sync.h"
#include "engine/thread_registry.h"
#include "panes/files/dir_list_ctrl.h"
#include "panes/files/left_pane.h"
#include "platform/message_box.h"
#include "platform/router.h"
#include "store/config_store.h"
#include "tests/app/app_test_support.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;

// Reads the stored configuration fresh each time, so the checks see what was saved rather than an
// object still in memory.
store::ConfigStore LoadedConfig() {
    store::ConfigStore config;
    config.LoadConfig();
    return config;
}

// Bob is the own identity and alice is not. The configured values must show up as the matching
// page controls.
TEST_F(AppTest, SheetShowsTwoPagesFilledFromTheConfiguration) {
    CreateIdentity("bob@example.com");
    CreateIdentity("alice@example.com", /*makeSelf=*/false);
    store::ConfigStore config = LoadedConfig();
    // EncryptRule 1 shows as packed, DeleteFileAfterEncrypt 1 as keep the sources, and
    // MouseDropSetup false as dropping for others.
    config.EncryptRule = 1;
    config.DeleteFileAfterEncrypt = 1;
    config.MouseDropSetup = false;
    config.InputPwdDecrypt = true;
    config.EncryptDir = "/srv/box";
    ASSERT_EQ(config.SaveConfig(), 0);
    auto frame = MakeFrame();
    auto* sheet = frame->settingsSheet();
    sheet->ShowSheet();
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("设置"));
    ASSERT_EQ(sheet->tabs()->count(), 2);
    EXPECT_EQ(sheet->tabs()->tabText(0), QStringLiteral("私钥设置"));
    EXPECT_EQ(sheet->tabs()->tabText(1), QStringLiteral("加解密设置"));
    EXPECT_EQ(sheet->identityPage()->currentLabel()->text(),
              QStringLiteral("当前默认私钥： bob@example.com"));
    QComboBox* combo = sheet->identityPage()->combo();
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("alice@example.com"));
    // The combo box lists both identities and selects alice, at index 0.
    EXPECT_EQ(combo->currentIndex(), 0);
    // Where the chosen identity's key lives: here its key file.
    EXPECT_TRUE(
        sheet->identityPage()->keyLocationLabel()->text().startsWith(QStringLiteral("私钥位置：")))
        << sheet->identityPage()->keyLocationLabel()->text().toStdString();
    EXPECT_TRUE(sheet->identityPage()->keyLocationLabel()->text().endsWith(QStringLiteral(".p12")))
        << sheet->identityPage()->keyLocationLabel()->text().toStdString();
    auto* page = sheet->settingsPage();
    EXPECT_EQ(page->encryptDirEdit()->text(), QStringLiteral("/srv/box"));
    EXPECT_TRUE(page->encryptDirEdit()->isReadOnly());
    EXPECT_TRUE(page->packed()->isChecked());
    EXPECT_TRUE(page->deleteNo()->isChecked());
    EXPECT_TRUE(page->dropForOthers()->isChecked());
    EXPECT_TRUE(page->askPassword()->isChecked());
}

// button is a pointer to a page member function that returns one radio button; the numbers are the
// config values it must store.
struct RadioCase {
    const char* name;
    QRadioButton* (app::CLocalEncryptSetupDlg::*button)() const;
    int encryptRule;
    int deleteAfter;
};

TEST_F(AppTest, OkStoresTheChosenRulesWithTheirNumbers) {
    // The mapping under test: deleteYes stores rule 0 with delete 0, deleteNo stores rule 0 with
    // delete 1, and packed stores rule 1 with delete 0.
    const RadioCase cases[] = {
        {"one by one, delete", &app::CLocalEncryptSetupDlg::deleteYes, 0, 0},
        {"keep sources", &app::CLocalEncryptSetupDlg::deleteNo, 0, 1},
        {"packed", &app::CLocalEncryptSetupDlg::packed, 1, 0},
    };
    CreateIdentity("bob@example.com");
    auto frame = MakeFrame();
    auto* sheet = frame->settingsSheet();
    for (const RadioCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from zeros, so a value left by the previous case cannot pass for this
        // one.
        store::ConfigStore reset = LoadedConfig();
        reset.EncryptRule = 0;
        reset.DeleteFileAfterEncrypt = 0;
        reset.SaveConfig();
        sheet->ShowSheet();
        (sheet->settingsPage()->*c.button)()->setChecked(true);
        sheet->settingsPage()->askPassword()->setChecked(true);
        sheet->okButton()->click();
        EXPECT_FALSE(sheet->isVisible());
        store::ConfigStore config = LoadedConfig();
        EXPECT_EQ(config.EncryptRule, c.encryptRule);
        EXPECT_EQ(config.DeleteFileAfterEncrypt, c.deleteAfter);
        EXPECT_TRUE(config.InputPwdDecrypt);
        // OK also stores the own identity, bob, the only one created.
        EXPECT_EQ(config.SelfAddress, "bob@example.com");
    }
}

TEST_F(AppTest, FolderChooserRefusesNetworkPathsAndFoldersWithoutWriteRight) {
    CreateIdentity("bob@example.com");
    auto frame = MakeFrame();
    auto* sheet = frame->settingsSheet();
    sheet->ShowSheet();
    auto* page = sheet->settingsPage();
    const QString before = page->encryptDirEdit()->text();

    // nextFolder_ is what the folder chooser returns to the page. A path starting with // is
    // refused as a network path, and /proc as having no write right.
    nextFolder_ = "//fileserver/share/box";
    page->ChooseEncryptDir();
    nextFolder_ = "/proc";
    page->ChooseDecryptDir();
    // One message box per refusal, in that order, and the edit field keeps its earlier text.
    EXPECT_EQ(boxes_->texts(),
              (std::vector<std::string>{app::kNetworkPathText, app::kNoRightText}));
    EXPECT_EQ(page->encryptDirEdit()->text(), before);

    const fs::path chosen = Work() / "my box";
    fs::create_directories(chosen);
    nextFolder_ = chosen.string();
    page->ChooseEncryptDir();
    EXPECT_EQ(page->encryptDirEdit()->text(), QString::fromStdString(chosen.string()));
    // An accepted folder adds no further message box.
    EXPECT_EQ(boxes_->texts().size(), 2u);
    sheet->okButton()->click();
    EXPECT_EQ(LoadedConfig().EncryptDir, chosen.string());

    // Cancel keeps nothing.
    sheet->ShowSheet();
    // A folder chosen and then cancelled leaves the stored EncryptDir as the last confirmed one.
    nextFolder_ = (Work()).string();
    page->ChooseEncryptDir();
    sheet->cancelButton()->click();
    EXPECT_EQ(LoadedConfig().EncryptDir, chosen.string());
}

TEST_F(AppTest, SetButtonRefusesAnEmptyIdentity) {
    auto frame = MakeFrame();
    PumpFor(20ms);
    auto* page = frame->settingsSheet()->identityPage();
    // An empty identity shows exactly one box and stores no own address.
    page->combo()->setEditText(QString());
    page->setButton()->click();
    EXPECT_EQ(boxes_->texts(), std::vector<std::string>{app::kEmptyIdentityText});
    EXPECT_TRUE(LoadedConfig().SelfAddress.empty());
}

TEST_F(AppTest, EncryptionRequestWithoutIdentityWaitsInTheSheetAndCancelDropsIt) {
    auto frame = MakeFrame();
    PumpFor(20ms);
    const fs::path source = testsupport::WriteFile(Work() / "docs" / "plan.txt", "plan");
    auto request = engine::NewRequest();
    request->Kind = engine::kKindEncryptSelf;
    request->AddItem(source.string());

    // With no own identity the request is not run. The sheet opens holding it as a pending
    // encryption.
    EXPECT_EQ(frame->Dispatch(*request), engine::DispatchResult::PendingIdentity);
    auto* sheet = frame->settingsSheet();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->hasPending());
    EXPECT_EQ(sheet->pendingKind(), app::kPendingEncrypt);
    sheet->cancelButton()->click();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(sheet->hasPending());
    // Events are pumped briefly so that a job started by mistake would show up as a dialog or a
    // middleware execution.
    PumpFor(50ms);
    EXPECT_TRUE(ProgressDialogs().empty());
    EXPECT_EQ(middleware_->executions(), 0);

    // Again, and this time the user sets an identity that has a key and presses OK.
    EXPECT_EQ(frame->Dispatch(*request), engine::DispatchResult::PendingIdentity);
    // The identity is created after the dispatch, so ReloadIdentities is needed before the combo
    // box can offer it.
    CreateIdentity("carol@example.com", /*makeSelf=*/false);
    sheet->identityPage()->ReloadIdentities();
    sheet->identityPage()->combo()->setEditText(QStringLiteral("carol@example.com"));
    // The answer is queued before the click. It answers the confirmation box whose text is checked
    // at the end.
    boxes_->Answer(platform::IDOK);
    sheet->okButton()->click();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(LoadedConfig().SelfAddress, "carol@example.com");
    ASSERT_TRUE(PumpUntil([&] {
        // Waits until the output exists beside the source and the job is finished.
        return fs::exists(Work() / "docs" / "plan.txt.P7M") && ProgressDialogs().empty() &&
               !engine::CThreadMgrEx::Instance().bHasThreadRun();
    }));
    EXPECT_EQ(boxes_->texts(),
              std::vector<std::string>{"你确定要以 carol@example.com 作为默认私钥标识吗？"});
}

// The same gesture gives the same result whether or not it had to wait for the identity: a
// packed pane encryption into the folder the right pane shows keeps its folder and its name
// (after the last item) once the sheet is confirmed.
TEST_F(AppTest, PaneEncryptionThatWaitedForTheIdentityKeepsItsFolderAndName) {
    const fs::path box = Work() / "box";
    fs::create_directories(box / "sub");
    store::ConfigStore config = LoadedConfig();
    // Packed rule, a configured encrypt folder, and no own identity, so the pane encryption must
    // wait in the sheet.
    config.SelfAddress.clear();
    config.EncryptRule = 1;
    config.EncryptDir = box.string();
    config.DeleteFileAfterEncrypt = 1;
    ASSERT_EQ(config.SaveConfig(), 0);
    testsupport::WriteFile(Work() / "src" / "x1.txt", "one");
    testsupport::WriteFile(Work() / "src" / "x2.txt", "two");
    auto frame = MakeFrame();
    PumpFor(20ms);
    auto* left = dynamic_cast<panes::CLeftPane*>(frame->leftPane());
    ASSERT_NE(left, nullptr);
    left->SetFolder((Work() / "src").string());
    // The right pane shows box/sub. That folder, not the configured box, is where the archive must
    // land.
    frame->rightPane()->SetFolder((box / "sub").string());
    left->list()->SelectNames({"x1.txt", "x2.txt"});
    left->EncryptSelection(true);

    auto* sheet = frame->settingsSheet();
    ASSERT_TRUE(sheet->isVisible());
    ASSERT_TRUE(sheet->hasPending());
    CreateIdentity("carol@example.com", /*makeSelf=*/false);
    sheet->identityPage()->ReloadIdentities();
    sheet->identityPage()->combo()->setEditText(QStringLiteral("carol@example.com"));
    boxes_->Answer(platform::IDOK);
    sheet->okButton()->click();
    ASSERT_TRUE(PumpUntil([&] {
        // The archive is named after the last selected item, x2.txt.
        return fs::exists(box / "sub" / "x2.txt.zip.P7M") && ProgressDialogs().empty() &&
               !engine::CThreadMgrEx::Instance().bHasThreadRun();
    }));
    EXPECT_FALSE(fs::exists(box / "x1.txt.ZIP.P7M"));
    // The only entry left in box is the sub folder, so nothing was written into the configured
    // folder itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(box), fs::directory_iterator()), 1);
}

TEST_F(AppTest, SettingsRequestOpensTheSheetInFront) {
    CreateIdentity("bob@example.com");
    auto frame = MakeFrame();
    auto request = engine::NewRequest();
    request->Kind = engine::kKindSettings;
    // A settings request opens the sheet rather than starting a job.
    EXPECT_EQ(frame->Dispatch(*request), engine::DispatchResult::SettingsOpened);
    EXPECT_TRUE(frame->settingsSheet()->isVisible());
}

TEST_F(AppTest, KeysChangedMessageRefillsTheIdentityList) {
    CreateIdentity("bob@example.com");
    auto frame = MakeFrame();
    auto* page = frame->settingsSheet()->identityPage();
    frame->settingsSheet()->ShowSheet();
    ASSERT_EQ(page->combo()->count(), 1);
    // The page registers its window as the one that receives key-change messages.
    EXPECT_EQ(app::OwnIdentityPageWindow(), page->windowId());
    CreateIdentity("dave@example.com", false);
    // Dave is created without becoming the own identity. The posted message makes the page reload,
    // so the count goes from 1 to 2.
    platform::PostMessage(page->windowId(), engine::kWmKeysChanged);
    ASSERT_TRUE(PumpUntil([&] { return page->combo()->count() == 2; }));
}

}  // namespace
}  // namespace apptest
