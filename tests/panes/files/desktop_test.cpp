// What a desktop user expects of the file panes: the deletion question of the real message box,
// the lists' menus, the name-entry dialog, the folder tree and the place box following the
// list, opening files without an application, Qt's own texts in Chinese, and a changed or
// missing encryption box.
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <filesystem>

#include "app/encrypt_decrypt_setup.h"
#include "app/local_encrypt_setup_page.h"
#include "app/ui_language.h"
#include "commands/delete_confirmation.h"
#include "gui/message_box_dialog.h"
#include "panes/files/dir_list_ctrl.h"
#include "panes/files/dir_list_model.h"
#include "panes/files/driver_combo.h"
#include "panes/files/left_pane.h"
#include "panes/files/right_pane.h"
#include "panes/ftp/input_file_name_dlg.h"
#include "store/config_store.h"
#include "tests/app/app_test_support.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;

class DesktopTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        CreateIdentity("alice@example.com");
        box_ = Work() / "box";
        plain_ = Work() / "plain";
        fs::create_directories(box_);
        fs::create_directories(plain_ / "sub" / "deeper");
        store::ConfigStore config;
        config.LoadConfig();
        config.EncryptDir = box_.string();
        config.DecryptDir = plain_.string();
        ASSERT_EQ(config.SaveConfig(), 0);
        frame_ = MakeFrame();
        frame_->resize(1024, 700);
        frame_->show();
        left_ = frame_->leftPane();
        right_ = frame_->rightPane();
    }
    void TearDown() override {
        frame_.reset();
        AppTest::TearDown();
    }
    QAction* MenuItem(QMenu* menu, const char* text) {
        for (QAction* action : menu->actions()) {
            if (action->text() == QString::fromUtf8(text))
                return action;
        }
        ADD_FAILURE() << "no menu item " << text;
        return nullptr;
    }

    fs::path box_;
    fs::path plain_;
    std::unique_ptr<app::CMainFrame> frame_;
    panes::CLeftPane* left_ = nullptr;
    panes::CRightPane* right_ = nullptr;
};

// The program's own message box for the test's lifetime instead of the scripted one.
class RealMessageBoxes {
  public:
    RealMessageBoxes() : previous_(platform::SetMessageBoxHook(&gui::ShowQtMessageBox)) {}
    ~RealMessageBoxes() { platform::SetMessageBoxHook(previous_); }

  private:
    platform::MessageBoxHook previous_;
};

TEST_F(DesktopTest, TheDeleteQuestionNamesTheRowsAndEnterKeepsThem) {
    testsupport::WriteFile(plain_ / "报告.doc", "r");
    panes::CDirListCtrl* list = left_->list();
    list->ShowFolder(plain_.string());
    list->SelectNames({"报告.doc"});
    list->setFocus();
    RealMessageBoxes real;
    bool seen = false;
    WhenModal<QMessageBox>([&](QMessageBox* box) {
        seen = true;
        EXPECT_EQ(box->text().toStdString(),
                  commands::DeleteQuestion({"报告.doc"}, commands::DeletionKind::ToTrash));
        ASSERT_NE(box->defaultButton(), nullptr);
        EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("取消"));
        QTest::keyClick(box, Qt::Key_Return);  // the default: nothing is deleted
    });
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(fs::exists(plain_ / "报告.doc"));

    WhenModal<QMessageBox>([](QMessageBox* box) {
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == QStringLiteral("确认"))
                button->click();
        }
    });
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_FALSE(fs::exists(plain_ / "报告.doc"));
    EXPECT_TRUE(fs::exists(fs::path(getenv("XDG_DATA_HOME")) / "Trash" / "files" / "报告.doc"));
}

