// The pane headers: the place boxes, the up buttons, the folder tree and the mode boxes.
#include <QComboBox>
#include <QFileSystemModel>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <filesystem>

#include "panes/files/app_context.h"
#include "panes/files/dir_list_ctrl.h"
#include "panes/files/driver_combo.h"
#include "panes/files/left_pane.h"
#include "panes/files/right_pane.h"
#include "store/config_store.h"
#include "tests/app/app_test_support.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;

// The fixture builds a three-deep folder chain under the work folder and stores it as both
// EncryptDir and DecryptDir. The config is saved before the frame is made. SaveConfig must return
// 0, or setup stops there.
class HeadersTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        CreateIdentity("alice@example.com");
        deep_ = Work() / "one" / "two" / "three";
        fs::create_directories(deep_);
        store::ConfigStore config;
        config.LoadConfig();
        config.EncryptDir = deep_.string();
        config.DecryptDir = deep_.string();
        ASSERT_EQ(config.SaveConfig(), 0);
        frame_ = MakeFrame();
        frame_->show();
        // The casts check that the frame's panes have these concrete types; a null from either
        // ends setup through the assertion.
        left_ = dynamic_cast<panes::CLeftPane*>(frame_->leftPane());
        right_ = dynamic_cast<panes::CRightPane*>(frame_->rightPane());
        ASSERT_TRUE(left_ && right_);
    }
    void TearDown() override {
        // The frame is destroyed before the base fixture's teardown, so its windows go while what
        // the base set up still exists.
        frame_.reset();
        AppTest::TearDown();
    }

    // Picks the entry of a place box whose folder is `path`, as the user does.
    static void Choose(panes::CDriverCombo* box, const std::string& path) {
        // findData searches the stored item data, which holds the folder path, not the shown text.
        const int index = box->findData(QString::fromStdString(path));
        ASSERT_GE(index, 0) << path;
        // setCurrentIndex alone does not emit activated, because Qt emits that only on user
        // interaction, so the signal is raised by hand to reach the box's handler.
        box->setCurrentIndex(index);
        emit box->activated(index);
    }

    fs::path deep_;
    std::unique_ptr<app::CMainFrame> frame_;
    panes::CLeftPane* left_ = nullptr;
    panes::CRightPane* right_ = nullptr;
};

// The left pane's box and the right pane's local box are run through the same steps in turn.
TEST_F(HeadersTest, PlaceBoxesListTheChainAndShowTheChosenFolder) {
    for (auto [box, list] : {std::pair{left_->header()->placeBox(), left_->list()},
                             std::pair{right_->localHeader()->placeBox(), right_->localList()}}) {
        // Showing a folder must fill the box with every folder on its chain, plus the root, and
        // select the shown folder, whose data has no trailing slash.
        list->ShowFolder(deep_.string());
        EXPECT_EQ(box->SelectedPath(), deep_.string());
        for (const fs::path& folder : {Work() / "one", Work() / "one" / "two", deep_})
            EXPECT_GE(box->findData(QString::fromStdString(folder.string())), 0) << folder;
        EXPECT_GE(box->findData(QStringLiteral("/")), 0);
        Choose(box, (Work() / "one").string());
        EXPECT_EQ(list->CurrentFolder(), (Work() / "one").string() + "/");
        // Rebuilt for the chosen folder: the deeper ones are gone.
        EXPECT_LT(box->findData(QString::fromStdString(deep_.string())), 0);
        EXPECT_EQ(box->SelectedPath(), (Work() / "one").string());
    }
    // Only the left list records into LeftPath, so after both loops it holds the folder chosen in
    // the left box, with a trailing slash.
    EXPECT_EQ(panes::TheAppContext().LeftPath, (Work() / "one").string() + "/");
}

// Each up button must move its own list to the parent folder and store that folder, with a
// trailing slash, in the matching context path.
TEST_F(HeadersTest, UpButtonsGoToTheParentAndRecordIt) {
    left_->list()->ShowFolder(deep_.string());
    right_->localList()->ShowFolder(deep_.string());
    left_->header()->upButton()->click();
    right_->localHeader()->upButton()->click();
    EXPECT_EQ(left_->list()->CurrentFolder(), (Work() / "one" / "two").string() + "/");
    EXPECT_EQ(panes::TheAppContext().LeftPath, (Work() / "one" / "two").string() + "/");
    EXPECT_EQ(right_->localList()->CurrentFolder(), (Work() / "one" / "two").string() + "/");
    EXPECT_EQ(panes::TheAppContext().RightPath, (Work() / "one" / "two").string() + "/");
}

// QFileSystemModel loads folders in the background, so the row may have no rectangle yet. The tree
// is scrolled to the row and events are pumped until its rectangle is valid; only then can the
// click land on its centre.
TEST_F(HeadersTest, ChoosingAFolderInTheTreeShowsItInTheList) {
    QTreeView* tree = left_->tree();
    auto* model = static_cast<QFileSystemModel*>(tree->model());
    const QModelIndex index = model->index(QString::fromStdString((Work() / "one").string()));
    ASSERT_TRUE(index.isValid());
    tree->scrollTo(index);
    ASSERT_TRUE(PumpUntil([&] { return tree->visualRect(index).isValid(); }));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(index).center());
    EXPECT_EQ(left_->list()->CurrentFolder(), (Work() / "one").string() + "/");
}

// The local header's box offers three modes. Activating its own entry, 0, keeps LocalBox. Entry 1
// switches to Ftp, turns the right pane to page 1 and swaps the visible header.
TEST_F(HeadersTest, ModeBoxSwitchesToOtherModesButNotToItsOwn) {
    QComboBox* box = right_->localHeader()->modeBox();
    ASSERT_EQ(box->count(), 3);
    EXPECT_EQ(box->itemText(0), QStringLiteral("本地加密"));
    EXPECT_EQ(box->itemText(1), QStringLiteral("FTP"));
    EXPECT_EQ(box->itemText(2), QStringLiteral("共享目录"));
    emit box->activated(0);
    EXPECT_EQ(panes::TheAppContext().RightPaneMode, commands::RightPaneMode::LocalBox);
    emit box->activated(1);
    EXPECT_EQ(panes::TheAppContext().RightPaneMode, commands::RightPaneMode::Ftp);
    EXPECT_EQ(right_->currentIndex(), 1);
    EXPECT_FALSE(right_->localHeader()->isVisible());
    EXPECT_TRUE(right_->header(1)->isVisible());
    // The FTP header's own box leads back; the local header then shows its own mode again.
    auto* ftpBox = right_->header(1)->findChild<QComboBox*>();
    // The FTP page's header carries its own mode box, found as the first QComboBox child.
    ASSERT_NE(ftpBox, nullptr);
    emit ftpBox->activated(0);
    EXPECT_EQ(panes::TheAppContext().RightPaneMode, commands::RightPaneMode::LocalBox);
    // Going back resets the local box to its own entry, so it does not keep showing the FTP entry.
    EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_TRUE(right_->localHeader()->isVisible());
    // The main window's menu command "FTP" and "本地加密" switch as well.
    frame_->ExecuteCommand(33026);
    EXPECT_EQ(panes::TheAppContext().RightPaneMode, commands::RightPaneMode::Ftp);
    frame_->ExecuteCommand(33031);
    EXPECT_EQ(panes::TheAppContext().RightPaneMode, commands::RightPaneMode::LocalBox);
}

}  // namespace
}  // namespace apptest
