// The FTP mode of the real main window against a pyftpdlib server started here: connecting
// through the bar, encrypted uploads of the left selection (by the rule, with free names on the
// server, held by the settings sheet until the own identity is set), a plain upload by a Ctrl
// drop, download and decryption into the left folder, and a server that dies mid-session.
#include <signal.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <filesystem>

#include "app/frame_commands.h"
#include "app/main_frame.h"
#include "app/set_myself_page.h"
#include "crypto/keylib/key_store.h"
#include "engine/ui/progress_dlg.h"
#include "engine/worker_thread.h"
#include "ftp/ftp_object.h"
#include "ftp/ftp_state.h"
#include "panes/bars/action_button_bar.h"
#include "panes/files/app_context.h"
#include "panes/files/dir_list_ctrl.h"
#include "panes/files/left_pane.h"
#include "panes/files/right_pane.h"
#include "panes/ftp/ftp_dir_list.h"
#include "panes/ftp/ftp_job_starter.h"
#include "panes/ftp/ftp_list_view.h"
#include "panes/ftp/ftp_server_dlg.h"
#include "platform/paths.h"
#include "store/config_store.h"
#include "tests/app/app_test_support.h"
#include "tests/app/scripted_collaborators.h"
#include "tests/ftp/ftp_peers.h"
#include "tests/support/peers.h"
#include "tests/support/temp_dir.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;

// The server is started with this login and the saved account repeats it, so a connect through the
// bar succeeds only when both agree; kSelf is the address CreateIdentity makes the own identity
// under.
constexpr const char* kUser = "alice";
constexpr const char* kSecret = "ftp-secret";
constexpr const char* kSelf = "alice@example.com";

// Fixture for the real main window in FTP mode: each test starts the server, saves an account for
// it, opens the frame on a left folder and connects through the bar. The frame and the count of
// message boxes already read live here between calls.
class FrameFtpTest : public AppTest {
  protected:
    // The FTP state is one global object shared by every test in the process, so each test starts
    // idle, not cancelled and with a healthy link, whatever the test before it left there; the
    // refusal test sets FtpIdle by hand and the cancel test reads TransferCancel.
    void SetUp() override {
        AppTest::SetUp();
        ftp::FtpState& state = ftp::GlobalFtpState();
        state.FtpIdle = true;
        state.TransferCancel = false;
        state.LinkHealthy = true;
    }

    void TearDown() override {
        // The cancel test never opens a frame, so the logout is only sent when one exists.
        if (frame_)
            frame_->ftpSession().Logout();
        // Waits for running transfers to end before the frame is destroyed, so none of them still
        // runs while the frame goes away.
        PumpUntil([] { return !panes::TransferRunning(); }, 10s);
        frame_.reset();
        AppTest::TearDown();
    }

    // Starts pyftpdlib; false (with the test skipped or failed) when it cannot run.
    bool StartServer() {
        // Outside CI a missing pyftpdlib returns false with no failure, which START_SERVER_OR_SKIP
        // turns into a skip; under CI the failure is recorded and the macro returns instead.
        if (!ftptest::HavePyftpdlib()) {
            if (testsupport::InCi())
                ADD_FAILURE() << "pyftpdlib missing";
            return false;
        }
        if (!server_.Start(kUser, kSecret)) {
            ADD_FAILURE() << server_.error;
            return false;
        }
        // The account is saved before the frame exists, under the name "py" that Connect looks
        // for, with the port the server actually bound.
        store::ConfigStore config;
        config.LoadConfig();
        store::FtpAccountEntry entry;
        entry.Accountname = "py";
        entry.AccountAddress = "127.0.0.1";
        entry.AccountPort = std::to_string(server_.port);
        entry.UserName = kUser;
        entry.PassWord = kSecret;
        config.AddFtpAccount(entry);
        EXPECT_EQ(config.SaveConfig(), 0);
        return true;
    }

