// The share mode in the main window against a real smbd: the share bar and list in the right
// pane, rows of the left pane dropped on the share list, rows of the share list dragged to the
// left pane, and the result on the share.
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "app/frame_commands.h"
#include "app/main_frame.h"
#include "crypto/keylib/key_store.h"
#include "panes/files/app_context.h"
#include "panes/files/dir_list_ctrl.h"
#include "shares/active_logins.h"
#include "shares/ui/share_dir_dlg.h"
#include "shares/ui/share_flod_list_ctrl.h"
#include "store/config_store.h"
#include "tests/app/app_test_support.h"
#include "tests/app/scripted_collaborators.h"
#include "tests/shares/smbd_server.h"
#include "tests/support/peers.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;
using sharetest::SmbdServer;

// The own identity for the drop tests; the last test opens its envelope with this identity's key
// through openssl.
constexpr const char* kSelf = "alice@example.com";

// Decryptions handed to the task queue.
struct CaughtDecryptions : commands::DecryptionQueue {
    // Every request passed to Add, in call order; the decryption test reads only the first.
    std::vector<engine::CryptRequest> requests;
    // Records the request and returns true, so the caller sees it as accepted while no decryption
    // runs; the Requester argument is ignored.
    bool Add(const engine::CryptRequest& request, commands::Requester) override {
        requests.push_back(request);
        return true;
    }
};

// One smbd serves the whole suite, while each test gets its own main frame that is put in share
// mode and connected to a folder of the user share.
class FrameShareTest : public AppTest {
  protected:
    // The private home is set up before the server object is built; the server lives until
    // TearDownTestSuite resets it.
    static void SetUpTestSuite() {
        sharetest::UsePrivateHome();
        server_ = std::make_unique<SmbdServer>();
    }
    static void TearDownTestSuite() { server_.reset(); }

    // The server is started at most once per suite, guarded by started_, and later tests reuse it.
    void SetUp() override {
        AppTest::SetUp();
        if (!started_) {
            ORVO_START_SMBD(*server_);
            started_ = true;
        }
        // The ActiveLogins instance is process-wide and outlives a test, so its logins are
        // forgotten before every test.
        shares::ActiveLogins::Instance().ForgetAll();
    }

    // The frame is destroyed before the base fixture tears down, so the window goes while the base
    // fixture's state still exists.
    void TearDown() override {
        frame_.reset();
        AppTest::TearDown();
    }

    // The left folder is created before SetFolder points the left pane at it, the settings sheet
    // is hidden, and only then does the share command switch the right pane into share mode.
    void OpenFrame(const fs::path& left, const app::FrameCollaborators& standIns = {}) {
        fs::create_directories(left);
        frame_ = MakeFrame(standIns);
        frame_->show();
        frame_->settingsSheet()->hide();
        LeftPane()->SetFolder(left.string());
        frame_->ExecuteCommand(app::kMenuShare);
    }

    // Connects the share bar to `folder` of the user share, answering the login dialog.
    void Connect(const std::string& folder) {
        // The folder is made on disk first, so the URL root + "/data/" + folder names an existing
        // folder; the tests treat "/data/" in the URL and userShareDir() as the same place.
        fs::create_directories(server_->userShareDir() / folder);
        shares::CShareFlodListCtrl* list = frame_->shareList();
        // Any login prompt is answered with the server's user and password, with an empty middle
        // field, and returning true accepts it; the bool& argument is left as it is.
        list->askLogin = [](const shares::SharePath&, shares::Credentials& login, bool&) {
            login = shares::Credentials(SmbdServer::kUser, "", SmbdServer::kPassword);
            return true;
        };
        frame_->shareBar()->pathEntry()->setEditText(
            QString::fromStdString(server_->UrlRoot() + "/data/" + folder));
        QTest::mouseClick(frame_->shareBar()->connectButton(), Qt::LeftButton);
        // Waits up to 20 s until the list is connected and no longer busy; an ASSERT in this void
        // helper returns only from Connect, so the calling test goes on after a failure.
        ASSERT_TRUE(PumpUntil([list] { return list->Connected() && !list->Busy(); }, 20s));
    }

