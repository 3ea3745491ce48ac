// The address-book window through its widgets: every refusal of the entry dialog, the questions
// before deleting and closing, saving, picker mode, and the import dialog, exports and the
// Thunderbird import.
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>

#include "addressbook/book_texts.h"
#include "addressbook/ui/import_dlg.h"
#include "addressbook/ui/link_man_info.h"
#include "addressbook/ui/thunderbird_picker_dlg.h"
#include "platform/message_box.h"
#include "store/config_store.h"
#include "tests/app/app_test_support.h"
#include "tests/support/temp_dir.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;
using bookui::CEdtGroupLinkManDlg;
using bookui::CLinkManInfo;
using store::Contact;
using Strings = std::vector<std::string>;

// Each test starts from two groups and one recent recipient, saved to the configuration file
// before any window opens.
class BookWindowTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        store::ConfigStore config;
        config.GroupLinkMan["朋友"] = {{"张三", "zhang@example.cn"}, {"Ann", "ann@example.org"}};
        config.GroupLinkMan["同事"] = {{"李四", "li@example.cn"}};
        config.AddRecentRecipient("recent@example.org");
        ASSERT_EQ(config.SaveConfig(), 0);
    }

    // Tests compare this file's bytes before and after to show that a refused or declined change
    // wrote nothing.
    fs::path ConfigFile() const { return fs::path(DataDir()) / "latelyLinkMans.xml"; }

    // Stands in for the window's file dialogs and its Thunderbird lookup. Each file prompt records
    // its filter in filters_ and returns nextOpen_ or nextSave_, where an empty string means no
    // file was chosen. The Thunderbird lookup returns books_, which stays empty until a test fills
    // it.
    bookui::BookPrompts Prompts() {
        bookui::BookPrompts prompts;
        prompts.openFile = [this](QWidget*, const QString&, const QString& filter) {
            filters_.push_back(filter.toStdString());
            return nextOpen_;
        };
        prompts.saveFile = [this](QWidget*, const QString&, const QString& filter, const QString&) {
            filters_.push_back(filter.toStdString());
            return nextSave_;
        };
        prompts.thunderbirdBooks = [this] { return books_; };
        return prompts;
    }

    // Reads only the first top-level item, expecting the single root "本地", and then its child
    // groups in tree order.
    static Strings TreeTexts(const CLinkManInfo& window) {
        Strings texts;
        QTreeWidgetItem* root = window.tree()->topLevelItem(0);
        texts.push_back(root->text(0).toStdString());
        for (int child = 0; child < root->childCount(); ++child)
            texts.push_back(root->child(child)->text(0).toStdString());
        return texts;
    }

    // Column 0 is the name and column 1 the address.
    static std::vector<Contact> Rows(const CLinkManInfo& window) {
        std::vector<Contact> rows;
        for (int row = 0; row < window.list()->topLevelItemCount(); ++row) {
            const QTreeWidgetItem* item = window.list()->topLevelItem(row);
            rows.push_back({item->text(0).toStdString(), item->text(1).toStdString()});
        }
        return rows;
    }

    static void SelectRows(CLinkManInfo& window, const Strings& addresses) {
        // The selection is cleared first so that rows chosen for the previous case don't carry
        // over. An empty list leaves no row selected.
        window.list()->clearSelection();
        for (int row = 0; row < window.list()->topLevelItemCount(); ++row) {
            QTreeWidgetItem* item = window.list()->topLevelItem(row);
            for (const std::string& address : addresses) {
                // An exact, case-sensitive match on the address column.
                if (item->text(1).toStdString() == address)
                    item->setSelected(true);
            }
        }
    }

    // Records what one run of the entry dialog did: whether OK closed it, its caption, the field
    // left focused, and the message boxes it caused.
    struct EntryAttempt {
        bool closed = false;
        QString caption;
        QString focus;  // object name of the focused field when the dialog stayed open
        Strings messages;
    };

    // Runs the command, answers its entry dialog with the two texts and OK, and closes the
    // dialog when it stayed open.
    EntryAttempt Enter(CLinkManInfo& window, int command, const QString& first,
                       const QString& second) {
        EntryAttempt attempt;
        // Counts the boxes shown so far, so that only the ones raised by this command are
        // returned.
        const size_t before = boxes_->texts().size();
        WhenModal<CEdtGroupLinkManDlg>([&](CEdtGroupLinkManDlg* dialog) {
            attempt.caption = dialog->windowTitle();
            // A read-only first field keeps its own text. The rename cases pass an empty first
            // text and put the new name in the second field.
            if (!dialog->firstEdit()->isReadOnly())
                dialog->firstEdit()->setText(first);
            dialog->secondEdit()->setText(second);
            QTest::mouseClick(dialog->findChild<QPushButton*>("button1"), Qt::LeftButton);
            // A refusal keeps the dialog visible. The focused field is read before reject closes
            // the dialog, so the next command starts with no dialog open.
            attempt.closed = !dialog->isVisible();
            if (!attempt.closed) {
                attempt.focus = dialog->focusWidget() ? dialog->focusWidget()->objectName() : "";
                dialog->reject();
            }
        });
        // The handler above was registered before this call because the dialog runs inside
        // ExecuteCommand.
        window.ExecuteCommand(command);
        const Strings texts = boxes_->texts();
        attempt.messages.assign(texts.begin() + static_cast<std::ptrdiff_t>(before), texts.end());
        return attempt;
    }

    std::string nextOpen_;
    std::string nextSave_;
    Strings filters_;
    std::vector<addressbook::ThunderbirdBook> books_;
};

