/*
 * Launches the two jobs that come with a progress dialog: a local encryption worker, and the
 * shared dialog of a decryption group that the queue thread asks for. Each dialog is registered
 * with the thread registry under its window id. The group variant sets the dialogReady event on
 * every path, because the queue thread waits on it before the group's first task.
 */
#include "app/job_launcher.h"

#include "engine/engine_sync.h"
#include "engine/thread_registry.h"
#include "engine/ui/progress_dlg.h"
#include "engine/worker_thread.h"

namespace app {

engine::CProgressDlg* StartEncryptionJob(QWidget* owner, const engine::CryptRequest& request) {
    auto worker = engine::CEncryptDecryptProgressThread::Create();
    engine::CopyRequest(worker->request(), request);
    if (!worker->Start(engine::JobKind::EncryptLocal))
        return nullptr;
    // Owned by `owner` and deleted when its window closes.
    auto* dialog = new engine::CProgressDlg(owner, engine::ProgressMode::LocalEncrypt, worker,
                                            engine::DefaultProgressHooks());
    dialog->ShowInFront();
    engine::CThreadMgrEx::Instance().RegisterWorker(worker, dialog->windowId());
    // Resume comes last: the worker stays suspended until its dialog is shown and registered.
    worker->Resume();
    return dialog;
}

engine::CProgressDlg* CreateGroupProgressDialog(QWidget* owner, const engine::CryptTask* task) {
    if (task == nullptr) {
        engine::Sync().dialogReady.Set();
        return nullptr;
    }
    auto* dialog = new engine::CProgressDlg(owner, engine::ProgressMode::DecryptGroup, nullptr,
                                            engine::DefaultProgressHooks());
    engine::CThreadMgrEx::Instance().RegisterGroupDialog(task->GroupId, dialog->windowId());
    // Set after registration but before showing, so the group id already maps to a window when the
    // queue thread goes on.
    engine::Sync().dialogReady.Set();
    dialog->ShowInFront();
    return dialog;
}

}  // namespace app
