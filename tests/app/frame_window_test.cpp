// The main window itself: first start, close box and tray, layout saving, toolbar and menus,
// and its window messages.
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <filesystem>

#include "addressbook/ui/link_man_info.h"
#include "app/frame_commands.h"
#include "app/main_frame.h"
#include "app/set_myself_page.h"
#include "app/startup_steps.h"
#include "app/status_line.h"
#include "crypto/keylib/key_store.h"
#include "crypto/ui/key_dialog_hooks.h"
#include "crypto/ui/new_identity_dlg.h"
#include "engine/messages.h"
#include "engine/task_queue.h"
#include "gui/frame_messages.h"
#include "panes/files/dir_list_ctrl.h"
#include "panes/files/left_pane.h"
#include "panes/files/right_pane.h"
#include "platform/message_box.h"
#include "platform/router.h"
#include "store/config_store.h"
#include "tests/app/app_test_support.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;

// Each call builds a new ConfigStore and loads it, so tests see whatever was stored at the moment
// of the call.
store::ConfigStore LoadedConfig() {
    store::ConfigStore config;
    config.LoadConfig();
    return config;
}

TEST_F(AppTest, FirstStartCreatesTheBoxesGreetsAndSetsANewIdentityThroughTheDialogs) {
    // There is no data directory yet, so PrepareDataDirectory must report it as created now; with
    // no identity set, the settings sheet is expected to appear.
    ASSERT_FALSE(fs::exists(DataDir()));
    const app::DataDirectorySetup setup = app::PrepareDataDirectory();
    ASSERT_TRUE(setup.createdNow);
    keyui::InstallKeyLibraryDialogs({});
    auto frame = MakeFrame();
    frame->show();
    app::CEncryptDecryptSetup* sheet = frame->settingsSheet();
    ASSERT_TRUE(PumpUntil([&] { return sheet->isVisible(); }));

    // Boxes and welcome.
    EXPECT_TRUE(fs::is_directory(DataDir() + "加密目录"));
    EXPECT_TRUE(fs::is_directory(DataDir() + "解密目录"));
    store::ConfigStore config = LoadedConfig();
    // Both boxes are created under the data directory and recorded in the configuration; the left
    // pane then shows the decryption box and the right pane the encryption box.
    EXPECT_EQ(config.EncryptDir, DataDir() + "加密目录");
    EXPECT_EQ(config.DecryptDir, DataDir() + "解密目录");
    EXPECT_EQ(frame->leftPane()->Folder(), config.DecryptDir);
    EXPECT_EQ(frame->rightPane()->Folder(), config.EncryptDir);
    ASSERT_TRUE(PumpUntil(
        [&] { return frame->statusLine()->text() == QString::fromUtf8(app::kWelcomeText); }));
    bool firstRun = true;
    // A result of 0 means the flag was read into firstRun.
    ASSERT_EQ(store::ConfigStore::ReadFirstRunFlag(firstRun), 0);
    EXPECT_FALSE(firstRun);  // greeted once

    // OK with no identity is refused and the sheet stays.
    EXPECT_EQ(sheet->tabs()->currentIndex(), 0);
    // With no identity typed, OK records kNeedIdentityText as the only box text and leaves the
    // sheet open.
    EXPECT_TRUE(sheet->identityPage()->typedIdentity().empty());
    sheet->okButton()->click();
    ASSERT_EQ(boxes_->texts(), std::vector<std::string>{app::kNeedIdentityText});
    EXPECT_TRUE(sheet->isVisible());

    // A new identity, created through the dialog.
    sheet->identityPage()->combo()->setEditText(QStringLiteral("alice@example.com"));
    // IDOK is set as the answer for the confirmation box that the OK click below brings up.
    boxes_->Answer(platform::IDOK);  // "你确定要以 ... 作为默认私钥标识吗？"
    bool dialogSeen = false;
    // The new-identity dialog opens with the typed address and RSA checked; a first accept with
    // differing passwords leaves it visible, then matching passwords and EC are set and it is
    // accepted.
    WhenModal<keyui::CNewIdentityDlg>([&](keyui::CNewIdentityDlg* dialog) {
        dialogSeen = true;
        EXPECT_EQ(dialog->emailEdit()->text(), QStringLiteral("alice@example.com"));
        EXPECT_TRUE(dialog->rsaButton()->isChecked());
        dialog->nameEdit()->setText(QStringLiteral("Alice"));
        dialog->passwordEdit()->setText(QString::fromUtf8(kPassword));
        dialog->repeatEdit()->setText(QStringLiteral("something else"));
        dialog->accept();  // refused: the passwords differ
        EXPECT_TRUE(dialog->isVisible());
        dialog->repeatEdit()->setText(QString::fromUtf8(kPassword));
        dialog->ecButton()->setChecked(true);
        dialog->accept();
    });
    sheet->okButton()->click();
    EXPECT_TRUE(dialogSeen);
    const auto texts = boxes_->texts();
    // The three texts so far are the earlier need-identity box, the confirmation and the
    // passwords-differ box, in that order.
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[1], "你确定要以 alice@example.com 作为默认私钥标识吗？");
    EXPECT_EQ(texts[2], keyui::kPasswordsDifferText);
    EXPECT_FALSE(sheet->isVisible());
    // On success the sheet closes, the address is saved as SelfAddress, and the key file lies
    // directly in the data directory's "keys" folder.
    EXPECT_EQ(LoadedConfig().SelfAddress, "alice@example.com");
    EXPECT_EQ(sheet->identityPage()->currentIdentity(), "alice@example.com");
    auto own = keystore::KeyStore::InDataFolder(DataDir()).FindOwnIdentity("alice@example.com");
    ASSERT_TRUE(own);
    EXPECT_EQ(fs::path(own->path).parent_path(), fs::path(DataDir() + "keys"));
}

