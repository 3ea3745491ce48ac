/*
 * Shows the progress of a decryption group on the calling thread of a command-line run.
 * DecryptGroupWindow registers a queue target as the engine's main window. On kWmCreateGroupDialog
 * it builds one TerminalDialog, registers that dialog's target for the task's group, and sets
 * dialogReady. The caller then pumps both targets in WaitUntilGroupDone until the controller
 * reports closed, cancelling the job on SIGINT or SIGTERM. Shutdown stops the task queue and the
 * workers, and runs its body only once.
 */
#include "cli/terminal_dialog.h"

#include <signal.h>

#include <atomic>

#include "engine/engine_sync.h"
#include "engine/messages.h"
#include "engine/task_queue.h"
#include "engine/thread_registry.h"
#include "engine/worker_thread.h"

namespace cli {
namespace {

using namespace std::chrono_literals;

// Only the signal handler writes this flag, and InterruptRequested reads it. A volatile
// sig_atomic_t is the type the C standard allows a handler to write.
volatile sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) {
    g_interrupted = 1;
}

}  // namespace

TerminalDialog::TerminalDialog(engine::ProgressMode mode,
                               std::shared_ptr<engine::CEncryptDecryptProgressThread> worker,
                               engine::ProgressHooks hooks)
    : controller(view, mode, std::move(worker), engine::CThreadMgrEx::Instance(),
                 engine::CTaskQueue::Instance(), engine::Sync(), std::move(hooks)) {
    // The target is created once the controller exists, because its callback forwards every
    // message to the controller. Initialise then learns the target's id. The destructor
    // unregisters the target so that no message reaches this object after it is gone.
    target =
        platform::QueueTarget::Create([this](const platform::Message& m) { controller.Handle(m); });
    controller.Initialise(target->id());
}

TerminalDialog::~TerminalDialog() {
    target->Unregister();
}

DecryptGroupWindow::DecryptGroupWindow() {
    window_ = platform::QueueTarget::Create([this](const platform::Message& m) {
        if (m.msg != engine::kWmCreateGroupDialog)
            return;
        const engine::CryptTask* task = m.PayloadAs<engine::CryptTask>();
        // A message without a CryptTask payload is ignored, and so is a second creation request,
        // so one window holds at most one dialog.
        if (task == nullptr || dialog_)
            return;
        dialog_ = std::make_unique<TerminalDialog>(engine::ProgressMode::DecryptGroup, nullptr);
        engine::CThreadMgrEx::Instance().RegisterGroupDialog(task->GroupId, dialog_->target->id());
        engine::Sync().dialogReady.Set();
    });
    engine::Sync().mainWindow = window_->id();
}

DecryptGroupWindow::~DecryptGroupWindow() {
    Shutdown();
}

void DecryptGroupWindow::Pump() {
    window_->Pump();
    if (dialog_)
        dialog_->target->Pump();
}

void DecryptGroupWindow::WaitUntilGroupDone(const std::function<void()>& alsoPump) {
    window_->PumpUntil(
        [&] {
            if (alsoPump)
                alsoPump();
            if (dialog_) {
                dialog_->target->Pump();
                // Cancel can be repeated on every round after an interrupt until the controller
                // reports closed.
                if (InterruptRequested() && !dialog_->controller.closed())
                    dialog_->controller.Cancel();
            }
            return dialog_ && dialog_->controller.closed();
        },
        std::chrono::hours(24 * 365));
}

void DecryptGroupWindow::Shutdown() {
    if (shut_)
        return;
    shut_ = true;
    engine::CTaskQueue::Instance().Shutdown();
    engine::CThreadMgrEx::Instance().ReleaseThreadAndGdiSource(true);
    engine::Sync().mainWindow = 0;
    window_->Unregister();
}

bool InterruptRequested() {
    return g_interrupted != 0;
}

void InstallInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace cli