TEST_F(BookWindowTest, OpensWithTheRootSelectedAndListsTheSelectedGroup) {
    CLinkManInfo window(nullptr, Prompts());
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("联系人记录"));
    // The window opens at a fixed 437×406.
    EXPECT_EQ(window.size(), QSize(437, 406));
    EXPECT_EQ(TreeTexts(window), (Strings{"本地", "同事", "朋友"}));
    EXPECT_TRUE(window.tree()->topLevelItem(0)->isExpanded());
    // Only the root is selected at first, so no group is selected and the list is empty.
    EXPECT_EQ(window.SelectedGroup(), std::nullopt);
    EXPECT_EQ(window.groupLabel()->text(), QStringLiteral("当前没有选中组"));
    EXPECT_EQ(window.list()->topLevelItemCount(), 0);
    EXPECT_EQ(window.list()->headerItem()->text(0), QStringLiteral("名称"));
    EXPECT_EQ(window.list()->headerItem()->text(1), QStringLiteral("电子邮件"));

    window.SelectGroup("朋友");
    EXPECT_EQ(window.groupLabel()->text(), QStringLiteral("组名： 朋友"));
    EXPECT_EQ(Rows(window),
              (std::vector<Contact>{{"张三", "zhang@example.cn"}, {"Ann", "ann@example.org"}}));
    // All eight buttons of the normal mode are present. buttonPick appears only in picker mode.
    for (const char* name : {"button1235", "button1150", "button1151", "button1152", "button1153",
                             "button1154", "button1155", "button1256"})
        EXPECT_NE(window.findChild<QPushButton*>(name), nullptr) << name;
    EXPECT_EQ(window.findChild<QPushButton*>("buttonPick"), nullptr);
}