TEST_F(AppTest, ASecondStartOfTheSameDataDirectoryIsNoFirstStart) {
    ASSERT_TRUE(app::PrepareDataDirectory().createdNow);
    CreateIdentity("bob@example.com");
    {
        auto first = MakeFrame();
        first->show();
        ASSERT_TRUE(PumpUntil(
            [&] { return first->statusLine()->text() == QString::fromUtf8(app::kWelcomeText); }));
    }
    EXPECT_FALSE(app::PrepareDataDirectory().createdNow);
    auto frame = MakeFrame();
    frame->show();
    PumpFor(50ms);
    // An identity exists, so the sheet stays hidden and the status line starts with
    // kStatusStartText instead of the welcome.
    EXPECT_FALSE(frame->settingsSheet()->isVisible());  // an identity is set
    EXPECT_EQ(frame->statusLine()->text(), QString::fromUtf8(app::kStatusStartText));
}

TEST_F(AppTest, TheWelcomeIsShownOnceAndLaterShowsRestoreTheUsualText) {
    ASSERT_TRUE(app::PrepareDataDirectory().createdNow);
    CreateIdentity("bob@example.com");
    auto frame = MakeFrame(/*trayAvailable=*/true);
    frame->show();
    const QString welcome = QString::fromUtf8(app::kWelcomeText);
    ASSERT_TRUE(PumpUntil([&] { return frame->statusLine()->text() == welcome; }));
    // The welcome stays after a further pause as long as the window is not hidden.
    PumpFor(50ms);
    EXPECT_EQ(frame->statusLine()->text(), welcome);  // kept while the window stays
    // Hidden to the tray and brought back: the usual text.
    frame->hide();
    frame->BringToFront();
    PumpFor(20ms);
    EXPECT_EQ(frame->statusLine()->text(), QString::fromUtf8(app::kStatusStartText));
    // The line closed and shown again by the menu: the usual text too.
    frame->statusLine()->SetText(welcome);
    // The status line is visible at this point, so the command leaves the welcome in place; only
    // after the close button has hidden it does the command bring it back with the usual text.
    frame->ExecuteCommand(app::kMenuShowStatusBar);
    EXPECT_EQ(frame->statusLine()->text(), welcome);  // it was never hidden
    frame->statusLine()->closeButton()->click();
    frame->ExecuteCommand(app::kMenuShowStatusBar);
    EXPECT_EQ(frame->statusLine()->text(), QString::fromUtf8(app::kStatusStartText));
}

TEST_F(AppTest, CloseBoxHidesToTheTrayAndOpenBringsTheWindowBack) {
    CreateIdentity("bob@example.com");
    auto frame = MakeFrame(/*trayAvailable=*/true);
    frame->show();
    // With a tray available, close hides the window without exiting, and kTrayOpen shows it again
    // without leaving it minimised.
    frame->close();
    PumpFor(20ms);
    EXPECT_FALSE(frame->isVisible());
    EXPECT_FALSE(frame->exiting());
    frame->ExecuteCommand(app::kTrayOpen);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_FALSE(frame->isMinimized());
}

