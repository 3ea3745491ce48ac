// Both wizards end to end: the real middleware plugin, real keys, the engine's workers and task
// queue, results checked on disk and opened with `openssl cms`.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>
#include <thread>

#include "crypto/key_mgr_ex.h"
#include "crypto/keylib/key_library.h"
#include "crypto/keylib/key_store.h"
#include "crypto/middleware_adapter.h"
#include "engine/command_dispatch.h"
#include "engine/engine_sync.h"
#include "engine/messages.h"
#include "engine/pipeline/pipeline_context.h"
#include "engine/task_queue.h"
#include "engine/thread_registry.h"
#include "engine/worker_thread.h"
#include "panes/recipients/encrypt_config_dlg.h"
#include "panes/recipients/recipient_picker.h"
#include "platform/paths.h"
#include "platform/queue_target.h"
#include "store/config_store.h"
#include "tests/support/peers.h"
#include "tests/wizards/wizard_gui_support.h"
#include "wizards/decrypt_guide_dlg.h"
#include "wizards/encrypt_guide_dlg.h"

namespace {

using namespace wizardtest;
namespace fs = std::filesystem;

// Password for both identities; the askPassword hook returns it, and openssl unlocks the exported
// .p12 files with it.
constexpr const char* kPassword = "secret";
const std::string kAlice = "alice@example.cn";
const std::string kBob = "bob@example.cn";

// Fixture that runs the wizards against the real engine. Each test gets its own data folder with
// Alice and Bob as EC P-256 identities, a bound middleware, installed pipelines and a main-window
// target that answers group-dialog requests.
class WizardE2E : public WizardGuiTest {
  protected:
    void SetUp() override {
        WizardGuiTest::SetUp();
        setenv("ORVO_KAVEM_PATH", ORVO_TEST_KAVEM_PLUGIN, 1);
        const std::string data = platform::EnsureDataDirectory();
        auto keys = keystore::KeyStore::InDataFolder(data);
        keystore::NewIdentityOptions ec;
        ec.kind = keystore::KeyKind::EcP256;
        // Both identities are created in the fresh data folder with the same password, so either
        // can be a recipient.
        for (const std::string& who : {kAlice, kBob}) {
            auto made = keys.CreateIdentity(who, kPassword, ec);
            ASSERT_TRUE(made.ok) << made.error;
        }
        keylib::SetComonseFilePath("");
        keylib::SetDecEnabled(0);
        crypto::CKeyMgrEx& binding = crypto::CKeyMgrEx::Instance();
        ASSERT_TRUE(binding.IsBound());
        binding.Startup();
        keylib::InitModual(0, binding.Interface());
        keylib::KeyLibraryHooks hooks;
        // Any password request is answered with kPassword, so no prompt can block the workers.
        hooks.askPassword = [](const keylib::PasswordRequest&) {
            return std::optional<std::string>(kPassword);
        };
        keylib::SetKeyLibraryHooks(hooks);
        engine::SetAbortTaskHook(
            [](engine::TaskHandle h) { crypto::CKeyMgrEx::Instance().AbortTask(h); });
        middleware_ = std::make_unique<crypto::KeyMgrExMiddleware>(crypto::CKeyMgrEx::Instance());
        // The context keeps a reference to *middleware_, so middleware_ must outlive context_; the
        // member order below gives that on destruction.
        context_ = std::make_unique<engine::PipelineContext>(engine::PipelineContext{
            *middleware_, engine::CThreadMgrEx::Instance(), engine::Sync(), nullptr, {}});
        engine::InstallPipelines(*context_);
        // The main window's part for decryptions: a progress target for every group.
        mainWindow_ = platform::QueueTarget::Create([this](const platform::Message& m) {
            // Only kWmCreateGroupDialog messages carrying a CryptTask are handled; anything else
            // is ignored.
            const auto* task = m.PayloadAs<engine::CryptTask>();
            if (m.msg != engine::kWmCreateGroupDialog || task == nullptr)
                return;
            // A target is registered under the task's GroupId before dialogReady is set, so
            // whatever waits on that event finds the dialog already known. The target is kept for
            // pumping and for TearDown.
            auto dialog = platform::QueueTarget::Create();
            engine::CThreadMgrEx::Instance().RegisterGroupDialog(task->GroupId, dialog->id());
            groupDialogs_.push_back(dialog);
            engine::Sync().dialogReady.Set();
        });
        engine::Sync().mainWindow = mainWindow_->id();

        // Alice becomes the own address, and the configuration is saved to this test's data folder
        // before any wizard reads it.
        store::ConfigStore config;
        config.LoadConfig();
        config.SelfAddress = kAlice;
        config.EncryptRule = 0;
        config.DeleteFileAfterEncrypt = 1;  // keep the sources
        ASSERT_EQ(config.SaveConfig(), 0);
    }

