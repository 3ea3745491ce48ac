// The account manager and editor, the bar's site box and the name-entry dialog (offscreen, no
// server needed).
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "panes/ftp/ftp_account_dialog.h"
#include "panes/ftp/input_file_name_dlg.h"
#include "panes/ftp/list_ftp_info.h"
#include "store/ftp_password_keeper.h"
#include "tests/panes/ftp/ftp_pane_test_support.h"

namespace ftppane {
namespace {

using apptest::WhenModal;

// A non-empty user gives a named account with password "pw"; an empty user gives an anonymous
// account with an empty password. Address and port are always the same.
store::FtpAccountEntry Account(const std::string& name, const std::string& user = "bob") {
    store::FtpAccountEntry entry;
    entry.Accountname = name;
    entry.AccountAddress = "ftp.example.org";
    entry.AccountPort = "21";
    entry.UserName = user;
    entry.PassWord = user.empty() ? "" : "pw";
    entry.anonymity = user.empty();
    return entry;
}

// Adds to whatever accounts the saved config already holds; a non-zero SaveConfig result fails the
// test.
void SaveAccounts(const std::vector<store::FtpAccountEntry>& accounts) {
    store::ConfigStore config;
    config.LoadConfig();
    for (const auto& a : accounts)
        config.AddFtpAccount(a);
    ASSERT_EQ(config.SaveConfig(), 0);
}

// Reads the accounts from disk on every call, so each check sees what was actually saved.
std::vector<store::FtpAccountEntry> SavedAccounts() {
    store::ConfigStore config;
    config.LoadConfig();
    return config.FtpAccount;
}

using AccountDialogs = FtpPaneTest;

TEST_F(AccountDialogs, AnAccountAddedThroughTheBarsManagerIsSavedAndOffered) {
    MakePane();
    EXPECT_EQ(bar_->siteBox()->count(), 0);
    // The handlers are registered before the click and are picked by dialog type; the manager
    // opens first and its Add button opens the editor inside it.
    WhenModal<panes::CFtpInfoEdtDlg>([](panes::CFtpInfoEdtDlg* editor) {
        EXPECT_EQ(editor->windowTitle(), QStringLiteral("新增帐号"));
        editor->nameField()->setText(QStringLiteral("工作服务器"));
        // keyClicks types as a user would, so the fields' edit handling runs, unlike setText on
        // the name field.
        QTest::keyClicks(editor->addressField(), QStringLiteral("10.0.0.5/incoming"));
        QTest::keyClicks(editor->portField(), QStringLiteral("2121"));
        QTest::keyClicks(editor->userField(), QStringLiteral("carol"));
        QTest::keyClicks(editor->passwordField(), QStringLiteral("s3cret"));
        editor->accept();
    });
    WhenModal<panes::CListFtpInfo>([](panes::CListFtpInfo* manager) {
        EXPECT_EQ(manager->list()->topLevelItemCount(), 0);
        QTest::mouseClick(manager->addButton(), Qt::LeftButton);
        // The manager refilled from the file after the editor's OK.
        ASSERT_EQ(manager->list()->topLevelItemCount(), 1);
        QTreeWidgetItem* row = manager->list()->topLevelItem(0);
        // The password is shown as dots, never in clear (nor its length).
        const QStringList expected = {
            "1", "工作服务器", "10.0.0.5/incoming", "2121", "carol", "●●●●●●●●", "否"};
        for (int column = 0; column < 7; ++column) {
            EXPECT_EQ(row->text(column), expected[column]) << column;
            EXPECT_FALSE(row->text(column).contains(QStringLiteral("s3cret"))) << column;
            EXPECT_FALSE(row->toolTip(column).contains(QStringLiteral("s3cret"))) << column;
        }
        QTest::mouseClick(manager->okButton(), Qt::LeftButton);
    });
    // The click opens the manager; both handlers above run inside the modal loops it starts.
    QTest::mouseClick(bar_->manageButton(), Qt::LeftButton);

    const auto saved = SavedAccounts();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].ID, "1");
    EXPECT_EQ(saved[0].Accountname, "工作服务器");
    EXPECT_EQ(saved[0].AccountAddress, "10.0.0.5/incoming");
    EXPECT_EQ(saved[0].AccountPort, "2121");
    EXPECT_EQ(saved[0].UserName, "carol");
    EXPECT_EQ(saved[0].PassWord, "s3cret");
    EXPECT_FALSE(saved[0].anonymity);
    ASSERT_EQ(bar_->siteBox()->count(), 1);
    EXPECT_EQ(bar_->siteBox()->currentText(), QStringLiteral("工作服务器"));
    // The site box keeps the account's ID as item data next to the shown name.
    EXPECT_EQ(bar_->siteBox()->currentData().toString(), QStringLiteral("1"));
    EXPECT_TRUE(boxes_->texts().empty());
}