    // The frame in FTP mode, its left pane on `left`, the session quick to notice a dead link.
    void OpenFrame(const fs::path& left, const app::FrameCollaborators& standIns = {}) {
        fs::create_directories(left);
        // The frame is made with the given collaborators; an empty set leaves the frame's own, and
        // the recipients test passes a scripted recipient choice here.
        frame_ = MakeFrame(standIns);
        frame_->show();
        // The settings sheet is hidden right after show, so a test can later see it become visible
        // because an upload is held in it.
        frame_->settingsSheet()->hide();
        // A short heartbeat and failure pause let the session notice a dead link within the waits
        // of the killed-server test.
        ftp::FtpTimeouts timeouts;
        timeouts.heartbeat = 1000;
        timeouts.failurePause = 50;
        frame_->ftpSession().SetTimeouts(timeouts);
        // The left folder is set before the switch to FTP mode, so the mode opens with the test's
        // folder on the left.
        LeftPane()->SetFolder(left.string());
        frame_->ExecuteCommand(app::kMenuFtp);
    }

    // True once the bar shows its connected layout and the remote view's history is no longer
    // empty, that is, the first listing has arrived; the site is picked by its saved name.
    bool Connect() {
        panes::CFtpServerDlg* bar = frame_->ftpBar();
        bar->FillSites();
        bar->siteBox()->setCurrentIndex(bar->siteBox()->findText(QStringLiteral("py")));
        QTest::mouseClick(bar->connectButton(), Qt::LeftButton);
        return PumpUntil(
            [&] { return bar->IsConnectedLayout() && frame_->ftpView()->HistorySize() > 0; });
    }

    // dynamic_cast yields null for a pane of another type; the tests use the result directly.
    panes::CLeftPane* LeftPane() const {
        return dynamic_cast<panes::CLeftPane*>(frame_->leftPane());
    }
    panes::CRightPane* RightPane() const {
        return dynamic_cast<panes::CRightPane*>(frame_->rightPane());
    }

    // Sorted, so comparisons do not depend on the order the server lists names in.
    std::vector<std::string> RemoteNames() const {
        auto names = frame_->ftpView()->list()->Names();
        std::sort(names.begin(), names.end());
        return names;
    }

    // Takes the names by value to sort its own copy; waits with PumpUntil's default timeout.
    bool WaitForRemoteNames(std::vector<std::string> names) {
        std::sort(names.begin(), names.end());
        return PumpUntil([&] { return RemoteNames() == names; });
    }

    void SelectLeft(const std::vector<std::string>& names) {
        panes::CDirListCtrl* list = LeftPane()->list();
        // Re-reading the current folder makes files written after the frame opened appear before
        // they are selected by name.
        list->ShowFolder(list->CurrentFolder());
        list->SelectNames(names);
    }

    void ClickButton(int identifier) {
        QTest::mouseClick(frame_->actionBar()->button(identifier), Qt::LeftButton);
    }

    // Ended means no transfer running and no progress dialog left open, within 60 seconds.
    bool TransfersEnded() {
        return PumpUntil([] { return !panes::TransferRunning() && ProgressDialogs().empty(); },
                         60s);
    }

    // The texts of the boxes shown since the last call.
    std::vector<std::string> NewBoxes() {
        // Returns only the texts after the ones already returned: with three boxes shown before
        // the first call it returns all three and stores 3, and a later call with five texts
        // returns the last two.
        const auto texts = boxes_->texts();
        std::vector<std::string> fresh(texts.begin() + static_cast<std::ptrdiff_t>(seenBoxes_),
                                       texts.end());
        seenBoxes_ = texts.size();
        return fresh;
    }

    // Counts over every box shown since the test began, not only the new ones.
    int CountBoxes(const std::string& text) const {
        const auto texts = boxes_->texts();
        return static_cast<int>(std::count(texts.begin(), texts.end(), text));
    }