TEST_F(AppTest, WithoutATrayTheCloseBoxMinimises) {
    CreateIdentity("bob@example.com");
    auto frame = MakeFrame(/*trayAvailable=*/false);
    frame->show();
    // With no tray, close keeps the window visible but minimised, and kShowRestore undoes the
    // minimising.
    frame->close();
    PumpFor(20ms);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_TRUE(frame->isMinimized());
    frame->ExecuteCommand(app::kShowRestore);
    EXPECT_FALSE(frame->isMinimized());
}

TEST_F(AppTest, WindowLayoutIsSavedAtExitButNotForAWindowBelow400By200) {
    CreateIdentity("bob@example.com");
    {
        auto frame = MakeFrame();
        frame->show();
        // An 820 x 610 window is saved by Exit together with the current widths of both panes;
        // LeftViewHeight only has to exceed 100.
        frame->resize(820, 610);
        PumpFor(20ms);
        frame->Exit();
        store::ConfigStore config = LoadedConfig();
        EXPECT_EQ(config.MainFrmWidth, 820);
        EXPECT_EQ(config.MainFrmHeight, 610);
        EXPECT_EQ(config.LeftViewWidth, frame->leftPane()->width());
        EXPECT_EQ(config.RightViewWidth, frame->rightPane()->width());
        EXPECT_GT(config.LeftViewHeight, 100);
    }
    {
        auto frame = MakeFrame();
        // The size is read before show, so it comes from the configuration saved by the first
        // block.
        EXPECT_EQ(frame->size(), QSize(820, 610));  // restored from the configuration
        frame->show();
        frame->resize(300, 150);
        PumpFor(20ms);
        // As small as the layout allows: narrower than 400 pixels in any case.
        ASSERT_LT(frame->width(), app::kMinSavedWidth);
        frame->Exit();
        store::ConfigStore config = LoadedConfig();
        EXPECT_EQ(config.MainFrmWidth, 820);
        EXPECT_EQ(config.MainFrmHeight, 610);
    }
}

TEST_F(AppTest, ToolbarAndMenusCarryEveryCommandNumber) {
    CreateIdentity("bob@example.com");
    auto frame = MakeFrame();
    std::vector<int> toolbar;
    std::vector<QString> texts;
    for (QAction* action : frame->toolBar()->actions()) {
        // Each toolbar action carries its command number in data(); numbers and texts are compared
        // in order, not just as sets.
        toolbar.push_back(action->data().toInt());
        texts.push_back(action->text());
    }
    EXPECT_EQ(toolbar, (std::vector<int>{4096, 4097, 4098, 4099, 4100, 4101, 4103}));
    EXPECT_EQ(texts, (std::vector<QString>{"加密向导", "解密向导", "联系人", "设置", "刷新",
                                           "私钥管理", "退出"}));
    EXPECT_EQ(frame->toolBar()->iconSize(), QSize(46, 46));
    for (QAction* action : frame->toolBar()->actions())
        EXPECT_FALSE(action->icon().isNull()) << action->text().toStdString();

    std::set<int> menuNumbers;
    // A std::function lets the lambda call itself on submenus; separators are skipped and every
    // other action adds its number.
    std::function<void(QMenu*)> collect = [&](QMenu* menu) {
        for (QAction* action : menu->actions()) {
            if (action->menu())
                collect(action->menu());
            else if (!action->isSeparator())
                menuNumbers.insert(action->data().toInt());
        }
    };
    // Numbers from every menu level go into one set, so the order of menus and repeated numbers do
    // not matter.
    for (QAction* top : frame->menuBar()->actions())
        collect(top->menu());
    EXPECT_EQ(menuNumbers, (std::set<int>{33024, 33025, 33023, 33028, 33029, 33030, 33003, 33031,
                                          33026, 33027, 33033, 57664}));
    // Every menu number must map to a FrameCommand other than None.
    for (int number : menuNumbers)
        EXPECT_NE(app::CommandOf(number), app::FrameCommand::None) << number;
}

// The toolbar's, the menu's and the older contacts number open the address-book window.
TEST_F(AppTest, ContactsCommandsOpenTheAddressBookWindow) {
    CreateIdentity("bob@example.com");
    auto frame = MakeFrame();
    for (int number : {app::kToolbarContacts, app::kMenuContacts, 32875}) {
        // The caption is reset and a handler is registered for each number, so a number that opens
        // no window fails with an empty caption.
        QString caption;
        // The window must open in normal mode, not as a picker; reject closes it without changes.
        WhenModal<bookui::CLinkManInfo>([&caption](bookui::CLinkManInfo* window) {
            caption = window->windowTitle();
            EXPECT_FALSE(window->pickerMode());
            window->reject();
        });
        frame->ExecuteCommand(number);
        EXPECT_EQ(caption, QStringLiteral("联系人记录")) << number;
    }
    EXPECT_TRUE(boxes_->texts().empty());
}

