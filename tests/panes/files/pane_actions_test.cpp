// The panes inside the main window with the engine and the CMS test middleware: drops between
// the panes, files from the file manager, double-clicks, the decrypt action and the menus.
#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <filesystem>

#include "commands/decrypt_command.h"
#include "commands/encrypt_command.h"
#include "crypto/keylib/key_store.h"
#include "engine/task_queue.h"
#include "engine/thread_registry.h"
#include "panes/bars/action_button_bar.h"
#include "panes/files/app_context.h"
#include "panes/files/dir_list_ctrl.h"
#include "panes/files/driver_combo.h"
#include "panes/files/left_pane.h"
#include "panes/files/right_pane.h"
#include "store/config_store.h"
#include "tests/app/app_test_support.h"
#include "tests/app/scripted_collaborators.h"
#include "tests/support/long_path.h"
#include "tests/support/peers.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;
constexpr const char* kSelf = "alice@example.com";

// The identity created in SetUp under this address is the one ExportKey looks up, so both must use
// the same value.
bool NoJobLeft() {
    // This is true only once no progress dialog is open, the thread registry reports no running
    // thread and the task queue thread is idle. Tests wait on it so that their checks and the
    // teardown do not race a job that is still writing files.
    return ProgressDialogs().empty() && !engine::CThreadMgrEx::Instance().bHasThreadRun() &&
           !engine::CTaskQueue::Instance().QueueThreadActive();
}

// Returns the sorted names directly inside `folder`, or an empty list when the folder does not
// exist. Sorting makes comparisons independent of the directory iteration order.
std::vector<std::string> FileNames(const fs::path& folder) {
    std::vector<std::string> names;
    if (!fs::exists(folder))
        return names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Sends the drag events of a drop on a list's area, as the windowing system would; true when
// the list took the drop.
bool DropOn(panes::CDirListCtrl* list, const QMimeData* data, Qt::KeyboardModifiers mods = {}) {
    // The events go to the list's viewport widget, not to the list itself.
    QWidget* target = list->viewport();
    // The point is centred horizontally and 5 pixels above the bottom edge; for example, a 400x300
    // viewport gives (200, 295).
    const QPoint at(target->width() / 2, target->height() - 5);
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, mods);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, data, Qt::LeftButton, mods);
    QApplication::sendEvent(target, &move);
    // The drop event is built from a QPointF, unlike the enter and move events, which take the
    // QPoint.
    QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, mods);
    QApplication::sendEvent(target, &drop);
    // Both the enter and the drop must be accepted, so a list that refuses the drag at enter
    // reports false.
    return enter.isAccepted() && drop.isAccepted();
}