TEST_F(DesktopTest, TheListMenusRenameAndMakeFoldersWithTheNameEntryDialog) {
    testsupport::WriteFile(box_ / "a.txt", "a");
    testsupport::WriteFile(box_ / "b.txt", "b");
    panes::CDirListCtrl* list = right_->localList();
    list->ShowFolder(box_.string());

    // With two rows selected only "删除" of the row items is offered.
    list->SelectNames({"a.txt", "b.txt"});
    std::unique_ptr<QMenu> menu(right_->BuildContextMenu());
    EXPECT_FALSE(MenuItem(menu.get(), "打开")->isEnabled());
    EXPECT_FALSE(MenuItem(menu.get(), "重命名")->isEnabled());
    EXPECT_TRUE(MenuItem(menu.get(), "删除")->isEnabled());

    // "新建文件夹": the dialog in its new-folder form; the new folder is listed and selected.
    WhenModal<panes::CInputFileNameDlg>([](panes::CInputFileNameDlg* dialog) {
        EXPECT_TRUE(dialog->IsNewFolderForm());
        dialog->newField()->setText(QStringLiteral("新的 文件夹"));
        dialog->accept();
    });
    MenuItem(menu.get(), "新建文件夹")->trigger();
    EXPECT_TRUE(fs::is_directory(box_ / "新的 文件夹"));
    EXPECT_EQ(list->SelectedPaths(), std::vector<std::string>{(box_ / "新的 文件夹").string()});

    // F2: the same dialog with the old name; the extension is kept.
    list->SelectNames({"a.txt"});
    WhenModal<panes::CInputFileNameDlg>([](panes::CInputFileNameDlg* dialog) {
        EXPECT_FALSE(dialog->IsNewFolderForm());
        EXPECT_EQ(dialog->oldField()->text(), QStringLiteral("a.txt"));
        EXPECT_EQ(dialog->newField()->text(), QStringLiteral("a.txt"));
        dialog->newField()->setText(QStringLiteral("renamed"));
        dialog->accept();
    });
    list->setFocus();
    QTest::keyClick(list, Qt::Key_F2);
    EXPECT_TRUE(fs::exists(box_ / "renamed.txt"));
    EXPECT_FALSE(fs::exists(box_ / "a.txt"));

    // "重命名" from the menu, cancelled: nothing changes.
    list->SelectNames({"b.txt"});
    menu.reset(right_->BuildContextMenu());
    ASSERT_TRUE(MenuItem(menu.get(), "重命名")->isEnabled());
    WhenModal<panes::CInputFileNameDlg>([](panes::CInputFileNameDlg* dialog) { dialog->reject(); });
    MenuItem(menu.get(), "重命名")->trigger();
    EXPECT_TRUE(fs::exists(box_ / "b.txt"));
    EXPECT_TRUE(boxes_->texts().empty()) << testing::PrintToString(boxes_->texts());
}

TEST_F(DesktopTest, TheFolderTreeFollowsTheListAndChoosesFolders) {
    QTreeView* tree = left_->tree();
    auto* model = qobject_cast<QFileSystemModel*>(tree->model());
    ASSERT_NE(model, nullptr);
    auto currentPath = [&] { return model->filePath(tree->currentIndex()).toStdString(); };
    // From the start: the listed folder's node, expanded down to it.
    EXPECT_EQ(currentPath(), plain_.string());
    EXPECT_TRUE(tree->selectionModel()->isSelected(tree->currentIndex()));
    for (QModelIndex up = tree->currentIndex().parent(); up.isValid(); up = up.parent())
        EXPECT_TRUE(tree->isExpanded(up)) << model->filePath(up).toStdString();

    left_->list()->ShowFolder((plain_ / "sub" / "deeper").string());
    EXPECT_EQ(currentPath(), (plain_ / "sub" / "deeper").string());
    EXPECT_EQ(left_->list()->CurrentFolder(), (plain_ / "sub" / "deeper").string() + "/");

    // A node chosen in the tree lists its folder.
    tree->setCurrentIndex(model->index(QString::fromStdString(box_.string())));
    EXPECT_EQ(left_->list()->CurrentFolder(), box_.string() + "/");
}