TEST_F(BookWindowTest, EveryRefusalOfTheEntryDialogKeepsItOpenOnTheOffendingField) {
    struct Case {
        const char* what;
        std::optional<std::string> group;
        int command;
        Strings selectedRows;
        QString first, second;
        std::string message;
        QString caption;
        QString focus;
    };
    // Fields of each case, in order: the group to select (none means the root), the command, the
    // rows to select, the two texts, then the expected message, caption and focused field.
    const std::vector<Case> cases = {
        {"empty group name",
         {},
         bookui::kCmdNewGroup,
         {},
         "",
         "",
         "组名不可以为空！",
         "新建组",
         "firstEdit"},
        {"group name taken",
         {},
         bookui::kCmdNewGroup,
         {},
         "同事",
         "",
         "组名已存在！",
         "新建组",
         "firstEdit"},
        {"rename to nothing",
         "朋友",
         bookui::kCmdRenameGroup,
         {},
         "",
         "",
         "组名不可以为空！",
         "编辑组",
         "secondEdit"},
        {"rename to a taken name",
         "朋友",
         bookui::kCmdRenameGroup,
         {},
         "",
         "同事",
         "组名已存在！",
         "编辑组",
         "secondEdit"},
        {"empty contact name",
         "朋友",
         bookui::kCmdNewContact,
         {},
         "",
         "x@example.org",
         "名称不合法",
         "新建联系人",
         "firstEdit"},
        {"comma in the name",
         "朋友",
         bookui::kCmdNewContact,
         {},
         "Smith, John",
         "j@example.org",
         "名称不合法",
         "新建联系人",
         "firstEdit"},
        {"address without at sign",
         "朋友",
         bookui::kCmdNewContact,
         {},
         "John",
         "john.example.org",
         "电子邮件地址不合法",
         "新建联系人",
         "secondEdit"},
        {"comma in the address",
         "朋友",
         bookui::kCmdNewContact,
         {},
         "John",
         "a@x.org,b@x.org",
         "电子邮件地址不合法",
         "新建联系人",
         "secondEdit"},
        {"address of a contact in another group",
         "朋友",
         bookui::kCmdNewContact,
         {},
         "Li",
         "li@example.cn",
         "名称已存在！",
         "新建联系人",
         "secondEdit"},
        {"edited to another contact's address",
         "朋友",
         bookui::kCmdEditContact,
         {"ann@example.org"},
         "Ann",
         "zhang@example.cn",
         "名称在该组中已存在！",
         "编辑联系人",
         "secondEdit"},
        {"edited name with a comma",
         "朋友",
         bookui::kCmdEditContact,
         {"ann@example.org"},
         "A,B",
         "ann@example.org",
         "名称不合法",
         "编辑联系人",
         "firstEdit"},
    };
    // Every case is refused, so the file must still have these bytes at the end.
    const std::string before = testsupport::ReadFile(ConfigFile());
    CLinkManInfo window(nullptr, Prompts());
    window.show();
    for (const Case& c : cases) {
        // A missing group selects the root, which the new-group cases use.
        window.SelectGroup(c.group);
        SelectRows(window, c.selectedRows);
        const EntryAttempt attempt = Enter(window, c.command, c.first, c.second);
        EXPECT_FALSE(attempt.closed) << c.what;
        EXPECT_EQ(attempt.caption, c.caption) << c.what;
        // Each refusal shows exactly one message.
        EXPECT_EQ(attempt.messages, Strings{c.message}) << c.what;
        EXPECT_EQ(attempt.focus, c.focus) << c.what;
    }
    // Since no case was accepted, the session is unmodified and the tree is as it was seeded.
    EXPECT_FALSE(window.session().Modified());
    EXPECT_EQ(TreeTexts(window), (Strings{"本地", "同事", "朋友"}));
    // Checks the title of the first box shown.
    EXPECT_EQ(boxes_->shown().front().title, "Direredo");
    EXPECT_EQ(testsupport::ReadFile(ConfigFile()), before);
}

