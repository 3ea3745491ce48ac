/*
 * Gives each GUI test a fresh numbered data directory under the shared work folder. It wires the
 * engine's pipelines to a CmsTestMiddleware, with a password hook that always answers kPassword.
 * TearDown undoes this in a set order: release held executions, stop the task queue, reset the
 * dialog event, release threads, pump the loop, then clear the hooks. Frames are built with short
 * exit waits and a folder chooser that answers nextFolder_. Progress dialogs are found by
 * dynamic_cast over top-level or shown widgets, and SendOverSocket runs a blocking send on a
 * thread while the Qt loop keeps running.
 */
#include "tests/app/app_test_support.h"

#include <stdlib.h>

#include <QEvent>
#include <atomic>
#include <thread>

#include "crypto/keylib/key_library.h"
#include "crypto/keylib/key_store.h"
#include "engine/engine_sync.h"
#include "engine/request_record.h"
#include "engine/task_queue.h"
#include "engine/thread_registry.h"
#include "engine/worker_thread.h"
#include "platform/instance_socket.h"
#include "platform/paths.h"
#include "store/config_store.h"

namespace apptest {
namespace {

// Counts SetUp calls across the whole binary, so each test's data directory gets a new name: the
// first test gets data-1, the third data-3.
int g_testNumber = 0;

}  // namespace

std::vector<engine::CProgressDlg*> ProgressDialogs() {
    std::vector<engine::CProgressDlg*> dialogs;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Only dialogs that still exist as top-level widgets are listed; one already deleted is
        // not found.
        if (auto* dialog = dynamic_cast<engine::CProgressDlg*>(widget))
            dialogs.push_back(dialog);
    }
    return dialogs;
}

ProgressDialogWatch::ProgressDialogWatch() {
    // Installed on the application, the filter sees events for every object, so dialogs are caught
    // without being known in advance; the destructor removes it again.
    qApp->installEventFilter(this);
}

ProgressDialogWatch::~ProgressDialogWatch() {
    qApp->removeEventFilter(this);
}

bool ProgressDialogWatch::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show) {
        // The window id is taken at Show time, so a dialog that was shown and has since been
        // deleted still counts as seen.
        if (auto* dialog = dynamic_cast<engine::CProgressDlg*>(watched))
            seen.insert(dialog->windowId());
    }
    // Returning false passes every event on to its target unchanged.
    return false;
}

void AppTest::SetUp() {
    // The trailing slash is kept: the third test gets <work>/data-3/.
    dataDir_ = (work_ / ("data-" + std::to_string(++g_testNumber))).string() + "/";
    setenv("ORVO_DATA_DIR", dataDir_.c_str(), 1);
    // Deletions go to a private trash, never to the trash of the user running the tests.
    setenv("XDG_DATA_HOME", (work_ / "xdg-data").c_str(), 1);
    keylib::SetComonseFilePath("");  // the key library follows the data directory
    keylib::SetDecEnabled(0);
    invoker_ = std::make_unique<gui::GuiInvoker>();
    boxes_ = std::make_unique<testsupport::ScriptedMessageBoxes>();
    middleware_ = std::make_unique<CmsTestMiddleware>();
    context_ = std::make_unique<engine::PipelineContext>(
        engine::PipelineContext{*middleware_,
                                engine::CThreadMgrEx::Instance(),
                                engine::Sync(),
                                [](const std::string&) {},
                                {}});
    engine::InstallPipelines(*context_);
    // Aborts requested by the engine reach the middleware, which wakes any execution waiting in
    // WaitWhileHeld.
    engine::SetAbortTaskHook([this](engine::TaskHandle handle) { middleware_->AbortTask(handle); });
    keylib::KeyLibraryHooks hooks;
    hooks.askPassword = [](const keylib::PasswordRequest&) {
        return std::optional<std::string>(kPassword);
    };
    keylib::SetKeyLibraryHooks(hooks);
}

void AppTest::TearDown() {
    // Turning hold off first lets any execution still waiting go on, so the queue shutdown and
    // thread release below do not wait on a blocked worker.
    middleware_->SetHold(false);
    engine::CTaskQueue::Instance().Shutdown();
    engine::Sync().dialogReady.ResetEvent();
    engine::CThreadMgrEx::Instance().ReleaseThreadAndGdiSource(true);
    // Lets events posted while the threads were released be delivered before the thread registry
    // is cleared.
    PumpFor(20ms);
    engine::CThreadMgrEx::Instance().Clear();
    engine::SetAbortTaskHook({});
    keylib::SetKeyLibraryHooks({});
    boxes_.reset();
    invoker_.reset();
}

std::unique_ptr<app::CMainFrame> AppTest::MakeFrame(bool trayAvailable) {
    return MakeFrame(app::FrameCollaborators{}, trayAvailable);
}

std::unique_ptr<app::CMainFrame> AppTest::MakeFrame(const app::FrameCollaborators& collaborators,
                                                    bool trayAvailable) {
    app::FrameOptions options;
    options.collaborators = collaborators;
    options.trayAvailable = trayAvailable;
    options.exitWait = 10ms;
    options.startHelpProgram = false;
    options.folderChooser = [this](QWidget*, const QString&, const std::string&) {
        return nextFolder_;
    };
    return std::make_unique<app::CMainFrame>(std::move(options));
}

void AppTest::CreateIdentity(const std::string& identity, bool makeSelf) {
    keystore::NewIdentityOptions options;
    options.kind = keystore::KeyKind::EcP256;
    auto created = keystore::KeyStore::InDataFolder(platform::EnsureDataDirectory())
                       .CreateIdentity(identity, kPassword, options);
    // An ASSERT in a void helper returns only from this helper, not from the calling test.
    ASSERT_TRUE(created.ok) << created.error;
    if (makeSelf) {
        store::ConfigStore config;
        // The config is loaded first, so setting SelfAddress keeps the other saved settings.
        config.LoadConfig();
        config.SelfAddress = identity;
        ASSERT_EQ(config.SaveConfig(), 0);
    }
}

std::string AppTest::DataDir() const {
    return platform::DataDirectory();
}

bool AppTest::SendOverSocket(const engine::CryptRequest& request) {
    // Atomic because the sender thread sets it while the main thread polls it in PumpUntil.
    std::atomic<bool> finished{false};
    // Read only after join, so a plain variable suffices; it stays Dropped unless the send reports
    // otherwise.
    platform::SendResult result = platform::SendResult::Dropped;
    std::thread sender([&] {
        const engine::RequestFrame frame = engine::EncodeRequestFrame(request);
        result = platform::SendFrame(frame.tag, frame.body, platform::InstanceSocketPath(), 10s);
        finished = true;
    });
    // The main thread keeps pumping Qt events so that anything answering on this loop can run
    // while the send blocks; the 15s limit exceeds the send's own 10s timeout.
    PumpUntil([&] { return finished.load(); }, 15s);
    // Joined even after a pump timeout; the send's 10s limit bounds this wait.
    sender.join();
    return result == platform::SendResult::Delivered;
}

}  // namespace apptest