TEST_F(DesktopTest, ThePlaceBoxTakesATypedPathAndOffersNamedPlaces) {
    panes::CDriverCombo* box = left_->header()->placeBox();
    QLineEdit* field = box->lineEdit();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text().toStdString(), plain_.string());
    ASSERT_NE(field->completer(), nullptr);

    // A typed folder and Enter: the list goes there.
    field->setText(QString::fromStdString((plain_ / "sub").string() + "/"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(left_->list()->CurrentFolder(), (plain_ / "sub").string() + "/");
    EXPECT_EQ(field->text().toStdString(), (plain_ / "sub").string());

    // No such folder: refused with its path, the field shows the list's folder again.
    const std::string missing = (Work() / "nowhere").string();
    field->setText(QString::fromStdString(missing));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(boxes_->texts(), std::vector<std::string>{panes::kNoSuchFolderText + missing});
    EXPECT_EQ(left_->list()->CurrentFolder(), (plain_ / "sub").string() + "/");
    EXPECT_EQ(field->text().toStdString(), (plain_ / "sub").string());

    // Completion of typed folder names (the folder being typed in is read as the user types;
    // here at once).
    auto* folders = qobject_cast<QFileSystemModel*>(field->completer()->model());
    ASSERT_NE(folders, nullptr);
    const QModelIndex typedIn = folders->index(QString::fromStdString(plain_.string()));
    if (folders->canFetchMore(typedIn))
        folders->fetchMore(typedIn);
    field->completer()->setCompletionPrefix(QString::fromStdString((plain_ / "su").string()));
    ASSERT_TRUE(PumpUntil(
        [&] {
            field->completer()->setCompletionPrefix(
                QString::fromStdString((plain_ / "su").string()));
            field->completer()->complete();
            return field->completer()->completionCount() > 0 &&
                   field->completer()->currentCompletion().toStdString() ==
                       (plain_ / "sub").string();
        },
        5s))
        << field->completer()->completionCount() << " "
        << field->completer()->currentCompletion().toStdString() << " "
        << field->completer()->model()->metaObject()->className();

    // Standard folders and bookmarks: chosen like any entry.
    box->SetNamedPlaces({{"项目", box_.string()}});
    box->InitCombox((plain_ / "sub").string());
    const int index = box->findData(QString::fromStdString(box_.string()));
    ASSERT_GE(index, 0);
    EXPECT_EQ(box->itemText(index), QStringLiteral("项目"));
    box->setCurrentIndex(index);
    emit box->activated(index);
    EXPECT_EQ(left_->list()->CurrentFolder(), box_.string() + "/");
}

TEST_F(DesktopTest, OpeningAFileWithoutAnApplicationSaysSo) {
    const fs::path empty = Work() / "no-apps";
    fs::create_directories(empty);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_DIRS"})
        setenv(name, empty.c_str(), 1);
    testsupport::WriteFile(plain_ / "data.zzqq", "?");
    left_->list()->ShowFolder(plain_.string());
    left_->list()->SelectNames({"data.zzqq"});
    left_->list()->OpenSelected();
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_DIRS"})
        unsetenv(name);
    EXPECT_EQ(boxes_->texts(),
              std::vector<std::string>{std::string(panes::kNoApplicationText) + "data.zzqq"});
}

TEST_F(DesktopTest, QtsOwnTextsAndTheTypeNamesAreChinese) {
    ASSERT_TRUE(app::InstallChineseLanguage(*qApp));
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    EXPECT_TRUE(buttons.button(QDialogButtonBox::Ok)->text().startsWith(QStringLiteral("确定")));
    testsupport::WriteFile(plain_ / "note.txt", std::string(1536 * 1024, 'n'));
    panes::CDirListCtrl list(panes::kRoleLeft);
    list.ShowFolder(plain_.string());
    const panes::DirListModel* model = list.listModel();
    for (int row = 0; row < model->rowCountValue(); ++row) {
        const panes::DirRow& entry = model->row(row);
        if (entry.name == "note.txt") {
            EXPECT_EQ(entry.text[panes::kColumnType], QStringLiteral("纯文本文档"));
            EXPECT_EQ(entry.text[panes::kColumnSize], QStringLiteral("1,536 KB"));
        } else if (entry.name == "sub") {
            EXPECT_EQ(entry.text[panes::kColumnType], QStringLiteral("文件夹"));
        }
    }
}

TEST_F(DesktopTest, AChangedBoxFolderIsShownAtOnceAndAMissingOneIsReported) {
    const fs::path other = Work() / "other box";
    fs::create_directories(other);
    app::CEncryptDecryptSetup* sheet = frame_->settingsSheet();
    sheet->ShowSheet();
    nextFolder_ = other.string();
    sheet->settingsPage()->ChooseEncryptDir();
    sheet->okButton()->click();
    EXPECT_EQ(right_->localList()->CurrentFolder(), other.string() + "/");

    // The box removed meanwhile: showing it says so with its path; the user chooses another.
    fs::remove_all(other);
    const fs::path third = Work() / "third";
    fs::create_directories(third);
    nextFolder_ = third.string();
    boxes_->Answer(platform::IDYES);
    right_->SwitchMode(panes::RightPage::EncryptionBox);
    const std::string told = std::string(panes::kEncryptBoxMissingText) + "\n" + other.string() +
                             "\n\n" + app::kChooseAnotherBoxText;
    EXPECT_EQ(boxes_->texts(), std::vector<std::string>{told});
    EXPECT_EQ(right_->localList()->CurrentFolder(), third.string() + "/");
    store::ConfigStore config;
    config.LoadConfig();
    EXPECT_EQ(config.EncryptDir, third.string());

    // An encryption into a box that is gone is not started; the user is told.
    fs::remove_all(third);
    testsupport::WriteFile(plain_ / "x.txt", "x");
    left_->list()->ShowFolder(plain_.string());
    left_->list()->SelectNames({"x.txt"});
    boxes_->Answer(platform::IDNO);
    left_->EncryptSelection(true);
    PumpFor(50ms);
    const auto texts = boxes_->texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], std::string(panes::kEncryptBoxMissingText) + "\n" + third.string() +
                            "\n\n" + app::kChooseAnotherBoxText);
    EXPECT_TRUE(ProgressDialogs().empty());
    EXPECT_FALSE(fs::exists(third));
}