    // Decrypts a file of the server with openssl and the own identity's key.
    std::string OpensslDecrypt(const std::string& openssl, const fs::path& encrypted,
                               const std::string& identity = kSelf) {
        // The private key is exported from the identity's PKCS#12 file with the test password into
        // key.pem, then used by openssl cms on the DER envelope. A missing identity records a
        // failure and returns an empty string; key.pem and opened.bin are overwritten on each
        // call.
        auto own = keystore::KeyStore::InDataFolder(DataDir()).FindOwnIdentity(identity);
        EXPECT_TRUE(own);
        if (!own)
            return {};
        const fs::path key = Work() / "key.pem";
        auto exported = testsupport::RunCommand(
            {openssl, "pkcs12", "-in", own->path, "-nocerts", "-nodes", "-passin",
             std::string("pass:") + kPassword, "-out", key.string()});
        EXPECT_EQ(exported.exitCode, 0) << exported.output;
        const fs::path plain = Work() / "opened.bin";
        auto opened = testsupport::RunCommand({openssl, "cms", "-decrypt", "-inform", "DER", "-in",
                                               encrypted.string(), "-inkey", key.string(), "-out",
                                               plain.string()});
        EXPECT_EQ(opened.exitCode, 0) << opened.output;
        return testsupport::ReadFile(plain);
    }

    // One entry of an archive held in memory, read by unzip.
    std::string Unzipped(const std::string& archive, const std::string& entry) {
        // The archive is written to a scratch file and unzip -p prints the named entry to its
        // output, which is returned as the entry's content.
        const std::string unzip = testsupport::FindProgram("unzip");
        EXPECT_FALSE(unzip.empty());
        const fs::path file = Work() / "archive.zip";
        testsupport::WriteFile(file, archive);
        auto listed = testsupport::RunCommand({unzip, "-p", file.string(), entry});
        EXPECT_EQ(listed.exitCode, 0) << listed.output;
        return listed.output;
    }

    ftptest::PyftpdServer server_;
    std::unique_ptr<app::CMainFrame> frame_;
    // How many message box texts NewBoxes has already handed out.
    std::size_t seenBoxes_ = 0;
};

// The do-while(0) makes the macro one statement; a failure already recorded by StartServer ends
// the test, otherwise the test is skipped.
#define START_SERVER_OR_SKIP()                   \
    do {                                         \
        if (!StartServer()) {                    \
            if (HasFailure())                    \
                return;                          \
            GTEST_SKIP() << "pyftpdlib missing"; \
        }                                        \
    } while (0)

// The scratch folders are shared by every job of every process of the user: cancelling one FTP
// job leaves what other jobs keep there alone.
TEST_F(FrameFtpTest, CancellingAnFtpJobLeavesTheFilesOfOtherJobsInTheScratchFolders) {
    // Files in these subfolders stand for other jobs; each cancelled dialog below must leave them
    // as they are.
    const std::string temp = platform::ScratchFolder("temp");
    const std::string zip = platform::ScratchFolder("zip");
    ASSERT_FALSE(temp.empty());
    ASSERT_FALSE(zip.empty());
    testsupport::WriteFile(temp + "upload-elsewhere/staged.P7M", "staged by another job");
    testsupport::WriteFile(zip + "job-elsewhere/packing.zip", "packed by another job");
    QWidget owner;
    owner.show();
    // One dialog per FTP progress mode: plain upload, encrypted upload and download with
    // decryption.
    for (engine::ProgressMode mode :
         {engine::ProgressMode::UploadOnly, engine::ProgressMode::EncryptUpload,
          engine::ProgressMode::DownloadDecrypt}) {
        // QPointer turns null if the dialog deletes itself on cancel, so the wait accepts either a
        // deleted or a hidden dialog.
        QPointer<engine::CProgressDlg> dialog =
            new engine::CProgressDlg(&owner, mode, engine::CEncryptDecryptProgressThread::Create(),
                                     engine::DefaultProgressHooks());
        dialog->ShowInFront();
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        PumpUntil([&] { return !dialog || !dialog->isVisible(); }, 5s);
        // The cancel button sets the global cancel flag; it is cleared again so the next mode
        // starts uncancelled.
        EXPECT_TRUE(ftp::GlobalFtpState().TransferCancel);
        ftp::GlobalFtpState().TransferCancel = false;
        EXPECT_EQ(testsupport::ReadFile(temp + "upload-elsewhere/staged.P7M"),
                  "staged by another job");
        EXPECT_EQ(testsupport::ReadFile(zip + "job-elsewhere/packing.zip"),
                  "packed by another job");
    }
    // The scratch folders lie outside the test's work folder, so the files staged above are
    // removed here.
    fs::remove_all(temp + "upload-elsewhere");
    fs::remove_all(zip + "job-elsewhere");
}