    void TearDown() override {
        // The queue is shut down first, so no worker is still running when the targets are
        // unregistered and the hooks it could call are cleared.
        engine::CTaskQueue::Instance().Shutdown();
        engine::Sync().dialogReady.ResetEvent();
        engine::CThreadMgrEx::Instance().ReleaseThreadAndGdiSource(true);
        engine::Sync().mainWindow = 0;
        mainWindow_->Unregister();
        for (auto& dialog : groupDialogs_)
            dialog->Unregister();
        // Clears the job bodies for both kinds so that no later test runs them.
        engine::SetJobBody(engine::JobKind::EncryptLocal, nullptr);
        engine::SetJobBody(engine::JobKind::DecryptTask, nullptr);
        engine::SetAbortTaskHook({});
        keylib::SetKeyLibraryHooks({});
        WizardGuiTest::TearDown();
    }

    // Runs a local encryption job to its end, as the main window's encryption entry starts it.
    void Encrypt(const engine::CryptRequest& request) {
        // The worker gets a copy of the request. Its dialog target and registration are set
        // between Start and Resume, so they are in place before the job runs.
        auto worker = engine::CEncryptDecryptProgressThread::Create();
        engine::CopyRequest(worker->request(), request);
        auto dialog = platform::QueueTarget::Create();
        ASSERT_TRUE(worker->Start(engine::JobKind::EncryptLocal));
        worker->SetDialogWindow(dialog->id());
        engine::CThreadMgrEx::Instance().RegisterWorker(worker, dialog->id());
        worker->Resume();
        // This is EXPECT rather than ASSERT, so after a timeout the dialog is still pumped and
        // unregistered.
        EXPECT_TRUE(worker->WaitForEnd(120s));
        dialog->Pump();
        dialog->Unregister();
        // Counted so a test can check that the wizard started exactly one encryption.
        ++encryptions_;
    }

    // Opens an envelope with `openssl cms` and the private key of `who`.
    std::string OpenWithOpenssl(const std::string& envelope, const std::string& who) {
        const std::string openssl = testsupport::FindProgram("openssl");
        if (openssl.empty()) {
            ADD_FAILURE() << "openssl is needed to open the envelope";
            return {};
        }
        // The private key is exported unencrypted (-nodes) from the identity's .p12 in the data
        // folder's keys/ folder, then given to cms -decrypt.
        const std::string key = (work_ / (who + ".key")).string();
        const std::string plain = (work_ / (who + ".plain")).string();
        auto exported = testsupport::RunCommand(
            {openssl, "pkcs12", "-in", platform::DataDirectory() + "keys/" + who + ".p12",
             "-passin", std::string("pass:") + kPassword, "-nodes", "-nocerts", "-out", key});
        EXPECT_EQ(exported.exitCode, 0) << exported.output;
        auto opened = testsupport::RunCommand({openssl, "cms", "-decrypt", "-inform", "DER", "-in",
                                               envelope, "-inkey", key, "-out", plain});
        EXPECT_EQ(opened.exitCode, 0) << opened.output;
        // Returns an empty string on any failure, which cannot match a non-empty plaintext.
        return opened.exitCode == 0 ? testsupport::ReadFile(plain) : std::string();
    }

    // An envelope for `who` made by `openssl cms` from the certificate of that identity.
    std::string EnvelopeFor(const std::string& who, const std::string& plain,
                            const fs::path& envelope) {
        const std::string openssl = testsupport::FindProgram("openssl");
        const std::string cert = (work_ / (who + ".pem")).string();
        // Each call overwrites plain-source, so envelopes must be made one at a time, as the
        // decryption test's loop does.
        const std::string source = testsupport::WriteFile(work_ / "plain-source", plain).string();
        auto exported = testsupport::RunCommand(
            {openssl, "pkcs12", "-in", platform::DataDirectory() + "keys/" + who + ".p12",
             "-passin", std::string("pass:") + kPassword, "-nokeys", "-clcerts", "-out", cert});
        EXPECT_EQ(exported.exitCode, 0) << exported.output;
        fs::create_directories(envelope.parent_path());
        // The envelope uses AES-256, DER output and -binary, so the plaintext bytes go in
        // unchanged and the wizard gets a real CMS envelope.
        auto made =
            testsupport::RunCommand({openssl, "cms", "-encrypt", "-binary", "-aes256", "-outform",
                                     "DER", "-in", source, "-out", envelope.string(), cert});
        EXPECT_EQ(made.exitCode, 0) << made.output;
        return envelope.string();
    }