// Deleting in the manager and then closing it with reject still reloads the bar's sites; the
// remaining "two" keeps ID 2, so IDs are not renumbered.
TEST_F(AccountDialogs, TheSitesAreReloadedHoweverTheManagerCloses) {
    SaveAccounts({Account("one"), Account("two")});
    MakePane();
    ASSERT_EQ(bar_->siteBox()->count(), 2);
    WhenModal<panes::CListFtpInfo>([this](panes::CListFtpInfo* manager) {
        manager->list()->topLevelItem(0)->setSelected(true);
        // Queues the OK answer for the confirmation box that the Delete click raises.
        boxes_->Answer(platform::IDOK);
        QTest::mouseClick(manager->deleteButton(), Qt::LeftButton);
        manager->reject();
    });
    QTest::mouseClick(bar_->manageButton(), Qt::LeftButton);
    ASSERT_EQ(bar_->siteBox()->count(), 1);
    EXPECT_EQ(bar_->siteBox()->currentText(), QStringLiteral("two"));
    EXPECT_EQ(bar_->siteBox()->currentData().toString(), QStringLiteral("2"));
}

struct EmptyFieldCase {
    const char* name;
    const char* address;
    const char* port;
    // Names the message box text expected for the case; null means the editor accepts and saves.
    const char* message;  // nullptr: accepted and saved
};

TEST_F(AccountDialogs, TheEditorRefusesEmptyFieldsInOrder) {
    // Fields are checked as name, address, port, and only the first empty one is reported: {"",
    // "host", "21"} gives the name message, {"site", "", "21"} the address message.
    const EmptyFieldCase cases[] = {
        {"", "", "", panes::kNameEmptyText},         {"", "host", "21", panes::kNameEmptyText},
        {"site", "", "", panes::kAddressEmptyText},  {"site", "", "21", panes::kAddressEmptyText},
        {"site", "host", "", panes::kPortEmptyText}, {"site", "host", "21", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "|" + c.address + "|" + c.port);
        // Saving a default store clears the accounts left by the previous case.
        ASSERT_EQ(store::ConfigStore{}.SaveConfig(), 0);  // no accounts
        // Boxes made per case, so texts() holds only this case's messages.
        testsupport::ScriptedMessageBoxes boxes;
        panes::CFtpInfoEdtDlg editor;
        editor.nameField()->setText(QString::fromUtf8(c.name));
        editor.addressField()->setText(QString::fromUtf8(c.address));
        editor.portField()->setText(QString::fromUtf8(c.port));
        // open() shows the editor without a modal loop, so accept can be called and its visibility
        // checked afterwards.
        editor.open();
        editor.accept();
        if (c.message) {
            EXPECT_EQ(boxes.texts(), std::vector<std::string>{c.message});
            // A refused OK leaves the editor open with a Rejected result and nothing saved.
            EXPECT_TRUE(editor.isVisible());
            EXPECT_EQ(editor.result(), QDialog::Rejected);
            EXPECT_TRUE(SavedAccounts().empty());
        } else {
            EXPECT_TRUE(boxes.texts().empty());
            EXPECT_EQ(editor.result(), QDialog::Accepted);
            ASSERT_EQ(SavedAccounts().size(), 1u);
            EXPECT_EQ(SavedAccounts()[0].Accountname, "site");
        }
    }
}