// Each test gets an identity, three empty folders in the work area and a saved configuration. The
// frame is built only by OpenFrame, so a test can change the configuration before the frame reads
// it.
class PaneActionsTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        CreateIdentity(kSelf);
        box_ = Work() / "box";
        plain_ = Work() / "plain";
        source_ = Work() / "source";
        // The folders exist before Configure stores box and plain as the encryption and decryption
        // folders.
        fs::create_directories(box_);
        fs::create_directories(plain_);
        fs::create_directories(source_);
        // Saves the baseline settings with no change, so a test that never calls Configure still
        // starts from the same stored configuration.
        Configure([](store::ConfigStore&) {});
    }
    void TearDown() override {
        // The frame is destroyed before the shared context is reset, so nothing the frame owns
        // touches the context after it is cleared.
        frame_.reset();
        // TheAppContext is process-wide and outlives each test; clearing the paths and the mode
        // keeps one test's panes from leaking into the next.
        panes::AppContext& context = panes::TheAppContext();
        context.LeftPath.clear();
        context.RightPath.clear();
        context.RightPaneMode = commands::RightPaneMode::None;
        AppTest::TearDown();
    }

    // Loads the stored configuration and reapplies the baseline: box and plain folders,
    // EncryptRule 0, drop setup on, delete after encrypt 1. It then lets `change` override any of
    // these and saves. An override of a baseline field therefore lasts only until the next call.
    void Configure(const std::function<void(store::ConfigStore&)>& change) {
        store::ConfigStore config;
        config.LoadConfig();
        config.EncryptDir = box_.string();
        config.DecryptDir = plain_.string();
        config.EncryptRule = 0;
        config.MouseDropSetup = true;
        config.DeleteFileAfterEncrypt = 1;
        change(config);
        // ASSERT_EQ in a void helper returns only from the helper, so a failed save fails the test
        // while the caller carries on.
        ASSERT_EQ(config.SaveConfig(), 0);
    }

    // `standIns` replaces collaborators such as the recipient chooser; the default-constructed set
    // is used when a test scripts none.
    void OpenFrame(const app::FrameCollaborators& standIns = {}) {
        frame_ = MakeFrame(standIns);
        frame_->show();
        // The casts give null if the panes are of another type, and the assertions stop the test
        // before they are dereferenced.
        left_ = dynamic_cast<panes::CLeftPane*>(frame_->leftPane());
        right_ = dynamic_cast<panes::CRightPane*>(frame_->rightPane());
        ASSERT_NE(left_, nullptr);
        ASSERT_NE(right_, nullptr);
        // A fresh frame must start in local box mode, which the drops on localList depend on.
        ASSERT_EQ(panes::TheAppContext().RightPaneMode, commands::RightPaneMode::LocalBox);
    }

    // Encrypts `names` of the source folder into the box by a left-to-right drop.
    void EncryptIntoBox(const std::vector<std::string>& names) {
        left_->list()->ShowFolder(source_.string());
        left_->list()->SelectNames(names);
        // The unique_ptr frees the mime data after the drop.
        std::unique_ptr<QMimeData> data(left_->list()->DragData());
        ASSERT_TRUE(DropOn(right_->localList(), data.get()));
        // The wait ends only when every NAME.P7M exists (report.doc gives box/report.doc.P7M) and
        // no job is left, so callers can inspect the box and the sources at once.
        ASSERT_TRUE(PumpUntil([&] {
            for (const std::string& name : names) {
                if (!fs::exists(box_ / (name + ".P7M")))
                    return false;
            }
            return NoJobLeft();
        }));
    }

    // Exports the identity's key without a passphrase (-nodes) to key.pem via openssl pkcs12, so
    // envelopes can be opened with openssl cms instead of the application's own decryption.
    void ExportKey(const std::string& openssl) {
        auto own = keystore::KeyStore::InDataFolder(DataDir()).FindOwnIdentity(kSelf);
        ASSERT_TRUE(own);
        key_ = Work() / "key.pem";
        auto result =
            testsupport::RunCommand({openssl, "pkcs12", "-in", own->path, "-nodes", "-passin",
                                     std::string("pass:") + kPassword, "-out", key_.string()});
        ASSERT_EQ(result.exitCode, 0) << result.output;
    }

    // key_ stays empty until ExportKey runs.
    fs::path box_, plain_, source_, key_;
    // frame_ owns the window; left_ and right_ point into it and dangle once frame_ is reset.
    std::unique_ptr<app::CMainFrame> frame_;
    panes::CLeftPane* left_ = nullptr;
    panes::CRightPane* right_ = nullptr;
};

TEST_F(PaneActionsTest, FrameStartsWithTheDecryptionBoxLeftAndTheEncryptionBoxRight) {
    OpenFrame();
    // Folder() has no trailing slash, while LeftPath in the context has one.
    EXPECT_EQ(left_->Folder(), plain_.string());
    EXPECT_EQ(panes::TheAppContext().LeftPath, plain_.string() + "/");
    EXPECT_EQ(right_->Folder(), box_.string());
    EXPECT_EQ(right_->localHeader()->placeBox()->SelectedPath(), box_.string());
    EXPECT_EQ(left_->header()->placeBox()->SelectedPath(), plain_.string());
}