// A box folder removed since the last run is reported when the window starts; the user may
// choose another, which the right pane then shows.
TEST_F(DesktopTest, ABoxFolderMissingAtStartIsReportedAndCanBeReplaced) {
    frame_.reset();
    fs::remove_all(box_);
    const fs::path replacement = Work() / "new box";
    fs::create_directories(replacement);
    nextFolder_ = replacement.string();
    boxes_->Answer(platform::IDYES);
    frame_ = MakeFrame();
    ASSERT_TRUE(PumpUntil([&] { return !boxes_->texts().empty(); }));
    EXPECT_EQ(boxes_->texts(),
              std::vector<std::string>{std::string(panes::kEncryptBoxMissingText) + "\n" +
                                       box_.string() + "\n\n" + app::kChooseAnotherBoxText});
    EXPECT_EQ(frame_->rightPane()->localList()->CurrentFolder(), replacement.string() + "/");
    EXPECT_FALSE(fs::exists(box_));
}

// The widgets of `window` that show text and are cut: narrower than they need, or reaching out
// of their parent.
std::vector<std::string> ClippedWidgets(QWidget* window) {
    std::vector<std::string> clipped;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        const bool showsText = qobject_cast<QLabel*>(widget) != nullptr ||
                               qobject_cast<QAbstractButton*>(widget) != nullptr ||
                               qobject_cast<QComboBox*>(widget) != nullptr;
        if (!showsText || !widget->isVisibleTo(window) || widget->parentWidget() == nullptr)
            continue;
        if (qobject_cast<QToolButton*>(widget) && widget->parentWidget()->inherits("QToolBar"))
            continue;  // the toolbar folds what does not fit into its extension menu
        if (auto* button = qobject_cast<QAbstractButton*>(widget);
            button != nullptr && button->text().isEmpty())
            continue;  // a picture button: its picture is drawn to its size
        if (widget->objectName() == QStringLiteral("button1"))
            continue;  // the tree's collapse strip: as narrow as the splitter handle it lives in
        const QString name = widget->objectName().isEmpty()
                                 ? QString::fromUtf8(widget->metaObject()->className())
                                 : widget->objectName();
        QString text;
        if (auto* label = qobject_cast<QLabel*>(widget))
            text = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            text = button->text();
        const QRect inParent = widget->geometry();
        // The room the text needs: its advance plus the frame or the check box beside it. Combo
        // boxes are left out: their fields scroll and their lists are as wide as they need.
        if (qobject_cast<QComboBox*>(widget) != nullptr)
            text.clear();
        int needed = widget->fontMetrics().horizontalAdvance(text);
        if (qobject_cast<QPushButton*>(widget) != nullptr)
            needed += 8;
        else if (qobject_cast<QCheckBox*>(widget) != nullptr)
            needed += 20;
        auto* label = qobject_cast<QLabel*>(widget);
        if (label != nullptr && label->wordWrap())
            needed = 0;  // it takes more lines instead
        const bool narrow = widget->width() < needed;
        const bool outside = !widget->parentWidget()->rect().contains(inParent);
        if (narrow || outside)
            clipped.push_back(name.toStdString() + " \"" + text.toStdString() + "\" " +
                              std::to_string(widget->width()) + "<" + std::to_string(needed));
    }
    return clipped;
}

TEST_F(DesktopTest, NothingIsClippedAt800And1024PixelsInEveryMode) {
    // The suite also runs this with the desktop scaled (QT_SCALE_FACTOR): make sure it took.
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) {
        EXPECT_EQ(frame_->devicePixelRatio(), qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
    }
    for (const QSize size : {QSize(1024, 768), QSize(800, 600)}) {
        frame_->resize(size);
        for (panes::RightPage page :
             {panes::RightPage::EncryptionBox, panes::RightPage::Ftp, panes::RightPage::Share}) {
            right_->SwitchMode(page);
            PumpFor(30ms);
            EXPECT_EQ(frame_->width(), size.width());
            EXPECT_TRUE(ClippedWidgets(frame_.get()).empty())
                << size.width() << " page " << static_cast<int>(page) << ": "
                << testing::PrintToString(ClippedWidgets(frame_.get()));
        }
    }
    right_->SwitchMode(panes::RightPage::EncryptionBox);
}

}  // namespace
}  // namespace apptest