TEST_F(BookWindowTest, AcceptedEntriesChangeTheTreeAndListAndAreSaved) {
    CLinkManInfo window(nullptr, Prompts());
    window.show();
    // An accepted new group closes the dialog and shows up in the tree at once.
    EXPECT_TRUE(Enter(window, bookui::kCmdNewGroup, "家人", "").closed);
    EXPECT_EQ(TreeTexts(window), (Strings{"本地", "同事", "家人", "朋友"}));

    window.SelectGroup("家人");
    EXPECT_TRUE(Enter(window, bookui::kCmdNewContact, "妈妈", "mom@example.cn").closed);
    EXPECT_EQ(Rows(window), (std::vector<Contact>{{"妈妈", "mom@example.cn"}}));

    window.SelectGroup("朋友");
    SelectRows(window, {"ann@example.org"});
    const EntryAttempt edit = Enter(window, bookui::kCmdEditContact, "Ann Lee", "ann@example.org");
    EXPECT_TRUE(edit.closed);
    EXPECT_TRUE(edit.messages.empty());
    EXPECT_EQ(Rows(window),
              (std::vector<Contact>{{"张三", "zhang@example.cn"}, {"Ann Lee", "ann@example.org"}}));

    window.SelectGroup("同事");
    // The first text is empty because the rename goes through the second field. The selection
    // follows the group to its new name, and its contacts go with it.
    EXPECT_TRUE(Enter(window, bookui::kCmdRenameGroup, "", "工作").closed);
    EXPECT_EQ(TreeTexts(window), (Strings{"本地", "家人", "工作", "朋友"}));
    EXPECT_EQ(window.SelectedGroup(), "工作");
    EXPECT_EQ(Rows(window), (std::vector<Contact>{{"李四", "li@example.cn"}}));

    // Meanwhile another part of the program records a recipient.
    {
        store::ConfigStore other;
        other.LoadConfig();
        other.AddRecentRecipient("later@example.org");
        ASSERT_EQ(other.SaveConfig(), 0);
    }
    // button1256 saves and closes the window. No message appears when the save succeeds.
    QTest::mouseClick(window.findChild<QPushButton*>("button1256"), Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(boxes_->texts().empty());
    store::ConfigStore saved;
    saved.LoadConfig();
    EXPECT_EQ(saved.GroupLinkMan.at("朋友"),
              (std::vector<Contact>{{"张三", "zhang@example.cn"}, {"Ann Lee", "ann@example.org"}}));
    EXPECT_EQ(saved.GroupLinkMan.at("家人"), (std::vector<Contact>{{"妈妈", "mom@example.cn"}}));
    // The old group name is gone from the file after the rename.
    EXPECT_EQ(saved.GroupLinkMan.count("同事"), 0u);
    EXPECT_EQ(saved.GroupLinkMan.at("工作"), (std::vector<Contact>{{"李四", "li@example.cn"}}));
    // The other writer's recipient is kept after the seeded one, so the save merged rather than
    // overwrote.
    ASSERT_EQ(saved.latelyLinkMan.size(), 2u);
    EXPECT_EQ(saved.latelyLinkMan[1].Accountname, "later@example.org");
}

TEST_F(BookWindowTest, CommandsWithoutTheirSelectionDoNothing) {
    CLinkManInfo window(nullptr, Prompts());
    window.show();
    // With the root selected, the group commands and contact commands have no target. They open no
    // dialog and ask no question.
    for (int command : {bookui::kCmdRenameGroup, bookui::kCmdDeleteGroup, bookui::kCmdNewContact,
                        bookui::kCmdEditContact, bookui::kCmdDeleteContacts})
        window.ExecuteCommand(command);  // root selected: no dialog, no question
    window.SelectGroup("朋友");
    // Editing needs exactly one selected row, so neither no row nor two rows opens the dialog.
    window.ExecuteCommand(bookui::kCmdEditContact);  // no row
    SelectRows(window, {"zhang@example.cn", "ann@example.org"});
    window.ExecuteCommand(bookui::kCmdEditContact);  // two rows
    EXPECT_TRUE(boxes_->texts().empty());
    EXPECT_FALSE(window.session().Modified());
}

TEST_F(BookWindowTest, DeletionsAskFirstAndCancelKeepsEverything) {
    CLinkManInfo window(nullptr, Prompts());
    window.show();
    window.SelectGroup("朋友");
    SelectRows(window, {"zhang@example.cn", "ann@example.org"});
    // The queued answer goes to the next box. Cancel leaves both contacts in place, and OK then
    // deletes them.
    boxes_->Answer(platform::IDCANCEL);
    window.ExecuteCommand(bookui::kCmdDeleteContacts);
    EXPECT_EQ(Rows(window).size(), 2u);
    boxes_->Answer(platform::IDOK);
    window.ExecuteCommand(bookui::kCmdDeleteContacts);
    EXPECT_TRUE(Rows(window).empty());

    window.SelectGroup("同事");
    boxes_->Answer(platform::IDCANCEL);
    window.ExecuteCommand(bookui::kCmdDeleteGroup);
    EXPECT_EQ(TreeTexts(window), (Strings{"本地", "同事", "朋友"}));
    boxes_->Answer(platform::IDOK);
    window.ExecuteCommand(bookui::kCmdDeleteGroup);
    EXPECT_EQ(TreeTexts(window), (Strings{"本地", "朋友"}));
    // Deleting the selected group leaves no group selected.
    EXPECT_EQ(window.SelectedGroup(), std::nullopt);

    const auto shown = boxes_->shown();
    // Four boxes were shown: a Cancel and an OK answer for each kind of deletion. Boxes 0 and 2
    // are the first question of each pair.
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].text, "确定要删除选中的联系人吗？");
    // Masking with 0xF keeps only the button-set bits of the flags.
    EXPECT_EQ(shown[0].flags & 0xF, platform::MB_OKCANCEL);
    EXPECT_EQ(shown[2].text, "确定要删除选择组吗？");
    EXPECT_EQ(shown[2].flags & 0xF, platform::MB_OKCANCEL);
}