TEST_F(PaneActionsTest, DropLeftToRightEncryptsForOneselfDeletingSourcesOnlyWhenTheSettingsSay) {
    ORVO_REQUIRE_PROGRAM(openssl, "openssl");
    ExportKey(openssl);
    // Runs first with deletion on, then off. The box is emptied and the sources are rewritten each
    // round, because the first round deletes them.
    for (int deleteAfter : {1, 0}) {
        Configure([&](store::ConfigStore& c) { c.DeleteFileAfterEncrypt = deleteAfter; });
        fs::remove_all(box_);
        fs::create_directories(box_);
        testsupport::WriteFile(source_ / "report.doc", "quarterly report");
        testsupport::WriteFile(source_ / "notes.txt", "some notes");
        // A new frame is opened each round so that it reads the configuration just saved; the
        // previous frame is reset at the end of the loop.
        OpenFrame();
        ProgressDialogWatch watch;
        EncryptIntoBox({"report.doc", "notes.txt"});
        EXPECT_EQ(FileNames(box_), (std::vector<std::string>{"notes.txt.P7M", "report.doc.P7M"}));
        // Exactly one progress dialog appears for the two-file drop.
        EXPECT_EQ(watch.seen.size(), 1u);
        EXPECT_TRUE(boxes_->texts().empty());
        // The sources are gone only in the round with deletion on.
        EXPECT_EQ(fs::exists(source_ / "report.doc"), deleteAfter == 1);
        EXPECT_EQ(fs::exists(source_ / "notes.txt"), deleteAfter == 1);
        // The right list shows the new files once the job has asked for a refresh.
        ASSERT_TRUE(
            PumpUntil([&] { return right_->localList()->listModel()->rowCountValue() == 2; }));

        const fs::path opened = Work() / "opened.doc";
        // Opening the envelope with openssl and the exported key shows it is DER CMS addressed to
        // the user's own key.
        auto result = testsupport::RunCommand({openssl, "cms", "-decrypt", "-inform", "DER", "-in",
                                               (box_ / "report.doc.P7M").string(), "-inkey",
                                               key_.string(), "-out", opened.string()});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(testsupport::ReadFile(opened), "quarterly report");
        frame_.reset();
    }
}

TEST_F(PaneActionsTest, DropWithoutMouseDropSetupAsksForRecipientsAndCancelDoesNothing) {
    // With drop setup off, the drop asks the scripted chooser for recipients instead of encrypting
    // for oneself at once.
    Configure([](store::ConfigStore& c) { c.MouseDropSetup = false; });
    testsupport::WriteFile(source_ / "report.doc", "quarterly report");
    ScriptedRecipientChoice choice;
    app::FrameCollaborators standIns;
    standIns.recipients = &choice;
    OpenFrame(standIns);
    int asked = 0;
    panes::TheAppContext().UseUnifiedSettings = 0;
    // Returning false cancels the choice. The answer also checks that UseUnifiedSettings, set to 0
    // before the drop, is still 0 when the chooser is asked.
    choice.answer = [&](std::string&) {
        ++asked;
        EXPECT_EQ(panes::TheAppContext().UseUnifiedSettings, 0);
        return false;
    };
    ProgressDialogWatch watch;
    left_->list()->ShowFolder(source_.string());
    left_->list()->SelectNames({"report.doc"});
    std::unique_ptr<QMimeData> data(left_->list()->DragData());
    ASSERT_TRUE(DropOn(right_->localList(), data.get()));
    ASSERT_TRUE(PumpUntil([&] { return asked == 1; }));
    // An extra 200 ms of event processing gives any wrongly started job time to write before the
    // checks.
    PumpFor(200ms);
    EXPECT_TRUE(FileNames(box_).empty());
    EXPECT_TRUE(watch.seen.empty());
    EXPECT_TRUE(boxes_->texts().empty());
    // Cancelling keeps the source even though deletion after encryption is on.
    EXPECT_TRUE(fs::exists(source_ / "report.doc"));
}

TEST_F(PaneActionsTest, CtrlDropInLocalModeAndDropOnTheOwnListDoNothing) {
    testsupport::WriteFile(source_ / "report.doc", "quarterly report");
    OpenFrame();
    ProgressDialogWatch watch;
    left_->list()->ShowFolder(source_.string());
    left_->list()->SelectNames({"report.doc"});
    std::unique_ptr<QMimeData> data(left_->list()->DragData());
    // With Ctrl held in local mode, the right list still accepts the drop but starts no job.
    EXPECT_TRUE(DropOn(right_->localList(), data.get(), Qt::ControlModifier));
    // The left list refuses a drop of its own drag data.
    EXPECT_FALSE(DropOn(left_->list(), data.get()));
    PumpFor(300ms);
    EXPECT_TRUE(FileNames(box_).empty());
    EXPECT_TRUE(watch.seen.empty());
}

