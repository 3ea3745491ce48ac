// The file manager's "encrypt for other people" request: the frame opens the recipient dialog
// with the request pending; OK encrypts for the chosen people with the real middleware plugin,
// Cancel does nothing. The envelopes are opened with openssl as each recipient.
#include <stdlib.h>

#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "crypto/key_mgr_ex.h"
#include "crypto/keylib/key_library.h"
#include "crypto/keylib/key_store.h"
#include "crypto/middleware_adapter.h"
#include "engine/command_dispatch.h"
#include "engine/engine_sync.h"
#include "engine/task_queue.h"
#include "engine/thread_registry.h"
#include "engine/worker_thread.h"
#include "panes/files/app_context.h"
#include "panes/recipients/encrypt_config_dlg.h"
#include "panes/recipients/recipient_picker.h"
#include "platform/message_box.h"
#include "store/config_store.h"
#include "tests/app/app_test_support.h"
#include "tests/support/peers.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;

class PendingRequestTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        setenv("ORVO_KAVEM_PATH", ORVO_TEST_KAVEM_PLUGIN, 1);
        crypto::CKeyMgrEx& binding = crypto::CKeyMgrEx::Instance();
        ASSERT_TRUE(binding.IsBound());
        binding.Startup();
        keylib::InitModual(0, binding.Interface());
        keylib::SetSpecialMessageBox([](const char* text, const char*, unsigned flags) {
            return platform::ShowMessageBox(text ? text : "", flags);
        });
        // The jobs run over the real plugin instead of the test middleware.
        real_ = std::make_unique<crypto::KeyMgrExMiddleware>(binding);
        context_ = std::make_unique<engine::PipelineContext>(engine::PipelineContext{
            *real_, engine::CThreadMgrEx::Instance(), engine::Sync(), [](const std::string&) {}});
        engine::InstallPipelines(*context_);
        engine::SetAbortTaskHook(
            [](engine::TaskHandle h) { crypto::CKeyMgrEx::Instance().AbortTask(h); });
        panes::TheAppContext().ChosenRecipients = "earlier@example.com";
    }

    // Opens the envelope with openssl as `identity`; the plain text, or nullopt when it cannot.
    std::optional<std::string> OpenAs(const std::string& openssl, const std::string& identity,
                                      const fs::path& envelope) {
        auto own = keystore::KeyStore::InDataFolder(DataDir()).FindOwnIdentity(identity);
        EXPECT_TRUE(own) << identity;
        if (!own)
            return std::nullopt;
        const fs::path pem = Work() / (identity + ".pem");
        auto exported =
            testsupport::RunCommand({openssl, "pkcs12", "-in", own->path, "-nodes", "-passin",
                                     std::string("pass:") + kPassword, "-out", pem.string()});
        EXPECT_EQ(exported.exitCode, 0) << exported.output;
        const fs::path plain = Work() / (identity + ".out");
        auto opened = testsupport::RunCommand({openssl, "cms", "-decrypt", "-inform", "DER", "-in",
                                               envelope.string(), "-recip", pem.string(), "-inkey",
                                               pem.string(), "-out", plain.string()});
        if (opened.exitCode != 0)
            return std::nullopt;
        return testsupport::ReadFile(plain);
    }

    std::unique_ptr<engine::CryptRequest> Request(const fs::path& item) {
        auto request = engine::NewRequest();
        request->Kind = engine::kKindEncryptShared;
        EXPECT_TRUE(request->AddItem(item.string()));
        return request;
    }

    static bool NoJobLeft() {
        return ProgressDialogs().empty() && !engine::CThreadMgrEx::Instance().bHasThreadRun();
    }

    std::unique_ptr<crypto::KeyMgrExMiddleware> real_;
};

TEST_F(PendingRequestTest, OkEncryptsForTheChosenGroupAndAddressWithThePlugin) {
    ORVO_REQUIRE_PROGRAM(openssl, "openssl");
    CreateIdentity("alice@example.com");
    for (const char* other :
         {"bob@example.com", "carol@example.com", "dave@example.com", "erin@example.com"})
        CreateIdentity(other, false);
    {
        store::ConfigStore config;
        config.LoadConfig();
        config.GroupLinkMan["team"] = {{"Bob", "bob@example.com"}, {"Carol", "carol@example.com"}};
        ASSERT_EQ(config.SaveConfig(), 0);
    }
    auto frame = MakeFrame();
    const fs::path source = testsupport::WriteFile(Work() / "docs" / "plan.txt", "for the team");

    WhenModal<panes::DuzazEncryptConfigDlg>([](panes::DuzazEncryptConfigDlg* dialog) {
        panes::CSelectOtherIBC* page = dialog->page();
        QListWidget* suggestions = page->suggestionList();
        const auto team = suggestions->findItems(QStringLiteral("(组)team"), Qt::MatchExactly);
        ASSERT_EQ(team.size(), 1);
        team[0]->setSelected(true);
        QTest::mouseClick(page->findChild<QPushButton*>("button1191"), Qt::LeftButton);
        page->AddChosen(QStringLiteral("erin@example.com"));
        QTest::mouseClick(dialog->findChild<QPushButton*>("button1"), Qt::LeftButton);
    });
    EXPECT_EQ(frame->Dispatch(*Request(source)), engine::DispatchResult::RecipientsOpened);
    const fs::path output = Work() / "docs" / "plan.txt.P7M";
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(output) && NoJobLeft(); }, 60s));
    EXPECT_TRUE(boxes_->texts().empty()) << boxes_->texts()[0];

    for (const char* reader :
         {"alice@example.com", "bob@example.com", "carol@example.com", "erin@example.com"})
        EXPECT_EQ(OpenAs(openssl, reader, output), "for the team") << reader;
    EXPECT_EQ(OpenAs(openssl, "dave@example.com", output), std::nullopt);

    EXPECT_EQ(panes::TheAppContext().ChosenRecipients, "(组)team;erin@example.com");
    store::ConfigStore config;
    config.LoadConfig();
    ASSERT_EQ(config.latelyLinkMan.size(), 2u);
    EXPECT_EQ(config.latelyLinkMan[0].Accountname, "(组)team");
    EXPECT_EQ(config.latelyLinkMan[1].Accountname, "erin@example.com");
}

TEST_F(PendingRequestTest, CancelStartsNothingAndKeepsThePreviousChoice) {
    CreateIdentity("alice@example.com");
    auto frame = MakeFrame();
    const fs::path source = testsupport::WriteFile(Work() / "docs" / "plan.txt", "kept");
    ProgressDialogWatch watch;
    WhenModal<panes::DuzazEncryptConfigDlg>([](panes::DuzazEncryptConfigDlg* dialog) {
        dialog->page()->AddChosen(QStringLiteral("bob@example.com"));
        QTest::mouseClick(dialog->findChild<QPushButton*>("button2"), Qt::LeftButton);
    });
    EXPECT_EQ(frame->Dispatch(*Request(source)), engine::DispatchResult::RecipientsOpened);
    PumpFor(100ms);
    EXPECT_TRUE(watch.seen.empty());
    EXPECT_FALSE(fs::exists(Work() / "docs" / "plan.txt.P7M"));
    EXPECT_EQ(testsupport::ReadFile(source), "kept");
    EXPECT_EQ(panes::TheAppContext().ChosenRecipients, "earlier@example.com");
}

}  // namespace
}  // namespace apptest