    panes::CLeftPane* LeftPane() const {
        // The result is null if the left pane is not a CLeftPane; callers dereference it directly.
        return dynamic_cast<panes::CLeftPane*>(frame_->leftPane());
    }

    void SelectLeft(const std::vector<std::string>& names) {
        panes::CDirListCtrl* list = LeftPane()->list();
        // Re-showing the current folder reloads it, so files already on disk have rows before
        // SelectNames looks them up by name.
        list->ShowFolder(list->CurrentFolder());
        list->SelectNames(names);
    }

    // Sends a drag-enter and then a drop at (5, 5) with the copy action, and returns true only if
    // the target accepted both; the caller keeps ownership of `data`.
    static bool SendDrop(QWidget* target, const QMimeData* data) {
        const QPoint at(5, 5);
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        return enter.isAccepted() && drop.isAccepted();
    }

    // These are shared by every test in the suite; started_ records whether the server is already
    // running.
    static std::unique_ptr<SmbdServer> server_;
    static bool started_;
    std::unique_ptr<app::CMainFrame> frame_;
};

std::unique_ptr<SmbdServer> FrameShareTest::server_;
bool FrameShareTest::started_ = false;

TEST_F(FrameShareTest, TheShareModeShowsItsBarAndListAndOffersTheSharesFolder) {
    OpenFrame(Work() / "left");
    EXPECT_EQ(panes::TheAppContext().RightPaneMode, commands::RightPaneMode::Share);
    ASSERT_NE(frame_->shareBar(), nullptr);
    EXPECT_TRUE(frame_->shareBar()->isVisible());
    EXPECT_TRUE(frame_->shareList()->isVisible());
    Connect("frame");
    // After connecting, the list's folder URL is exactly what was typed into the bar.
    EXPECT_EQ(frame_->shareList()->FolderUrl(), server_->UrlRoot() + "/data/frame");
    // The mode box leaves share mode.
    frame_->shareBar()->modeBox()->activated(0);
    // activated(0) is emitted directly, as if the first mode in the box had been picked, and that
    // switches the right pane to LocalBox; an empty boxes_ means no message box was recorded.
    EXPECT_EQ(panes::TheAppContext().RightPaneMode, commands::RightPaneMode::LocalBox);
    EXPECT_TRUE(boxes_->texts().empty()) << testing::PrintToString(boxes_->texts());
}

TEST_F(FrameShareTest, LeftRowsDroppedOnTheShareListAreEncryptedIntoItsFolder) {
    CreateIdentity(kSelf);
    const fs::path left = Work() / "left";
    testsupport::WriteFile(left / "plan.txt", "plan");
    // The same catcher stands in for both jobs and parking, so the request is captured through
    // `started` instead of running.
    CaughtRequests caught;
    std::vector<engine::CryptRequest> started;
    caught.started = [&](const engine::CryptRequest& r) { started.push_back(r); };
    app::FrameCollaborators standIns;
    standIns.jobs = &caught;
    standIns.parking = &caught;
    OpenFrame(left, standIns);
    Connect("drop");

    SelectLeft({"plan.txt"});
    // DragData returns a new QMimeData, which the unique_ptr owns.
    std::unique_ptr<QMimeData> rows(LeftPane()->list()->DragData());
    ASSERT_TRUE(SendDrop(frame_->shareList()->viewport(), rows.get()));
    ASSERT_TRUE(PumpUntil([&] { return !started.empty(); }));
    ASSERT_EQ(started.size(), 1u);
    // The request carries share mode as its origin, the share URL as its target and the full local
    // path as its only item.
    EXPECT_EQ(started[0].Origin, static_cast<int>(commands::RightPaneMode::Share));
    EXPECT_EQ(started[0].TargetText(), server_->UrlRoot() + "/data/drop");
    EXPECT_EQ(started[0].Items(), std::vector<std::string>{(left / "plan.txt").string()});
    EXPECT_TRUE(boxes_->texts().empty()) << testing::PrintToString(boxes_->texts());
}

