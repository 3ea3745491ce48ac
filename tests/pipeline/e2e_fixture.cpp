/*
 * Runs real encryption and decryption jobs through the engine for end-to-end tests. SetUpTestSuite
 * makes Alice's and Bob's identities in the data folder and starts the key library binding. SetUp
 * then installs a password hook, wraps the real middleware in a SteeredMiddleware, installs the
 * pipelines on a context referring to it, and gives the engine a queue target as its main window.
 * Encrypt runs one worker directly against a dialog of its own. Decrypt goes through the
 * process-wide task queue, answers its request for a group dialog and waits for the group's last
 * report. TearDown shuts the queue down and clears what SetUp and the tests installed.
 */
#include "tests/pipeline/e2e_fixture.h"

#include <stdlib.h>

#include <filesystem>
#include <random>

#include "crypto/keylib/key_library.h"
#include "crypto/keylib/key_store.h"
#include "engine/engine_sync.h"
#include "engine/messages.h"
#include "engine/task_queue.h"
#include "engine/thread_registry.h"
#include "engine/worker_thread.h"
#include "platform/paths.h"
#include "store/config_store.h"
#include "tests/support/peers.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// Pump handles what is waiting; then everything in handled(), which ClearHandled empties, is
// copied.
std::vector<Posted> Collect(platform::QueueTarget& target) {
    target.Pump();
    std::vector<Posted> posted;
    for (const auto& m : target.handled())
        posted.push_back(Posted{m.msg, m.wParam, m.lParam});
    return posted;
}

}  // namespace

// Each byte keeps the low 8 bits of one mt19937 draw, so equal seeds give equal bytes.
std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (auto& b : bytes)
        b = static_cast<char>(generator());
    return bytes;
}

std::string Alice() {
    return "alice@example.cn";
}
std::string Bob() {
    return "bob@example.cn";
}

// The key is exported without protection (-nodes) from Alice's PKCS#12 file, using the password
// "secret" given at suite setup, and is then used by cms -decrypt on the DER envelope. A failed
// export is recorded, but only the decrypt's exit code decides the return value.
std::string OpenAsAlice(const std::string& envelope, const std::string& scratchFolder) {
    const std::string openssl = testsupport::FindProgram("openssl");
    if (openssl.empty()) {
        ADD_FAILURE() << "openssl is needed to open the envelope";
        return {};
    }
    const std::string key = scratchFolder + "/alice.key";
    const std::string plain = scratchFolder + "/alice.plain";
    auto exported = testsupport::RunCommand(
        {openssl, "pkcs12", "-in", platform::DataDirectory() + "keys/" + Alice() + ".p12",
         "-passin", "pass:secret", "-nodes", "-nocerts", "-out", key});
    EXPECT_EQ(exported.exitCode, 0) << exported.output;
    auto opened = testsupport::RunCommand({openssl, "cms", "-decrypt", "-inform", "DER", "-in",
                                           envelope, "-inkey", key, "-out", plain});
    EXPECT_EQ(opened.exitCode, 0) << opened.output;
    return opened.exitCode == 0 ? testsupport::ReadFile(plain) : std::string();
}

// Identities are created only when missing; later steps assume both open with "secret".
void PipelineE2E::SetUpTestSuite() {
    // ORVO_TEST_KAVEM_PLUGIN comes from the build and is set into ORVO_KAVEM_PATH before the
    // binding below is used.
    setenv("ORVO_KAVEM_PATH", ORVO_TEST_KAVEM_PLUGIN, 1);
    const std::string data = platform::EnsureDataDirectory();
    auto store = keystore::KeyStore::InDataFolder(data);
    keystore::NewIdentityOptions ec;
    ec.kind = keystore::KeyKind::EcP256;
    for (const auto& who : {Alice(), Bob()}) {
        if (!store.FindOwnIdentity(who)) {
            auto made = store.CreateIdentity(who, "secret", ec);
            ASSERT_TRUE(made.ok) << made.error;
        }
    }
    keylib::SetComonseFilePath(data);
    keylib::SetDecEnabled(0);  // ask at every decryption, so tests can answer differently
    crypto::CKeyMgrEx& binding = crypto::CKeyMgrEx::Instance();
    ASSERT_TRUE(binding.IsBound());
    binding.Startup();
    keylib::InitModual(0, binding.Interface());
    // Engine aborts are routed to the same key manager instance that runs the tasks.
    engine::SetAbortTaskHook(
        [](engine::TaskHandle h) { crypto::CKeyMgrEx::Instance().AbortTask(h); });
}