TEST_F(AppTest, EncryptionWizardWithoutIdentityOpensTheSettingsWithTheWizardPending) {
    // No identity is created, so the sheet is hidden first and its visibility afterwards comes
    // from the command alone.
    auto frame = MakeFrame();
    PumpFor(20ms);
    frame->settingsSheet()->hide();
    frame->ExecuteCommand(app::kMenuEncryptWizard);
    EXPECT_TRUE(frame->settingsSheet()->isVisible());
    EXPECT_TRUE(frame->settingsSheet()->hasPending());
    // The command records the wizard as pending on the sheet instead of opening it.
    EXPECT_EQ(frame->settingsSheet()->pendingKind(), app::kPendingWizard);
}

TEST_F(AppTest, SettingsCommandsAndMessage0x800ShowTheSheet) {
    CreateIdentity("bob@example.com");
    auto frame = MakeFrame();
    for (int number : {4099, 33028, 32997}) {
        frame->settingsSheet()->hide();
        frame->ExecuteCommand(number);
        EXPECT_TRUE(frame->settingsSheet()->isVisible()) << number;
    }
    frame->settingsSheet()->hide();
    // The message posted to the window's id shows the sheet as well, but unlike the wizard command
    // it leaves nothing pending.
    ASSERT_TRUE(platform::PostMessage(frame->windowId(), gui::kWmShowSettings));
    ASSERT_TRUE(PumpUntil([&] { return frame->settingsSheet()->isVisible(); }));
    EXPECT_FALSE(frame->settingsSheet()->hasPending());
}

TEST_F(AppTest, RefreshMessageReloadsTheNamedPanes) {
    CreateIdentity("bob@example.com");
    auto frame = MakeFrame();
    auto* left = dynamic_cast<panes::CLeftPane*>(frame->leftPane());
    auto* right = dynamic_cast<panes::CRightPane*>(frame->rightPane());
    ASSERT_TRUE(left && right);
    // Counts the rows in a list's model.
    auto rows = [](panes::CDirListCtrl* list) { return list->listModel()->rowCountValue(); };
    const store::ConfigStore config = LoadedConfig();
    testsupport::WriteFile(fs::path(config.DecryptDir) / "new-left.txt", "l");
    testsupport::WriteFile(fs::path(config.EncryptDir) / "new-right.txt", "r");
    // Only the right pane is reloaded, so the new file appears there while the left list stays at
    // 0 rows; the second message reverses the roles.
    platform::PostMessage(frame->windowId(), engine::kWmRefreshPanes, engine::kLeftKept,
                          engine::kRightReloaded);
    ASSERT_TRUE(PumpUntil([&] { return rows(right->localList()) == 1; }));
    EXPECT_EQ(rows(left->list()), 0);
    platform::PostMessage(frame->windowId(), engine::kWmRefreshPanes, engine::kLeftReloaded,
                          engine::kRightKept);
    ASSERT_TRUE(PumpUntil([&] { return rows(left->list()) == 1; }));
    EXPECT_EQ(left->list()->listModel()->row(0).name, "new-left.txt");
}

TEST_F(AppTest, ClipboardHandOverHidesTheWindowAndQueuesTheEncryptedFile) {
    CreateIdentity("bob@example.com");
    auto frame = MakeFrame();
    frame->show();
    const fs::path file = testsupport::WriteFile(Work() / "mail" / "letter.txt.p7m", "not cms");
    // The clipboard holds a fixed eight-character prefix followed by the file's path.
    QGuiApplication::clipboard()->setText(QStringLiteral("12345678") +
                                          QString::fromStdString(file.string()));
    // The test is skipped when the set text cannot be read back.
    if (QGuiApplication::clipboard()->text().isEmpty())
        GTEST_SKIP() << "this platform has no clipboard";
    // With the middleware holding, the job stays queued, so the test can see one held item and one
    // task while the window is hidden.
    middleware_->SetHold(true);
    platform::PostMessage(frame->windowId(), gui::kWmClipboardHandOver);
    ASSERT_TRUE(PumpUntil([&] { return middleware_->heldNow() == 1; }));
    EXPECT_FALSE(frame->isVisible());
    EXPECT_EQ(engine::CTaskQueue::Instance().TaskCount(), 1u);
}

}  // namespace
}  // namespace apptest