TEST_F(BookWindowTest, ClosingAfterChangesAsksOnceAndNoLeavesTheFileUnchanged) {
    const std::string before = testsupport::ReadFile(ConfigFile());
    {
        CLinkManInfo window(nullptr, Prompts());
        window.show();
        window.SelectGroup("朋友");
        EXPECT_TRUE(Enter(window, bookui::kCmdNewContact, "Bob", "bob@example.org").closed);
        // The answer is queued before closing; No discards the new contact.
        boxes_->Answer(platform::IDNO);
        window.close();  // the close box
        EXPECT_FALSE(window.isVisible());
    }
    const auto shown = boxes_->shown();
    // The close box asks exactly once.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "联系人信息已经修改,您是否需要保存！");
    EXPECT_EQ(shown[0].flags & 0xF, platform::MB_YESNO);
    EXPECT_EQ(testsupport::ReadFile(ConfigFile()), before);

    // Yes saves; an unchanged window closes without a question.
    {
        CLinkManInfo window(nullptr, Prompts());
        window.show();
        window.SelectGroup("朋友");
        EXPECT_TRUE(Enter(window, bookui::kCmdNewContact, "Bob", "bob@example.org").closed);
        // Yes saves even when the window is dismissed with reject.
        boxes_->Answer(platform::IDYES);
        window.reject();
    }
    store::ConfigStore saved;
    saved.LoadConfig();
    EXPECT_TRUE(saved.AccountExists("bob@example.org"));
    const std::string after = testsupport::ReadFile(ConfigFile());
    {
        CLinkManInfo window(nullptr, Prompts());
        window.show();
        window.reject();
    }
    // The two boxes are the questions from the first two windows.
    EXPECT_EQ(boxes_->texts().size(), 2u);
    EXPECT_EQ(testsupport::ReadFile(ConfigFile()), after);
}