    std::unique_ptr<crypto::KeyMgrExMiddleware> middleware_;
    std::unique_ptr<engine::PipelineContext> context_;
    std::shared_ptr<platform::QueueTarget> mainWindow_;
    std::vector<std::shared_ptr<platform::QueueTarget>> groupDialogs_;
    int encryptions_ = 0;
};

TEST_F(WizardE2E, EncryptionForAChosenRecipientEndsInAnEnvelopeOpensslOpensForHim) {
    ORVO_REQUIRE_PROGRAM(openssl, "openssl");
    // An 18-byte header line plus 100000 'q's makes 100018 bytes in all.
    const std::string text = "quarterly figures\n" + std::string(100000, 'q');
    const std::string report = testsupport::WriteFile(work_ / "src" / "report.txt", text).string();
    const fs::path out = work_ / "out";
    fs::create_directories(out);

    wizards::EncryptWizardPeers peers;
    peers.encrypt = [this](const engine::CryptRequest& request) { Encrypt(request); };
    peers.pickers = pickers_.Pickers();  // the recipient dialog stays the program's own
    // The file picker gives the report on its first call and the folder picker gives the out
    // folder; each scripted answer is used once, in order.
    pickers_.fileAnswers = {{report}};
    pickers_.folderAnswers = {out.string()};
    // Runs once the encryption wizard is modal. It picks others as recipients, chooses the file,
    // opens the recipient dialog, checks that one recipient is listed, chooses the output folder,
    // then steps to the end.
    WhenModal<wizards::CEncryptGuideDlg>([&](wizards::CEncryptGuideDlg* dialog) {
        dialog->othersChoice()->click();
        dialog->buttons().next->click();
        dialog->chooseButton()->click();
        dialog->buttons().next->click();
        // Registered before the click that opens it, because that click does not return while the
        // recipient dialog is modal.
        WhenModal<panes::DuzazEncryptConfigDlg>([](panes::DuzazEncryptConfigDlg* chooser) {
            chooser->page()->AddChosen(QString::fromStdString(kBob));
            chooser->accept();
        });
        dialog->chooseButton()->click();
        EXPECT_EQ(dialog->recipientList()->count(), 1);
        dialog->buttons().next->click();
        dialog->chooseButton()->click();
        dialog->buttons().next->click();
        dialog->buttons().next->click();
    });
    EXPECT_TRUE(wizards::RunEncryptWizard(nullptr, std::move(peers)));
    EXPECT_EQ(encryptions_, 1);

    const fs::path envelope = out / "report.txt.P7M";
    ASSERT_TRUE(fs::exists(envelope));
    EXPECT_EQ(OpenWithOpenssl(envelope.string(), kBob), text);
    // Alice was never chosen. She is the own address from SetUp, and the test expects her key to
    // open the envelope as well.
    EXPECT_EQ(OpenWithOpenssl(envelope.string(), kAlice), text);
    // The failure message is only built when the check fails, so front() is read only if some box
    // was shown.
    EXPECT_TRUE(boxes_->shown().empty()) << boxes_->texts().front();
}

TEST_F(WizardE2E, DecryptionOfThreeFilesEndsWithTheirPlaintextsInTheChosenFolder) {
    ORVO_REQUIRE_PROGRAM(openssl, "openssl");
    // A text, 70000 binary bytes of 0x02 and a short text; each becomes an envelope for Alice, the
    // own address.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"one.txt", "first plain text"},
        {"two.bin", std::string(70000, '\x02')},
        {"three.doc", "third"}};
    std::vector<std::string> envelopes;
    for (const auto& [name, plain] : files)
        envelopes.push_back(EnvelopeFor(kAlice, plain, work_ / "box" / (name + ".P7M")));
    const fs::path out = work_ / "plain";
    fs::create_directories(out);

    // One file-picker answer holds all three envelopes, so they are chosen together.
    pickers_.fileAnswers = {envelopes};
    pickers_.folderAnswers = {out.string()};
    WhenModal<wizards::CDecryptGuideDlg>([](wizards::CDecryptGuideDlg* dialog) {
        dialog->chooseButton()->click();
        dialog->buttons().next->click();
        dialog->chooseButton()->click();
        dialog->buttons().next->click();
        dialog->buttons().next->click();
    });
    // The route hands the work to the task queue, so the plaintexts appear only later and are
    // waited for below.
    EXPECT_TRUE(wizards::RunDecryptWizard(nullptr, engine::TaskQueueRoute(), pickers_.Pickers()));

    // Pumps the main window and every group target so the engine's messages are delivered. It is
    // true only once every plaintext matches and no engine thread is reported running.
    auto allThere = [&] {
        mainWindow_->Pump();
        for (auto& dialog : groupDialogs_)
            dialog->Pump();
        for (const auto& [name, plain] : files) {
            if (!fs::exists(out / name) || testsupport::ReadFile(out / name) != plain)
                return false;
        }
        return !engine::CThreadMgrEx::Instance().bHasThreadRun();
    };
    EXPECT_TRUE(PumpUntil(allThere, 120s));
    for (const auto& [name, plain] : files)
        EXPECT_EQ(testsupport::ReadFile(out / name), plain) << name;
    // All three files are decrypted in one group, so only one group target is created.
    EXPECT_EQ(groupDialogs_.size(), 1u);
    EXPECT_TRUE(boxes_->shown().empty()) << boxes_->texts().front();
}

}  // namespace