TEST_F(FrameFtpTest, TheFtpModeHostsTheBarAndTheListAndConnectsOnlyAfterTheLogin) {
    START_SERVER_OR_SKIP();
    // Written before the connect, so the first listing already holds it.
    testsupport::WriteFile(server_.root / "top.txt", "hello");
    OpenFrame(Work() / "left");
    // In FTP mode the right pane's second header and list are the bar and the remote view.
    EXPECT_EQ(panes::TheAppContext().RightPaneMode, commands::RightPaneMode::Ftp);
    EXPECT_EQ(RightPane()->header(1), frame_->ftpBar());
    EXPECT_EQ(RightPane()->list(1), frame_->ftpView());
    EXPECT_TRUE(frame_->ftpBar()->isVisible());
    EXPECT_TRUE(frame_->ftpView()->isVisible());
    EXPECT_EQ(&frame_->ftpBar()->Session(), &frame_->ftpSession());

    panes::CFtpServerDlg* bar = frame_->ftpBar();
    bar->FillSites();
    // The connect is asynchronous: the click alone does not switch the layout, only the finished
    // login does.
    QTest::mouseClick(bar->connectButton(), Qt::LeftButton);
    EXPECT_FALSE(bar->IsConnectedLayout());
    ASSERT_TRUE(PumpUntil([&] { return bar->IsConnectedLayout(); }));
    EXPECT_TRUE(frame_->ftpSession().LoggedIn());
    ASSERT_TRUE(WaitForRemoteNames({"top.txt"}));

    // The bar's mode box leaves FTP mode; the menu command comes back to the same list.
    bar->modeBox()->setCurrentIndex(0);
    emit bar->modeBox()->activated(0);
    EXPECT_EQ(panes::TheAppContext().RightPaneMode, commands::RightPaneMode::LocalBox);
    // Added while the remote list is hidden, so the later listing proves the list is fetched again
    // on return.
    testsupport::WriteFile(server_.root / "later.txt", "later");
    frame_->ExecuteCommand(app::kMenuFtp);
    EXPECT_EQ(panes::TheAppContext().RightPaneMode, commands::RightPaneMode::Ftp);
    // Coming back lists the remote folder again.
    EXPECT_TRUE(WaitForRemoteNames({"later.txt", "top.txt"}));

    // Exit logs the session out.
    frame_->Exit();
    EXPECT_FALSE(frame_->ftpSession().Running());
}

TEST_F(FrameFtpTest, TheOnlyEncryptedFilterOfEitherHeaderHoldsForTheRemoteList) {
    START_SERVER_OR_SKIP();
    testsupport::WriteFile(server_.root / "plain.txt", "p");
    testsupport::WriteFile(server_.root / "sealed.txt.P7M", "s");
    OpenFrame(Work() / "left");
    ASSERT_TRUE(Connect());
    panes::CFtpServerDlg* bar = frame_->ftpBar();
    QCheckBox* barBox = bar->onlyEncrypted();
    // The bar's box may start checked; clearing it first gives the full list to compare against.
    if (barBox->isChecked())
        barBox->click();
    ASSERT_TRUE(WaitForRemoteNames({"plain.txt", "sealed.txt.P7M"}));
    barBox->click();
    EXPECT_TRUE(WaitForRemoteNames({"sealed.txt.P7M"}));

    // The encryption box's check box, used while the remote list is hidden.
    frame_->ExecuteCommand(app::kMenuLocalBox);
    QCheckBox* localBox = RightPane()->localHeader()->onlyEncrypted();
    ASSERT_TRUE(localBox->isChecked());
    localBox->click();
    frame_->ExecuteCommand(app::kMenuFtp);
    EXPECT_FALSE(barBox->isChecked());
    EXPECT_TRUE(WaitForRemoteNames({"plain.txt", "sealed.txt.P7M"}));
}