TEST_F(PaneActionsTest, DropRightToLeftDecryptsIntoTheLeftFolderAndNotOnItself) {
    testsupport::WriteFile(source_ / "report.doc", "quarterly report");
    OpenFrame();
    EncryptIntoBox({"report.doc"});
    // fs::remove reports false rather than failing if the deletion after encryption already
    // removed the file.
    fs::remove(source_ / "report.doc");

    // Decryption writes into whatever folder the left pane shows, here plain.
    left_->list()->ShowFolder(plain_.string());
    // The envelope must be listed before it can be selected by name.
    ASSERT_TRUE(PumpUntil([&] { return right_->localList()->listModel()->rowCountValue() == 1; }));
    right_->localList()->SelectNames({"report.doc.P7M"});
    std::unique_ptr<QMimeData> data(right_->localList()->DragData());
    // Dropping the right list's own drag data back on it is refused.
    EXPECT_FALSE(DropOn(right_->localList(), data.get()));
    ASSERT_TRUE(DropOn(left_->list(), data.get()));
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(plain_ / "report.doc") && NoJobLeft(); }));
    EXPECT_EQ(testsupport::ReadFile(plain_ / "report.doc"), "quarterly report");
    EXPECT_TRUE(boxes_->texts().empty());
}

TEST_F(PaneActionsTest, DoubleClickOnAnEncryptedFileDecryptsIntoTheLeftFolder) {
    testsupport::WriteFile(source_ / "notes.txt", "some notes");
    OpenFrame();
    EncryptIntoBox({"notes.txt"});
    const fs::path target = Work() / "elsewhere";
    fs::create_directories(target);
    left_->list()->ShowFolder(target.string());

    panes::CDirListCtrl* list = right_->localList();
    ASSERT_TRUE(PumpUntil([&] { return list->listModel()->rowCountValue() == 1; }));
    // Aims at the centre of the first row, clicking once and then double-clicking.
    const QRect row = list->visualRect(list->model()->index(0, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
    // The output lands in the left pane's current folder, elsewhere, not in the configured
    // decryption folder.
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(target / "notes.txt") && NoJobLeft(); }));
    EXPECT_EQ(testsupport::ReadFile(target / "notes.txt"), "some notes");
}

// Paths are limited by the system only: the buttons encrypt a file 1,000 bytes deep into the box
// and decrypt it back into a folder 1,000 bytes deep.
TEST_F(PaneActionsTest, ButtonsEncryptAndDecryptAFileWithAThousandBytePath) {
    ORVO_REQUIRE_PROGRAM(openssl, "openssl");
    ExportKey(openssl);
    // The assertion below, not the helper, is what guarantees that the full file path reaches
    // 1,000 bytes; the name adds multi-byte UTF-8 characters.
    const fs::path deep = testsupport::MakeLongFolder(source_, 960);
    const std::string name = "季度报告-quarterly-report-with-a-long-name.txt";
    ASSERT_GE((deep / name).string().size(), 1000u);
    // The content mixes multi-byte text with 6,000 filler bytes, so truncation or re-encoding on
    // the round trip fails the comparison.
    const std::string content = "secret 机密 " + std::string(6000, 'z');
    testsupport::WriteFile(deep / name, content);
    OpenFrame();

    left_->list()->ShowFolder(deep.string());
    left_->list()->SelectNames({name});
    // The self-encrypt button acts on the left pane's selection and writes into the box.
    QTest::mouseClick(frame_->actionBar()->button(panes::kButtonEncryptSelf), Qt::LeftButton);
    const fs::path envelope = box_ / (name + ".P7M");
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(envelope) && NoJobLeft(); }));
    EXPECT_TRUE(boxes_->texts().empty()) << boxes_->texts().front();
    const fs::path opened = Work() / "opened.txt";
    auto result = testsupport::RunCommand({openssl, "cms", "-decrypt", "-inform", "DER", "-in",
                                           envelope.string(), "-inkey", key_.string(), "-out",
                                           opened.string()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(testsupport::ReadFile(opened), content);

    // The restore folder is made deep as well, so the decrypted file's path is long too.
    const fs::path plain = testsupport::MakeLongFolder(Work() / "restored", 1000);
    left_->list()->ShowFolder(plain.string());
    ASSERT_TRUE(PumpUntil([&] { return right_->localList()->listModel()->rowCountValue() == 1; }));
    right_->localList()->SelectNames({name + ".P7M"});
    QTest::mouseClick(frame_->actionBar()->button(panes::kButtonDecrypt), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(plain / name) && NoJobLeft(); }));
    EXPECT_EQ(testsupport::ReadFile(plain / name), content);
    EXPECT_TRUE(boxes_->texts().empty()) << boxes_->texts().front();
}