TEST_F(BookWindowTest, AFailedSaveIsSaidAndTheWindowKeepsTheChanges) {
    CLinkManInfo window(nullptr, Prompts());
    window.show();
    EXPECT_TRUE(Enter(window, bookui::kCmdNewGroup, "家人", "").closed);
    // The file cannot be replaced while a folder stands in its place.
    fs::remove(ConfigFile());
    fs::create_directory(ConfigFile());
    QTest::mouseClick(window.findChild<QPushButton*>("button1256"), Qt::LeftButton);
    // After a failed save the window stays open, says so, and keeps its changes as unsaved.
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(boxes_->texts(), (Strings{addressbook::kSaveFailedText}));
    EXPECT_TRUE(window.session().Modified());

    // With the directory removed, the same button saves and closes the window.
    fs::remove(ConfigFile());
    QTest::mouseClick(window.findChild<QPushButton*>("button1256"), Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
    store::ConfigStore saved;
    saved.LoadConfig();
    EXPECT_TRUE(saved.GroupExists("家人"));
}

TEST_F(BookWindowTest, MenusCarryTheCommandsOfTheButtons) {
    CLinkManInfo window(nullptr, Prompts());
    // Collects the menu's action texts in order.
    const auto texts = [](const QMenu* menu) {
        Strings result;
        for (const QAction* action : menu->actions())
            result.push_back(action->text().toStdString());
        return result;
    };
    // The menus can be checked before show; they exist once the window is built.
    EXPECT_EQ(texts(window.treeMenu()), (Strings{"新建组", "重命名组", "删除组"}));
    EXPECT_EQ(texts(window.listMenu()), (Strings{"新建联系人", "编辑联系人", "删除联系人"}));
    EXPECT_EQ(texts(window.transferMenu()),
              (Strings{"从CSV文件导入", "导出到CSV文件", "从vCard文件导入", "导出到vCard文件",
                       "从Thunderbird通讯簿导入"}));
    window.show();
    // The tree menu's "新建组" opens the same entry dialog as the button.
    EntryAttempt attempt;
    // This handler fills in the name and accepts the dialog directly instead of clicking OK.
    WhenModal<CEdtGroupLinkManDlg>([&](CEdtGroupLinkManDlg* dialog) {
        attempt.caption = dialog->windowTitle();
        dialog->firstEdit()->setText("菜单组");
        dialog->accept();
    });
    // The first tree-menu action is 新建组.
    window.treeMenu()->actions()[0]->trigger();
    EXPECT_EQ(attempt.caption, QStringLiteral("新建组"));
    EXPECT_EQ(TreeTexts(window), (Strings{"本地", "同事", "朋友", "菜单组"}));

    // A right click on a group selects it and opens the tree's menu; on the list, the list's;
    // "导入/导出" opens the third.
    QTreeWidgetItem* friends = window.tree()->topLevelItem(0)->child(1);
    // Emitting the signal at the centre of the item's rect stands in for a right click. It selects
    // that group and then shows the tree menu.
    emit window.tree()->customContextMenuRequested(window.tree()->visualItemRect(friends).center());
    EXPECT_EQ(window.SelectedGroup(), "朋友");
    EXPECT_TRUE(window.treeMenu()->isVisible());
    window.treeMenu()->hide();
    // On the list, any point opens the list menu.
    emit window.list()->customContextMenuRequested(QPoint(5, 5));
    EXPECT_TRUE(window.listMenu()->isVisible());
    window.listMenu()->hide();
    // button1155 opens the import/export menu.
    QTest::mouseClick(window.findChild<QPushButton*>("button1155"), Qt::LeftButton);
    EXPECT_TRUE(window.transferMenu()->isVisible());
    window.transferMenu()->hide();
}

TEST_F(BookWindowTest, PickerModeAddsRowsOrTheGroupOnceAndRefusesTheRoot) {
    Strings target{"ANN@example.org"};
    {
        // Passing a target list opens the window in picker mode. Picks are appended to `target`,
        // and the editing and save buttons are absent.
        CLinkManInfo window(nullptr, target, Prompts());
        window.show();
        EXPECT_TRUE(window.pickerMode());
        EXPECT_EQ(window.findChild<QPushButton*>("button1235"), nullptr);
        EXPECT_EQ(window.findChild<QPushButton*>("button1256"), nullptr);
        auto* pick = window.findChild<QPushButton*>("buttonPick");
        ASSERT_NE(pick, nullptr);
        EXPECT_EQ(pick->text(), QStringLiteral("选择"));
        EXPECT_EQ(window.findChild<QPushButton*>("buttonCancel")->text(), QStringLiteral("取消"));

        // With only the root selected, picking is refused with a message and the window stays
        // open.
        QTest::mouseClick(pick, Qt::LeftButton);  // the root alone
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(boxes_->texts(), (Strings{"请选择组或联系人！"}));

        window.SelectGroup("朋友");
        SelectRows(window, {"zhang@example.cn", "ann@example.org"});
        QTest::mouseClick(pick, Qt::LeftButton);
        EXPECT_FALSE(window.isVisible());
    }
    EXPECT_EQ(target, (Strings{"ANN@example.org", "zhang@example.cn"}));
    // Two picks of 同事 with no rows selected add its group token once.
    for (int round = 0; round < 2; ++round) {
        CLinkManInfo window(nullptr, target, Prompts());
        window.show();
        window.SelectGroup("同事");
        QTest::mouseClick(window.findChild<QPushButton*>("buttonPick"), Qt::LeftButton);
        EXPECT_FALSE(window.isVisible());
    }
    EXPECT_EQ(target, (Strings{"ANN@example.org", "zhang@example.cn", "(组)同事"}));
}

TEST_F(BookWindowTest, ImportDialogSaysEveryRefusalAndImportsIntoTheSelectedGroup) {
    const fs::path tiny = testsupport::WriteFile(Work() / "tiny.csv", "a,b");
    const fs::path headerOnly =
        testsupport::WriteFile(Work() / "header.csv", "姓,名,电子邮件地址\n");
    const fs::path noAddress = testsupport::WriteFile(Work() / "noaddr.csv", "姓,名\n王,五\n");
    const fs::path good = testsupport::WriteFile(
        Work() / "good.csv",
        "\xEF\xBB\xBF姓,名,电子邮件地址\n王,五,wang5@example.cn\n\"Lee, Jr\",,lee@example.org\n"
        "李,四,li@example.cn\n");
    CLinkManInfo window(nullptr, Prompts());
    window.show();
    // With the root selected the import is refused at once with kImportNeedsGroupText; no handler
    // is registered yet.
    window.ExecuteCommand(bookui::kCmdImportCsv);  // the root: no group to fill
    EXPECT_EQ(boxes_->texts(), (Strings{addressbook::kImportNeedsGroupText}));

    window.SelectGroup("同事");
    struct Step {
        std::string file;  // "" = none chosen
        std::string message;
    };
    // The steps run in order in one dialog. An empty file means clicking import without browsing.
    // A missing file gets the same message as a bad format.
    const std::vector<Step> steps = {
        {"", "请选择要导入的文件"},
        {tiny.string(), "文件格式不对！"},
        {(Work() / "missing.csv").string(), "文件格式不对！"},
        {noAddress.string(), "文件格式不对！"},
        {headerOnly.string(), "文件数据为空！"},
        {good.string(), "导入完成"},
    };
    Strings seen;
    bool closedAtTheEnd = false;
    WhenModal<bookui::CImportExportDlg>([&](bookui::CImportExportDlg* dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("导入"));
        EXPECT_TRUE(dialog->findChild<QRadioButton*>("radio1260")->isChecked());
        EXPECT_TRUE(dialog->pathEdit()->isReadOnly());
        for (const Step& step : steps) {
            if (!step.file.empty()) {
                nextOpen_ = step.file;
                // button1151 browses, and the path field takes the file that Prompts returned.
                QTest::mouseClick(dialog->findChild<QPushButton*>("button1151"), Qt::LeftButton);
                EXPECT_EQ(dialog->pathEdit()->text().toStdString(), step.file);
            }
            const size_t before = boxes_->texts().size();
            // button1257 runs the import.
            QTest::mouseClick(dialog->findChild<QPushButton*>("button1257"), Qt::LeftButton);
            const Strings texts = boxes_->texts();
            // If the click did not produce exactly one new box, "(no message)" is recorded so the
            // comparison at the end fails visibly.
            seen.push_back(texts.size() == before + 1 ? texts.back() : "(no message)");
            // Every refusal leaves the dialog open; only the successful import closes it.
            if (step.message != "导入完成") {
                EXPECT_TRUE(dialog->isVisible()) << step.message;
            }
        }
        closedAtTheEnd = !dialog->isVisible();
        if (!closedAtTheEnd)
            dialog->reject();
    });
    window.ExecuteCommand(bookui::kCmdImportCsv);
    Strings expected;
    for (const Step& step : steps)
        expected.push_back(step.message);
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(closedAtTheEnd);
    // The first filter requested was the CSV one.
    EXPECT_EQ(filters_.front(), "csv (*.csv)");
    // li@example.cn is there already and is skipped.
    EXPECT_EQ(Rows(window), (std::vector<Contact>{{"李四", "li@example.cn"},
                                                  {"王五", "wang5@example.cn"},
                                                  {"Lee, Jr", "lee@example.org"}}));
}