TEST_F(FrameFtpTest, TheLeftSelectionIsPackedEncryptedForOneselfAndUploaded) {
    ORVO_REQUIRE_PROGRAM(openssl, "openssl");
    START_SERVER_OR_SKIP();
    CreateIdentity(kSelf);
    // An older upload already takes the name the first archive would get.
    testsupport::WriteFile(server_.root / "a.txt.zip.P7M", "an older upload");
    const fs::path left = Work() / "left";
    testsupport::WriteFile(left / "a.txt", "first file");
    testsupport::WriteFile(left / "b.txt", "second file");
    OpenFrame(left);
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(WaitForRemoteNames({"a.txt.zip.P7M"}));

    // One row: its archive, and a taken name gets "(复件N)", whatever the local rule says.
    store::ConfigStore config;
    config.LoadConfig();
    config.EncryptRule = 0;
    ASSERT_EQ(config.SaveConfig(), 0);
    SelectLeft({"a.txt"});
    ClickButton(panes::kButtonEncryptSelf);
    ASSERT_TRUE(TransfersEnded());
    // The taken name gets the prefix (复件1), and the older file keeps its content.
    ASSERT_TRUE(WaitForRemoteNames({"a.txt.zip.P7M", "(复件1)a.txt.zip.P7M"}))
        << testing::PrintToString(RemoteNames()) << testing::PrintToString(boxes_->texts());
    EXPECT_EQ(testsupport::ReadFile(server_.root / "a.txt.zip.P7M"), "an older upload");
    EXPECT_EQ(Unzipped(OpensslDecrypt(openssl, server_.root / "(复件1)a.txt.zip.P7M"), "a.txt"),
              "first file");

    // Several rows: one archive named after the last selected row in the list's order.
    SelectLeft({"a.txt", "b.txt"});
    // The archive is named after the last selected path in the list's order: if that is a.txt its
    // name is taken twice, so (复件2) is used; if it is b.txt, b.txt.zip.P7M is still free.
    const std::string last = fs::path(LeftPane()->list()->SelectedPaths().back()).filename();
    ClickButton(panes::kButtonEncryptSelf);
    ASSERT_TRUE(TransfersEnded());
    const std::string archiveName = last == "a.txt" ? "(复件2)a.txt.zip.P7M" : "b.txt.zip.P7M";
    ASSERT_TRUE(WaitForRemoteNames({"a.txt.zip.P7M", "(复件1)a.txt.zip.P7M", archiveName}))
        << testing::PrintToString(RemoteNames()) << testing::PrintToString(boxes_->texts());
    const std::string archive = OpensslDecrypt(openssl, server_.root / archiveName);
    EXPECT_EQ(Unzipped(archive, "a.txt"), "first file");
    EXPECT_EQ(Unzipped(archive, "b.txt"), "second file");
    // The sources stay, nothing is left staged.
    EXPECT_EQ(testsupport::ReadFile(left / "a.txt"), "first file");
    EXPECT_EQ(testsupport::ReadFile(left / "b.txt"), "second file");
    // No message box was shown during either upload.
    EXPECT_TRUE(boxes_->texts().empty()) << testing::PrintToString(boxes_->texts());
}