TEST_F(PaneActionsTest, DecryptWithNothingSelectedSaysSo) {
    OpenFrame();
    right_->localList()->clearSelection();
    // Calling the decrypt action directly gives the first message, and triggering the menu's
    // decrypt item below gives the second, hence two equal texts.
    right_->DecryptOrDownload();
    QMenu* menu = right_->BuildContextMenu();
    QList<QAction*> actions = menu->actions();
    // The local menu holds five list actions, a separator at index 5 and the decrypt item at index
    // 6.
    ASSERT_EQ(actions.size(), 7);
    EXPECT_EQ(actions[4]->text(), QStringLiteral("刷新"));
    EXPECT_EQ(actions[6]->text(), QStringLiteral("<-文件解密"));
    actions[6]->trigger();
    // The test owns the built menu and deletes it only after the trigger.
    delete menu;
    EXPECT_EQ(boxes_->texts(), (std::vector<std::string>{commands::kSelectToDecryptText,
                                                         commands::kSelectToDecryptText}));
    EXPECT_FALSE(engine::CTaskQueue::Instance().QueueThreadActive());
}

TEST_F(PaneActionsTest, FilesFromTheFileManagerWithPackingMakeOneArchiveNamedAfterTheLast) {
    ORVO_REQUIRE_PROGRAM(openssl, "openssl");
    ORVO_REQUIRE_PROGRAM(unzip, "unzip");
    ExportKey(openssl);
    // With EncryptRule 1, the assertions below expect one zip archive named after the last file:
    // third.txt gives third.txt.zip.P7M.
    Configure([](store::ConfigStore& c) { c.EncryptRule = 1; });
    QList<QUrl> urls;
    for (const char* name : {"first.txt", "second.txt", "third.txt"}) {
        testsupport::WriteFile(source_ / name, std::string("text of ") + name);
        urls << QUrl::fromLocalFile(QString::fromStdString((source_ / name).string()));
    }
    OpenFrame();
    ProgressDialogWatch watch;
    // Files from a file manager arrive as file URLs in plain QMimeData rather than as the panes'
    // own DragData.
    QMimeData data;
    data.setUrls(urls);
    ASSERT_TRUE(DropOn(right_->localList(), &data));
    const fs::path archive = box_ / "third.txt.zip.P7M";
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(archive) && NoJobLeft(); }));
    EXPECT_EQ(FileNames(box_), std::vector<std::string>{"third.txt.zip.P7M"});
    EXPECT_EQ(watch.seen.size(), 1u);
    // Encrypted for the user himself: his key opens it, and it holds all three files.
    const fs::path zip = Work() / "opened.zip";
    auto opened =
        testsupport::RunCommand({openssl, "cms", "-decrypt", "-inform", "DER", "-in",
                                 archive.string(), "-inkey", key_.string(), "-out", zip.string()});
    ASSERT_EQ(opened.exitCode, 0) << opened.output;
    // unzip -Z1 lists entry names only, so finding each name shows all three files are inside.
    auto listing = testsupport::RunCommand({unzip, "-Z1", zip.string()});
    ASSERT_EQ(listing.exitCode, 0) << listing.output;
    for (const char* name : {"first.txt", "second.txt", "third.txt"})
        EXPECT_NE(listing.output.find(name), std::string::npos) << listing.output;
}