// Typing a user or a password unchecks and disables the anonymous box, and clearing the field
// enables it again; an anonymous account is saved with an empty user name.
TEST_F(AccountDialogs, AUserNameOrPasswordRulesOutAnonymous) {
    panes::CFtpInfoEdtDlg editor;
    QCheckBox* anonymous = editor.anonymousBox();
    EXPECT_TRUE(anonymous->isEnabled());
    anonymous->setChecked(true);
    QTest::keyClicks(editor.userField(), QStringLiteral("u"));
    EXPECT_FALSE(anonymous->isChecked());
    EXPECT_FALSE(anonymous->isEnabled());
    editor.userField()->clear();
    EXPECT_TRUE(anonymous->isEnabled());
    QTest::keyClicks(editor.passwordField(), QStringLiteral("p"));
    EXPECT_FALSE(anonymous->isEnabled());
    EXPECT_EQ(editor.passwordField()->echoMode(), QLineEdit::Password);
    editor.passwordField()->clear();
    EXPECT_TRUE(anonymous->isEnabled());
    anonymous->setChecked(true);
    editor.nameField()->setText("anon");
    editor.addressField()->setText("host");
    editor.portField()->setText("21");
    editor.accept();
    ASSERT_EQ(SavedAccounts().size(), 1u);
    EXPECT_TRUE(SavedAccounts()[0].anonymity);
    EXPECT_TRUE(SavedAccounts()[0].UserName.empty());
}

// Editing the second of two accounts keeps its ID 2 and replaces that record in place, leaves the
// first one untouched and updates the port in column 3 of its row.
TEST_F(AccountDialogs, EditingKeepsTheIdAndReplacesTheRecord) {
    SaveAccounts({Account("one"), Account("two")});
    panes::CListFtpInfo manager;
    manager.list()->topLevelItem(1)->setSelected(true);
    WhenModal<panes::CFtpInfoEdtDlg>([](panes::CFtpInfoEdtDlg* editor) {
        EXPECT_EQ(editor->windowTitle(), QStringLiteral("编辑帐号"));
        EXPECT_EQ(editor->nameField()->text(), QStringLiteral("two"));
        EXPECT_EQ(editor->userField()->text(), QStringLiteral("bob"));
        editor->portField()->setText("990");
        editor->accept();
    });
    manager.Edit();
    const auto saved = SavedAccounts();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[1].ID, "2");
    EXPECT_EQ(saved[1].AccountPort, "990");
    EXPECT_EQ(saved[0].Accountname, "one");
    EXPECT_EQ(saved[0].AccountPort, "21");
    EXPECT_EQ(manager.list()->topLevelItem(1)->text(3), QStringLiteral("990"));
}

// Where the passwords are kept, as far as the editor uses it: which accounts it was told to forget.
class RecordingKeeper final : public store::FtpPasswordKeeper {
  public:
    // Keep and Recall do nothing useful here; only Forget is recorded, as user@address.
    bool Keep(const store::FtpAccountEntry&) override { return false; }
    std::optional<std::string> Recall(const store::FtpAccountEntry&) override {
        return std::nullopt;
    }
    void Forget(const store::FtpAccountEntry& account) override {
        forgotten.push_back(account.UserName + "@" + account.AccountAddress);
    }
    std::vector<std::string> forgotten;
};

struct PasswordEdit {
    const char* name;
    bool editing;          // the editor opened on a saved account
    const char* password;  // what the password field holds at OK
    const char* user;      // what the user field holds at OK
    bool forgotten;        // the saved account's kept password is forgotten
};

class AccountPasswordEdits : public FtpPaneTest,
                             public testing::WithParamInterface<PasswordEdit> {};

