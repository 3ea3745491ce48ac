// The main frame in share mode with a real smbd on 127.0.0.1: the encrypt button sends the left
// selection through the command, the job launcher and a worker into the share folder, and a
// decryption request for a share file goes through the queue into a local folder.
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <filesystem>

#include "app/frame_commands.h"
#include "app/main_frame.h"
#include "crypto/keylib/key_store.h"
#include "engine/engine_sync.h"
#include "engine/task_queue.h"
#include "engine/thread_registry.h"
#include "engine/ui/progress_dlg.h"
#include "panes/bars/action_button_bar.h"
#include "panes/files/dir_list_ctrl.h"
#include "panes/files/left_pane.h"
#include "shares/active_logins.h"
#include "shares/share_path.h"
#include "store/config_store.h"
#include "tests/app/app_test_support.h"
#include "tests/shares/smbd_server.h"
#include "tests/support/peers.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sharetest::SmbdServer;

// The own identity, used both to create the key and to find its PKCS#12 file for export.
constexpr const char* kSelf = "alice@example.com";

// The share page as it stands once connected to a folder.
class ConnectedShare : public commands::SharePlace {
  public:
    // Stands in for the share page: always connected, never at the root, with the given folder and
    // an empty selection, so the encrypt button takes the left selection and writes into that
    // folder.
    explicit ConnectedShare(std::string folder) : folder_(std::move(folder)) {}
    bool Connected() const override { return true; }
    bool AtRoot() const override { return false; }
    std::string Folder() const override { return folder_; }
    std::vector<std::string> Selection() const override { return {}; }

  private:
    std::string folder_;
};

// Same condition as in the other frame tests: no dialog, no running thread, no active queue
// thread.
bool NoJobLeft() {
    return ProgressDialogs().empty() && !engine::CThreadMgrEx::Instance().bHasThreadRun() &&
           !engine::CTaskQueue::Instance().QueueThreadActive();
}

class FrameShareJobsTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        sharetest::UsePrivateHome();
    }
    // Logins are forgotten and the frame is destroyed before the base TearDown, so no share
    // session or frame outlives the test.
    void TearDown() override {
        shares::ActiveLogins::Instance().ForgetAll();
        frame_.reset();
        AppTest::TearDown();
    }

    panes::CLeftPane* LeftPane() const {
        // dynamic_cast returns null when the left pane is not a CLeftPane.
        return dynamic_cast<panes::CLeftPane*>(frame_->leftPane());
    }

    // The key of the own identity as a PEM file, for `openssl cms`.
    fs::path ExportKey(const std::string& openssl) {
        auto own = keystore::KeyStore::InDataFolder(DataDir()).FindOwnIdentity(kSelf);
        EXPECT_TRUE(own);
        const fs::path key = Work() / "key.pem";
        // When the identity is missing, EXPECT_TRUE fails non-fatally, so an empty string is
        // passed instead of dereferencing a null result.
        auto exported = testsupport::RunCommand(
            {openssl, "pkcs12", "-in", own ? own->path : std::string(), "-nocerts", "-nodes",
             "-passin", std::string("pass:") + kPassword, "-out", key.string()});
        EXPECT_EQ(exported.exitCode, 0) << exported.output;
        return key;
    }

    SmbdServer server_;
    std::unique_ptr<app::CMainFrame> frame_;
};

TEST_F(FrameShareJobsTest, EncryptButtonWritesIntoTheShareAndAShareFileDecryptsLocally) {
    ORVO_REQUIRE_PROGRAM(openssl, "openssl");
    ORVO_START_SMBD(server_);
    CreateIdentity(kSelf);
    // Credentials are stored for the share root before the frame exists, so share access has a
    // login.
    shares::ActiveLogins::Instance().Put(
        *shares::ParseSharePath(server_.UrlRoot()),
        shares::Credentials(SmbdServer::kUser, "", SmbdServer::kPassword));
    fs::create_directories(server_.userShareDir() / "备份");
    // An older "a.txt.P7M" is already there, so the new output must take another name,
    // "(复件1)a.txt.P7M", and leave the old file unchanged.
    testsupport::WriteFile(server_.userShareDir() / "备份" / "a.txt.P7M", "an older one");
    const fs::path left = Work() / "left";
    testsupport::WriteFile(left / "a.txt", "first file");
    store::ConfigStore config;
    config.LoadConfig();
    config.EncryptRule = 0;
    // Decrypted files go to Work()/plain, and the folder is created below.
    config.DecryptDir = (Work() / "plain").string();
    ASSERT_EQ(config.SaveConfig(), 0);
    fs::create_directories(Work() / "plain");

    ConnectedShare share(server_.UrlRoot() + "/data/备份");
    app::FrameCollaborators standIns;
    standIns.share = &share;
    frame_ = MakeFrame(standIns);
    frame_->show();
    frame_->settingsSheet()->hide();
    LeftPane()->SetFolder(left.string());
    frame_->ExecuteCommand(app::kMenuShare);
    panes::CDirListCtrl* list = LeftPane()->list();
    // Reloads the current folder, so a.txt is listed before it is selected.
    list->ShowFolder(list->CurrentFolder());
    list->SelectNames({"a.txt"});

    ProgressDialogWatch watch;
    QTest::mouseClick(frame_->actionBar()->button(panes::kButtonEncryptSelf), Qt::LeftButton);
    // The name the engine gives because "a.txt.P7M" is taken in the share folder.
    const fs::path written = server_.userShareDir() / "备份" / "(复件1)a.txt.P7M";
    // Share jobs go through smbd, so the wait is allowed 60 seconds.
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(written) && NoJobLeft(); }, 60s))
        << testing::PrintToString(boxes_->texts());
    EXPECT_EQ(watch.seen.size(), 1u);
    EXPECT_TRUE(boxes_->texts().empty()) << boxes_->texts().front();
    EXPECT_EQ(testsupport::ReadFile(server_.userShareDir() / "备份" / "a.txt.P7M"), "an older one");
    // The source on the left is kept after the share encryption.
    EXPECT_TRUE(fs::exists(left / "a.txt"));
    const fs::path key = ExportKey(openssl);
    const fs::path opened = Work() / "opened.txt";
    auto result = testsupport::RunCommand({openssl, "cms", "-decrypt", "-inform", "DER", "-in",
                                           written.string(), "-inkey", key.string(), "-out",
                                           opened.string()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(testsupport::ReadFile(opened), "first file");

    // A decryption request naming the share file, into the decryption box.
    auto request = engine::NewRequest();
    request->Kind = engine::kKindDecrypt;
    // ToBox = 1 sends the output into DecryptDir: "(复件1)a.txt.P7M" in the share becomes
    // Work()/plain/"(复件1)a.txt".
    request->ToBox = 1;
    ASSERT_TRUE(request->AddItem(server_.UrlRoot() + "/data/备份/(复件1)a.txt.P7M"));
    EXPECT_EQ(frame_->Dispatch(*request), engine::DispatchResult::DecryptQueued);
    const fs::path plain = Work() / "plain" / "(复件1)a.txt";
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(plain) && NoJobLeft(); }, 60s))
        << testing::PrintToString(boxes_->texts());
    EXPECT_EQ(testsupport::ReadFile(plain), "first file");
    EXPECT_TRUE(boxes_->texts().empty()) << boxes_->texts().front();
}

}  // namespace
}  // namespace apptest