TEST_F(BookWindowTest, ExportsTheSelectedGroupAndTheFileComesBackAsNothingNew) {
    CLinkManInfo window(nullptr, Prompts());
    window.show();
    window.SelectGroup("朋友");
    SelectRows(window, {"ann@example.org"});
    // Quote marks in the name exercise CSV quoting on export.
    ASSERT_TRUE(
        Enter(window, bookui::kCmdEditContact, "Ann \"the\" Lee", "ann@example.org").closed);

    // With the root selected there is nothing to export. It fails without asking for a file, so no
    // filter is recorded.
    window.SelectGroup(std::nullopt);
    window.ExecuteCommand(bookui::kCmdExportCsv);
    EXPECT_EQ(boxes_->texts(), (Strings{"导出失败"}));
    EXPECT_TRUE(filters_.empty());  // nothing to write: no file asked for

    window.SelectGroup("朋友");
    nextSave_ = (Work() / "friends.csv").string();
    window.ExecuteCommand(bookui::kCmdExportCsv);
    nextSave_ = (Work() / "friends.vcf").string();
    window.ExecuteCommand(bookui::kCmdExportVCard);
    EXPECT_EQ(boxes_->texts(), (Strings{"导出失败", "导出完毕", "导出完毕"}));
    EXPECT_EQ(filters_, (Strings{"csv (*.csv)", "vCard (*.vcf)"}));
    // The expected CSV starts with a BOM and has two columns, the whole name going under 姓. The
    // quoted name has its inner quotes doubled.
    EXPECT_EQ(testsupport::ReadFile(Work() / "friends.csv"),
              "\xEF\xBB\xBF姓,电子邮件地址\n张三,zhang@example.cn\n\"Ann \"\"the\"\" Lee\","
              "ann@example.org\n");

    // Into another group: every address is there already.
    window.SelectGroup("同事");
    // Both exported files are imported into 同事. Their addresses all exist in 朋友, so nothing is
    // added.
    for (const char* file : {"friends.csv", "friends.vcf"}) {
        nextOpen_ = (Work() / file).string();
        WhenModal<bookui::CImportExportDlg>([](bookui::CImportExportDlg* dialog) {
            QTest::mouseClick(dialog->findChild<QPushButton*>("button1151"), Qt::LeftButton);
            QTest::mouseClick(dialog->findChild<QPushButton*>("button1257"), Qt::LeftButton);
        });
        window.ExecuteCommand(std::string(file).ends_with(".csv") ? bookui::kCmdImportCsv
                                                                  : bookui::kCmdImportVCard);
    }
    EXPECT_EQ(boxes_->texts().back(), "导入完成");
    // The vCard import accepts .vcf and .vcard, while the export filter offers only .vcf.
    EXPECT_EQ(filters_.back(), "vCard (*.vcf *.vcard)");
    EXPECT_EQ(Rows(window), (std::vector<Contact>{{"李四", "li@example.cn"}}));
}