void PipelineE2E::SetUp() {
    keylib::KeyLibraryHooks hooks;
    // Called from job threads, so the count and the answers are guarded by passwordMutex_. Every
    // question is counted, even a cancelled one, and queued firstPasswords_ answers are used one
    // each before falling back to password_.
    hooks.askPassword = [this](const keylib::PasswordRequest&) -> std::optional<std::string> {
        std::lock_guard lock(passwordMutex_);
        ++passwordQuestions_;
        if (cancelPassword_)
            return std::nullopt;
        if (!firstPasswords_.empty()) {
            std::string answer = firstPasswords_.front();
            firstPasswords_.pop_front();
            return answer;
        }
        return password_;
    };
    keylib::SetKeyLibraryHooks(std::move(hooks));
    // A null text becomes "" before it reaches the platform message box.
    keylib::SetSpecialMessageBox([](const char* text, const char*, unsigned flags) {
        return platform::ShowMessageBox(text ? text : "", flags);
    });
    // They are built in this order because each holds a reference to the previous one: middleware_
    // forwards to *real_, and context_ refers to *middleware_. All three therefore live as long as
    // the fixture.
    real_ = std::make_unique<crypto::KeyMgrExMiddleware>(crypto::CKeyMgrEx::Instance());
    middleware_ = std::make_unique<SteeredMiddleware>(*real_);
    context_ = std::make_unique<engine::PipelineContext>(engine::PipelineContext{
        *middleware_, engine::CThreadMgrEx::Instance(), engine::Sync(), nullptr, {}});
    engine::InstallPipelines(*context_);
    mainWindow_ = platform::QueueTarget::Create();
    // Points the engine's main-window posts at this target; TearDown sets it back to 0.
    engine::Sync().mainWindow = mainWindow_->id();
    // Written for every test, so a previous test's choice does not carry over.
    SetDeleteAfterEncrypt(false);
}

void PipelineE2E::TearDown() {
    engine::CTaskQueue::Instance().Shutdown();
    // Shutdown wakes the queue thread with this event; the next test's queue thread must not
    // find it still set and start a worker before the group's dialog is registered (as the
    // main window does at exit).
    engine::Sync().dialogReady.ResetEvent();
    engine::CThreadMgrEx::Instance().ReleaseThreadAndGdiSource(true);
    engine::Sync().mainWindow = 0;
    mainWindow_->Unregister();
    // Clears any body a test set for these two job kinds.
    engine::SetJobBody(engine::JobKind::EncryptLocal, nullptr);
    engine::SetJobBody(engine::JobKind::DecryptTask, nullptr);
    // Empty hooks drop the password lambda, which captures this fixture.
    keylib::SetKeyLibraryHooks({});
    keylib::SetDecEnabled(0);
}

int PipelineE2E::PasswordQuestions() {
    std::lock_guard lock(passwordMutex_);
    return passwordQuestions_;
}

void PipelineE2E::SetDeleteAfterEncrypt(bool deleteSources) {
    store::ConfigStore config;
    config.LoadConfig();
    // The stored flag is the inverse of the argument: 0 when sources are deleted, 1 when they are
    // kept.
    config.DeleteFileAfterEncrypt = deleteSources ? 0 : 1;
    ASSERT_EQ(config.SaveConfig(), 0);
}