TEST_F(FrameFtpTest, AnUploadWithoutOwnIdentityWaitsInTheSettingsSheetAndRunsAfterOk) {
    START_SERVER_OR_SKIP();
    const fs::path left = Work() / "left";
    testsupport::WriteFile(left / "plan.txt", "the plan");
    OpenFrame(left);
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(WaitForRemoteNames({}));

    SelectLeft({"plan.txt"});
    ClickButton(panes::kButtonEncryptSelf);
    // With no own identity the upload is held by the sheet as a pending upload and no transfer
    // starts.
    app::CEncryptDecryptSetup* sheet = frame_->settingsSheet();
    EXPECT_TRUE(sheet->isVisible());
    ASSERT_TRUE(sheet->hasPending());
    EXPECT_EQ(sheet->pendingKind(), app::kPendingUpload);
    EXPECT_FALSE(panes::TransferRunning());

    // Carol's identity is made without being set as own, then picked in the sheet's identity page.
    CreateIdentity("carol@example.com", /*makeSelf=*/false);
    sheet->identityPage()->ReloadIdentities();
    sheet->identityPage()->combo()->setEditText(QStringLiteral("carol@example.com"));
    // The next message box is answered with IDOK, so a question raised by the sheet's OK is
    // accepted.
    boxes_->Answer(platform::IDOK);
    sheet->okButton()->click();
    ASSERT_TRUE(TransfersEnded());
    ASSERT_TRUE(WaitForRemoteNames({"plan.txt.zip.P7M"}));
    // Only a non-empty upload is checked; Carol's key is not used to open it here.
    EXPECT_GT(fs::file_size(server_.root / "plan.txt.zip.P7M"), 0u);
}