TEST_F(BookWindowTest, ThunderbirdImportAddsTheCheckedRowsAndListsAsGroups) {
    CLinkManInfo window(nullptr, Prompts());
    window.show();
    window.SelectGroup("同事");
    // With books_ still empty, the Thunderbird import only shows kNoThunderbirdBooksText.
    window.ExecuteCommand(bookui::kCmdImportThunderbird);
    EXPECT_EQ(boxes_->texts(), (Strings{addressbook::kNoThunderbirdBooksText}));

    addressbook::ThunderbirdBook book;
    book.label = "default-release / 个人通讯录";
    // Each person is an id, a name and addresses. The list names its members by id, so Team holds
    // Vera and 老李.
    book.people = {{"c1", "John Smith", {"john@example.org"}},
                   {"c2", "Vera", {"vera@example.org"}},
                   {"c3", "老李", {"li@example.cn"}}};
    book.lists = {{"Team", {"c2", "c3"}}};
    books_ = {book};
    WhenModal<bookui::CThunderbirdPickerDlg>([](bookui::CThunderbirdPickerDlg* picker) {
        QTreeWidget* rows = picker->rows();
        // Three people and then the list. Column 1 shows the address and column 2 the book's
        // label.
        ASSERT_EQ(rows->topLevelItemCount(), 4);
        EXPECT_EQ(rows->topLevelItem(0)->text(1), QStringLiteral("john@example.org"));
        EXPECT_EQ(rows->topLevelItem(0)->text(2), QStringLiteral("default-release / 个人通讯录"));
        EXPECT_EQ(rows->topLevelItem(3)->text(0), QStringLiteral("Team"));
        // The filter ignores case: "VERA" hides John's row and shows Vera's.
        picker->filter()->setText("VERA");
        EXPECT_TRUE(rows->topLevelItem(0)->isHidden());
        EXPECT_FALSE(rows->topLevelItem(1)->isHidden());
        picker->filter()->clear();
        rows->topLevelItem(0)->setCheckState(0, Qt::Checked);
        rows->topLevelItem(2)->setCheckState(0, Qt::Checked);  // in 同事 already
        // Checking the list brings in its members as a new group named after the list.
        rows->topLevelItem(3)->setCheckState(0, Qt::Checked);
        QTest::mouseClick(picker->findChild<QPushButton*>("button1"), Qt::LeftButton);
    });
    window.ExecuteCommand(bookui::kCmdImportThunderbird);
    EXPECT_EQ(boxes_->texts().back(), "导入完成");
    EXPECT_EQ(TreeTexts(window), (Strings{"本地", "Team", "同事", "朋友"}));
    EXPECT_EQ(window.SelectedGroup(), "同事");
    EXPECT_EQ(Rows(window), (std::vector<Contact>{{"李四", "li@example.cn"},
                                                  {"John Smith", "john@example.org"}}));
    window.SelectGroup("Team");
    // Team holds only Vera, because 老李's address was already in the book.
    EXPECT_EQ(Rows(window), (std::vector<Contact>{{"Vera", "vera@example.org"}}));
}

}  // namespace
}  // namespace apptest