// Only a password the user cleared is forgotten where it is kept, under the saved account's
// user and server, even when the user name changed too.
TEST_P(AccountPasswordEdits, AClearedPasswordIsForgottenWhereItIsKept) {
    const PasswordEdit& c = GetParam();
    // Installs the recording keeper; Uninstall's destructor removes it again even when an
    // assertion returns early.
    auto keeper = std::make_shared<RecordingKeeper>();
    store::SetFtpPasswordKeeper(keeper);
    struct Uninstall {
        ~Uninstall() { store::SetFtpPasswordKeeper(nullptr); }
    } uninstall;
    SaveAccounts({Account("office")});
    // An editing case opens the editor on the saved account, otherwise a new-account editor is
    // used.
    std::unique_ptr<panes::CFtpInfoEdtDlg> editor =
        c.editing ? std::make_unique<panes::CFtpInfoEdtDlg>(SavedAccounts()[0])
                  : std::make_unique<panes::CFtpInfoEdtDlg>();
    editor->nameField()->setText(QStringLiteral("office"));
    editor->addressField()->setText(QStringLiteral("ftp.example.org"));
    editor->portField()->setText(QStringLiteral("21"));
    editor->userField()->setText(QString::fromUtf8(c.user));
    editor->passwordField()->setText(QString::fromUtf8(c.password));
    editor->open();
    editor->accept();
    ASSERT_EQ(editor->result(), QDialog::Accepted);
    EXPECT_EQ(keeper->forgotten, c.forgotten ? std::vector<std::string>{"bob@ftp.example.org"}
                                             : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Edits, AccountPasswordEdits,
    testing::Values(PasswordEdit{"cleared", true, "", "bob", true},
                    PasswordEdit{"cleared_and_user_changed", true, "", "carol", true},
                    PasswordEdit{"kept", true, "pw", "bob", false},
                    PasswordEdit{"changed", true, "new-pw", "bob", false},
                    PasswordEdit{"new_account_without_password", false, "", "bob", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The third account has no user, so its column 6 shows "是". Edit and Delete with nothing selected
// each show their own message.
TEST_F(AccountDialogs, EditAndDeleteNeedASelectionAndDeleteAsksFirst) {
    SaveAccounts({Account("one"), Account("two"), Account("three", "")});
    panes::CListFtpInfo manager;
    EXPECT_EQ(manager.list()->topLevelItem(2)->text(6), QStringLiteral("是"));
    manager.Edit();
    manager.Delete();
    EXPECT_EQ(boxes_->texts(), (std::vector<std::string>{panes::kChooseAccountText,
                                                         panes::kChooseAccountToDeleteText}));

    manager.list()->topLevelItem(0)->setSelected(true);
    manager.list()->topLevelItem(2)->setSelected(true);
    // Answering cancel to the confirmation leaves all three accounts saved.
    boxes_->Answer(platform::IDCANCEL);
    manager.Delete();
    EXPECT_EQ(SavedAccounts().size(), 3u);

    manager.list()->topLevelItem(0)->setSelected(true);
    manager.list()->topLevelItem(2)->setSelected(true);
    // Answering OK deletes both selected accounts, leaving only "two" in the saved file and in the
    // list.
    boxes_->Answer(platform::IDOK);
    manager.Delete();
    EXPECT_EQ(boxes_->texts().back(), panes::kDeleteAccountsQuestion);
    const auto saved = SavedAccounts();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].Accountname, "two");
    ASSERT_EQ(manager.list()->topLevelItemCount(), 1);
    EXPECT_EQ(manager.list()->topLevelItem(0)->text(1), QStringLiteral("two"));
}

// A non-empty old name gives the rename form, showing the old name read-only with the preset name
// selected; an empty old name gives the new-folder form, which hides the old-name row and places
// the new-name label and field at fixed positions.
TEST_F(AccountDialogs, TheNameEntryHasARenameFormAndANewFolderForm) {
    panes::CInputFileNameDlg rename(QStringLiteral("old.txt"), QStringLiteral("old.txt"));
    rename.show();
    QApplication::processEvents();
    EXPECT_EQ(rename.windowTitle(), QStringLiteral("输入新名称"));
    EXPECT_FALSE(rename.IsNewFolderForm());
    EXPECT_TRUE(rename.oldField()->isVisible());
    EXPECT_TRUE(rename.oldField()->isReadOnly());
    EXPECT_EQ(rename.oldLabel()->text(), QStringLiteral("原名称:"));
    EXPECT_EQ(rename.newLabel()->text(), QStringLiteral("新名称:"));
    EXPECT_EQ(rename.newField()->selectedText(), QStringLiteral("old.txt"));
    // Typing replaces the selected preset.
    QTest::keyClicks(rename.newField(), QStringLiteral("new.txt"));
    rename.accept();
    EXPECT_EQ(rename.NewName(), QStringLiteral("new.txt"));

    panes::CInputFileNameDlg folder(QString(), QStringLiteral("新建目录"));
    folder.show();
    QApplication::processEvents();
    EXPECT_TRUE(folder.IsNewFolderForm());
    EXPECT_FALSE(folder.oldField()->isVisible());
    EXPECT_FALSE(folder.oldLabel()->isVisible());
    EXPECT_EQ(folder.newLabel()->geometry(), QRect(20, 33, 45, 25));
    EXPECT_EQ(folder.newField()->geometry(), QRect(85, 30, 185, 25));
    EXPECT_EQ(folder.newField()->selectedText(), QStringLiteral("新建目录"));
}

}  // namespace
}  // namespace ftppane