std::unique_ptr<engine::CryptRequest> PipelineE2E::Request(const std::vector<std::string>& items,
                                                           const std::string& target, bool pack) {
    auto request = engine::NewRequest();
    // Requests are of internal kind with Alice as the own identity; pack becomes 1 or 0.
    request->Kind = engine::kKindInternal;
    request->Pack = pack ? 1 : 0;
    request->SetOwnIdentity(Alice());
    for (const auto& item : items)
        request->AddItem(item);
    request->SetTarget(target);
    return request;
}

std::vector<Posted> PipelineE2E::Encrypt(const engine::CryptRequest& request) {
    auto worker = engine::CEncryptDecryptProgressThread::Create();
    // Kept so a test can inspect the worker after the job ends.
    lastWorker_ = worker;
    engine::CopyRequest(worker->request(), request);
    auto dialog = platform::QueueTarget::Create();
    EXPECT_TRUE(worker->Start(engine::JobKind::EncryptLocal));
    worker->SetDialogWindow(dialog->id());
    engine::CThreadMgrEx::Instance().RegisterWorker(worker, dialog->id());
    // Resume comes only after the dialog id and the registration are in place, so the worker's
    // posts have a registered dialog.
    worker->Resume();
    // Waits up to 120 s; a timeout fails the test, but what was posted so far is still collected.
    EXPECT_TRUE(worker->WaitForEnd(120s));
    auto posted = Collect(*dialog);
    dialog->Unregister();
    return posted;
}

std::vector<Posted> PipelineE2E::Decrypt(const std::vector<std::string>& files,
                                         const std::string& target) {
    auto request = engine::NewRequest();
    request->Kind = engine::kKindDecrypt;
    request->SetTarget(target);
    for (const auto& f : files)
        request->AddItem(f);
    std::shared_ptr<platform::QueueTarget> dialog;
    mainWindow_->ClearHandled();
    // Only the first kWmCreateGroupDialog that carries a task gets a dialog. It is registered
    // under the task's GroupId before dialogReady is set, which lets the queue start its workers.
    auto groupDialogs = [&] {
        for (const auto& m : mainWindow_->handled()) {
            const auto* task = m.PayloadAs<engine::CryptTask>();
            if (m.msg == engine::kWmCreateGroupDialog && task && !dialog) {
                dialog = platform::QueueTarget::Create();
                engine::CThreadMgrEx::Instance().RegisterGroupDialog(task->GroupId, dialog->id());
                engine::Sync().dialogReady.Set();
            }
        }
    };
    // A refused task yields no posts at all.
    if (!engine::CTaskQueue::Instance().AddTask(*request))
        return {};
    // Each pump of the main window re-runs the check, for at most 120 s. The check answers a
    // group-dialog request, then pumps the dialog and stops at the first kWmCryptDone whose wParam
    // ends the group.
    bool lastReported = mainWindow_->PumpUntil(
        [&] {
            groupDialogs();
            if (!dialog)
                return false;
            dialog->Pump();
            for (const auto& m : dialog->handled()) {
                if (m.msg == engine::kWmCryptDone && engine::EndsGroup(m.wParam))
                    return true;
            }
            return false;
        },
        120s);
    EXPECT_TRUE(lastReported);
    // The reports come before the workers' last steps: wait until every worker has ended.
    for (int i = 0; i < 2000 && engine::CThreadMgrEx::Instance().bHasThreadRun(); ++i) {
        // At most 2000 sleeps of 5 ms, so 10 s, before the posts are collected anyway.
        std::this_thread::sleep_for(5ms);
    }
    // Without a dialog no group was ever opened, so the result is empty.
    std::vector<Posted> posted = dialog ? Collect(*dialog) : std::vector<Posted>{};
    if (dialog)
        dialog->Unregister();
    return posted;
}

std::vector<Posted> PipelineE2E::MainWindowPosts() {
    // Everything the main window handled since the last Decrypt cleared it, or since SetUp.
    return Collect(*mainWindow_);
}

}  // namespace e2e