TEST_F(FrameFtpTest, ACtrlDropOfLeftRowsUploadsThemUnchanged) {
    START_SERVER_OR_SKIP();
    const fs::path left = Work() / "left";
    testsupport::WriteFile(left / "notes.txt", "plain notes");
    testsupport::WriteFile(left / "docs" / "inner.txt", "inner");
    OpenFrame(left);
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(WaitForRemoteNames({}));

    SelectLeft({"notes.txt", "docs"});
    // The left list's drag data is sent as enter and drop events to the remote list with Ctrl
    // held, which selects the plain upload; the folder goes up as a folder.
    std::unique_ptr<QMimeData> rows(LeftPane()->list()->DragData());
    QWidget* target = frame_->ftpView()->list()->viewport();
    const QPoint at(5, 5);
    QDragEnterEvent enter(at, Qt::CopyAction, rows.get(), Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, rows.get(), Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(target, &drop);
    EXPECT_TRUE(enter.isAccepted() && drop.isAccepted());
    // Waits for the transfer to start first, so TransfersEnded cannot return before it has begun.
    ASSERT_TRUE(PumpUntil([] { return panes::TransferRunning(); }));
    ASSERT_TRUE(TransfersEnded());
    ASSERT_TRUE(WaitForRemoteNames({"docs", "notes.txt"}));
    EXPECT_EQ(testsupport::ReadFile(server_.root / "notes.txt"), "plain notes");
    EXPECT_EQ(testsupport::ReadFile(server_.root / "docs" / "inner.txt"), "inner");
    EXPECT_TRUE(boxes_->texts().empty()) << testing::PrintToString(boxes_->texts());
}

TEST_F(FrameFtpTest, AnEncryptedRemoteFileIsDownloadedAndDecryptedIntoTheLeftFolder) {
    ORVO_REQUIRE_PROGRAM(openssl, "openssl");
    START_SERVER_OR_SKIP();
    CreateIdentity(kSelf);
    const fs::path source = Work() / "source";
    // 300 KiB whose bytes run through 0 to 250, zeros included: byte 1 is (1 * 7919) % 251 = 138.
    // Any change made to the bytes on the way would show in the comparison.
    std::string content(300 * 1024, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>((i * 7919) % 251);
    testsupport::WriteFile(source / "data.bin", content);
    // The envelope on the server is made by openssl for the user's certificate.
    auto own = keystore::KeyStore::InDataFolder(DataDir()).FindOwnIdentity(kSelf);
    ASSERT_TRUE(own);
    const fs::path cert = Work() / "self.pem";
    // Only the certificate is exported; -binary keeps openssl from altering the bytes while it
    // encrypts.
    auto exported =
        testsupport::RunCommand({openssl, "pkcs12", "-in", own->path, "-nokeys", "-passin",
                                 std::string("pass:") + kPassword, "-out", cert.string()});
    ASSERT_EQ(exported.exitCode, 0) << exported.output;
    auto sealed =
        testsupport::RunCommand({openssl, "cms", "-encrypt", "-binary", "-aes256", "-outform",
                                 "DER", "-in", (source / "data.bin").string(), "-out",
                                 (server_.root / "data.bin.P7M").string(), cert.string()});
    ASSERT_EQ(sealed.exitCode, 0) << sealed.output;
    OpenFrame(source);
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(WaitForRemoteNames({"data.bin.P7M"}));

    // Into another left folder, by the decrypt button of FTP mode.
    const fs::path target = Work() / "target";
    fs::create_directories(target);
    // The decrypt button writes into whatever folder the left pane shows at that moment.
    LeftPane()->SetFolder(target.string());
    frame_->ftpView()->list()->SelectNames({"data.bin.P7M"});
    ClickButton(panes::kButtonDecrypt);
    // The file can exist before it is complete, so existence is awaited first and the full content
    // after the transfers end.
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(target / "data.bin"); }, 60s));
    ASSERT_TRUE(TransfersEnded());
    ASSERT_TRUE(PumpUntil([&] { return testsupport::ReadFile(target / "data.bin") == content; }));
    // The downloaded encrypted file is kept beside its plain text.
    EXPECT_TRUE(fs::exists(target / "data.bin.P7M"));

    // Rows dragged from the remote list onto the left list are downloaded the same way.
    const fs::path dragged = Work() / "dragged";
    fs::create_directories(dragged);
    LeftPane()->SetFolder(dragged.string());
    frame_->ftpView()->list()->SelectNames({"data.bin.P7M"});
    // Remote rows dropped on the left list without a modifier take the same download-and-decrypt
    // path.
    std::unique_ptr<QMimeData> rows(frame_->ftpView()->list()->dragData());
    QWidget* left = LeftPane()->list()->viewport();
    const QPoint at(5, 5);
    QDragEnterEvent enter(at, Qt::CopyAction, rows.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(left, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, rows.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(left, &drop);
    EXPECT_TRUE(enter.isAccepted() && drop.isAccepted());
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(dragged / "data.bin"); }, 60s));
    ASSERT_TRUE(TransfersEnded());
    ASSERT_TRUE(PumpUntil([&] { return testsupport::ReadFile(dragged / "data.bin") == content; }));
    EXPECT_TRUE(boxes_->texts().empty()) << testing::PrintToString(boxes_->texts());
}

TEST_F(FrameFtpTest, AnUploadForOthersGoesToTheChosenRecipientsAndCancelSendsNothing) {
    ORVO_REQUIRE_PROGRAM(openssl, "openssl");
    START_SERVER_OR_SKIP();
    CreateIdentity("bob@example.com", /*makeSelf=*/false);
    CreateIdentity(kSelf);
    const fs::path left = Work() / "left";
    testsupport::WriteFile(left / "memo.txt", "for bob");
    // The scripted choice replaces the recipient dialog; its answer counts calls, names Bob and
    // returns choose, so false acts as a cancel.
    ScriptedRecipientChoice choice;
    app::FrameCollaborators standIns;
    standIns.recipients = &choice;
    OpenFrame(left, standIns);
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(WaitForRemoteNames({}));
    int asked = 0;
    bool choose = false;
    choice.answer = [&](std::string& chosen) {
        ++asked;
        chosen = "bob@example.com";
        return choose;
    };

    SelectLeft({"memo.txt"});
    ClickButton(panes::kButtonEncryptOthers);
    // The choice is asked synchronously within the click.
    EXPECT_EQ(asked, 1);
    // Gives a cancelled request time to start a transfer, had it started one.
    PumpFor(200ms);
    EXPECT_FALSE(panes::TransferRunning());

    choose = true;
    ClickButton(panes::kButtonEncryptOthers);
    EXPECT_EQ(asked, 2);
    ASSERT_TRUE(TransfersEnded());
    ASSERT_TRUE(WaitForRemoteNames({"memo.txt.zip.P7M"}));
    // Bob's identity lies in the same store, so his key opens the envelope even though he is not
    // the own identity.
    EXPECT_EQ(
        Unzipped(OpensslDecrypt(openssl, server_.root / "memo.txt.zip.P7M", "bob@example.com"),
                 "memo.txt"),
        "for bob");
    EXPECT_TRUE(boxes_->texts().empty()) << testing::PrintToString(boxes_->texts());
}