TEST_F(PaneActionsTest, ContextMenusFollowTheMode) {
    OpenFrame();
    // Reads the item texts, marks separators as "|" and deletes the menu.
    auto texts = [](QMenu* menu) {
        std::vector<std::string> result;
        for (QAction* action : menu->actions())
            result.push_back(action->isSeparator() ? "|" : action->text().toStdString());
        delete menu;
        return result;
    };
    // Every mode shares the five list actions and the separator; only the last item varies.
    auto withList = [](const char* item) {
        return std::vector<std::string>{"打开", "重命名", "删除", "新建文件夹", "刷新", "|", item};
    };
    EXPECT_EQ(texts(left_->BuildContextMenu()), withList("文件加密->"));
    EXPECT_EQ(texts(right_->BuildContextMenu()), withList("<-文件解密"));
    // The Ftp page is stack index 1, and there the left menu offers upload; Share mode brings the
    // encrypt item back.
    right_->SwitchMode(panes::RightPage::Ftp);
    EXPECT_EQ(panes::TheAppContext().RightPaneMode, commands::RightPaneMode::Ftp);
    EXPECT_EQ(right_->currentIndex(), 1);
    EXPECT_EQ(texts(left_->BuildContextMenu()), withList("上传"));
    right_->SwitchMode(panes::RightPage::Share);
    EXPECT_EQ(panes::TheAppContext().RightPaneMode, commands::RightPaneMode::Share);
    EXPECT_EQ(texts(left_->BuildContextMenu()), withList("文件加密->"));
    right_->SwitchMode(panes::RightPage::EncryptionBox);
    EXPECT_EQ(panes::TheAppContext().RightPaneMode, commands::RightPaneMode::LocalBox);
}

TEST_F(PaneActionsTest, ShareModeRefusesLocalEncryptionUntilASharIsConnected) {
    testsupport::WriteFile(source_ / "report.doc", "quarterly report");
    OpenFrame();
    // The following assertion confirms that this command puts the right pane into Share mode.
    frame_->ExecuteCommand(33027);  // menu "共享"
    ASSERT_EQ(panes::TheAppContext().RightPaneMode, commands::RightPaneMode::Share);
    left_->list()->ShowFolder(source_.string());
    left_->list()->SelectNames({"report.doc"});
    std::unique_ptr<QMimeData> data(left_->list()->DragData());
    ASSERT_TRUE(DropOn(right_->localList(), data.get()));
    // With no share connected, the drop shows one message instead of encrypting.
    ASSERT_TRUE(PumpUntil([&] { return !boxes_->texts().empty(); }));
    EXPECT_EQ(boxes_->texts(), std::vector<std::string>{commands::kShareNotConnectedText});
    // The menu's one-by-one branch makes the same check without a message.
    left_->EncryptToOthersByMenu();
    // The menu branch adds no second message.
    EXPECT_EQ(boxes_->texts().size(), 1u);
    PumpFor(200ms);
    EXPECT_TRUE(FileNames(box_).empty());
}

TEST_F(PaneActionsTest, OnlyEncryptedCheckBoxFiltersAndIsStored) {
    testsupport::WriteFile(box_ / "plain.txt", "p");
    testsupport::WriteFile(box_ / "sealed.p7m", "s");
    OpenFrame();
    EXPECT_EQ(right_->localList()->listModel()->rowCountValue(), 2);
    // The click hides plain.txt and keeps sealed.p7m, so lowercase .p7m counts as encrypted.
    right_->localHeader()->onlyEncrypted()->click();
    EXPECT_EQ(right_->localList()->listModel()->rowCountValue(), 1);
    store::ConfigStore config;
    config.LoadConfig();
    // Each click stores the setting at once, so a fresh LoadConfig already sees it.
    EXPECT_TRUE(config.OnlyDisplayP7MFile);
    right_->localHeader()->onlyEncrypted()->click();
    EXPECT_EQ(right_->localList()->listModel()->rowCountValue(), 2);
    config.LoadConfig();
    EXPECT_FALSE(config.OnlyDisplayP7MFile);
}

TEST_F(PaneActionsTest, GoToBoxButtonsShowTheBoxesOrSayTheyAreMissing) {
    OpenFrame();
    left_->list()->ShowFolder(source_.string());
    right_->localList()->ShowFolder(source_.string());
    // The buttons move each pane away from source and back to its configured box.
    left_->header()->decryptBoxButton()->click();
    right_->localHeader()->encryptBoxButton()->click();
    EXPECT_EQ(left_->Folder(), plain_.string());
    EXPECT_EQ(right_->Folder(), box_.string());
    fs::remove_all(box_);
    // The scripted message box answers no to the question of choosing another folder.
    boxes_->Answer(platform::IDNO);  // no other folder now
    right_->localHeader()->encryptBoxButton()->click();
    // The message joins the missing-box text, the path and the question with newlines, with an
    // empty line before the question.
    EXPECT_EQ(boxes_->texts(),
              std::vector<std::string>{std::string(panes::kEncryptBoxMissingText) + "\n" +
                                       box_.string() + "\n\n" + app::kChooseAnotherBoxText});
}

}  // namespace
}  // namespace apptest