TEST_F(FrameShareTest, ShareRowsDraggedToTheLeftPaneAreDecryptedThere) {
    testsupport::WriteFile(server_->userShareDir() / "out" / "a.P7M", "x");
    testsupport::WriteFile(server_->userShareDir() / "out" / "b.txt", "y");
    CaughtDecryptions decryptions;
    app::FrameCollaborators standIns;
    standIns.decryptions = &decryptions;
    const fs::path left = Work() / "target";
    OpenFrame(left, standIns);
    Connect("out");
    shares::CShareFlodListCtrl* list = frame_->shareList();
    // Both a.P7M and b.txt are selected, yet only a.P7M is expected among the request's items
    // below.
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        list->topLevelItem(i)->setSelected(true);
    // dragData is a callable member, so it is checked to be set before it is called.
    ASSERT_TRUE(list->dragData);
    std::unique_ptr<QMimeData> rows(list->dragData());
    ASSERT_TRUE(SendDrop(LeftPane()->list()->viewport(), rows.get()));
    ASSERT_TRUE(PumpUntil([&] { return !decryptions.requests.empty(); }));
    const engine::CryptRequest& request = decryptions.requests.front();
    EXPECT_EQ(request.Kind, engine::kKindDecrypt);
    // The items are share URLs, not local paths; the target is the left pane's folder.
    EXPECT_EQ(request.Items(), std::vector<std::string>{server_->UrlRoot() + "/data/out/a.P7M"});
    EXPECT_EQ(request.TargetText(), left.string());
}

// From a real drop of left rows on the share list to the envelope on the share, which openssl
// opens with the own identity's key.
TEST_F(FrameShareTest, ARealDropEndsAsAnEnvelopeOnTheShareThatOpensslOpens) {
    // Locates the openssl program under the name `openssl`, which the commands below use.
    ORVO_REQUIRE_PROGRAM(openssl, "openssl");
    CreateIdentity(kSelf);
    const fs::path left = Work() / "left";
    // A non-ASCII file name, carried through the drag data, the share and the envelope's name.
    testsupport::WriteFile(left / "报告.txt", "quarterly numbers");
    OpenFrame(left);
    Connect("e2e");
    SelectLeft({"报告.txt"});
    std::unique_ptr<QMimeData> rows(LeftPane()->list()->DragData());
    ASSERT_TRUE(SendDrop(frame_->shareList()->viewport(), rows.get()));
    // The envelope keeps the source name with ".P7M" appended, in the connected folder.
    const fs::path result = server_->userShareDir() / "e2e" / "报告.txt.P7M";
    // The envelope is read only once every progress dialog has closed as well as the file
    // existing, with up to 60 s allowed.
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(result) && ProgressDialogs().empty(); }, 60s));
    auto own = keystore::KeyStore::InDataFolder(DataDir()).FindOwnIdentity(kSelf);
    ASSERT_TRUE(own);
    const fs::path pem = Work() / "self.pem";
    // pkcs12 with -nodes writes the own key and certificate unencrypted into one PEM file, with
    // the identity's password given as "pass:".
    auto exported =
        testsupport::RunCommand({openssl, "pkcs12", "-in", own->path, "-nodes", "-passin",
                                 std::string("pass:") + kPassword, "-out", pem.string()});
    ASSERT_EQ(exported.exitCode, 0) << exported.output;
    // The DER envelope is decrypted with the key and recipient certificate from that same PEM, and
    // the output must equal the original text.
    auto opened =
        testsupport::RunCommand({openssl, "cms", "-decrypt", "-inform", "DER", "-in",
                                 result.string(), "-inkey", pem.string(), "-recip", pem.string()});
    ASSERT_EQ(opened.exitCode, 0) << opened.output;
    EXPECT_EQ(opened.output, "quarterly numbers");
}

}  // namespace
}  // namespace apptest