TEST_F(FrameFtpTest, UploadsAreRefusedWithoutSelectionConnectionOrWhileATransferRuns) {
    START_SERVER_OR_SKIP();
    CreateIdentity(kSelf);
    const fs::path left = Work() / "left";
    testsupport::WriteFile(left / "a.txt", "a");
    OpenFrame(left);

    // Not connected: the self button and the Ctrl drop.
    SelectLeft({"a.txt"});
    ClickButton(panes::kButtonEncryptSelf);
    frame_->actions().LeftRowsDropped(/*ctrl=*/true);  // the Ctrl drop's action
    ClickButton(panes::kButtonDecrypt);
    EXPECT_EQ(NewBoxes(), (std::vector<std::string>{"请先连接服务器！", "请先连接服务器！",
                                                    "请先连接服务器！"}));

    ASSERT_TRUE(Connect());
    // Nothing selected on either side.
    SelectLeft({});
    ClickButton(panes::kButtonEncryptSelf);
    frame_->actions().LeftRowsDropped(/*ctrl=*/true);  // the Ctrl drop's action
    ClickButton(panes::kButtonDecrypt);
    EXPECT_EQ(NewBoxes(), (std::vector<std::string>{"请选择要上传的文件！", "请选择要上传的文件！",
                                                    "请选择要下载的文件！"}));

    // While a batch runs.
    ftp::GlobalFtpState().FtpIdle = false;
    SelectLeft({"a.txt"});
    ClickButton(panes::kButtonEncryptSelf);
    frame_->actions().LeftRowsDropped(/*ctrl=*/true);  // the Ctrl drop's action
    ftp::GlobalFtpState().FtpIdle = true;
    EXPECT_EQ(NewBoxes(),
              (std::vector<std::string>{"当前有任务在上传或下载", "当前有任务在上传或下载"}));
    PumpFor(200ms);
    // None of the refused requests reached the server.
    EXPECT_TRUE(RemoteNames().empty());
}

TEST_F(FrameFtpTest, AServerKilledMidSessionIsReportedOnceAndTheListEmptied) {
    START_SERVER_OR_SKIP();
    testsupport::WriteFile(server_.root / "a.txt", "a");
    OpenFrame(Work() / "left");
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(WaitForRemoteNames({"a.txt"}));

    ::kill(server_.process.pid(), SIGKILL);
    server_.process.Stop();
    frame_->ExecuteCommand(app::kMenuRefresh);
    ASSERT_TRUE(PumpUntil([&] { return CountBoxes("网络连接错误，请重新登录服务器") > 0; }, 30s));
    EXPECT_TRUE(PumpUntil([&] { return RemoteNames().empty(); }));
    // The bar falls back to its not-connected layout.
    EXPECT_FALSE(frame_->ftpBar()->IsConnectedLayout());
    // Later heartbeats and refreshes do not repeat the message.
    frame_->ExecuteCommand(app::kMenuRefresh);
    // Long enough for further heartbeats to run after the second refresh, so a repeated report
    // would have shown.
    PumpFor(2500ms);
    EXPECT_EQ(CountBoxes("网络连接错误，请重新登录服务器"), 1);
    EXPECT_TRUE(RemoteNames().empty());
}

}  // namespace
}  // namespace apptest
