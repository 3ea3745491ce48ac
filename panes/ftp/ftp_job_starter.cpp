#include "panes/ftp/ftp_job_starter.h"

#include <QTimer>
#include <QWidget>

#include "engine/pipeline/ftp_job.h"
#include "engine/thread_registry.h"
#include "engine/ui/progress_dlg.h"
#include "ftp/ftp_state.h"

namespace panes {
namespace {

engine::ProgressMode ModeFor(engine::JobKind kind) {
    switch (kind) {
        case engine::JobKind::UploadOnly:
            return engine::ProgressMode::UploadOnly;
        case engine::JobKind::EncryptUpload:
            return engine::ProgressMode::EncryptUpload;
        default:
            return engine::ProgressMode::DownloadDecrypt;
    }
}

// Sets FtpIdle once the worker has ended; lives on the owner, not on the dialog, which may close
// before the worker ends.
void WatchWorkerEnd(QWidget* owner, std::shared_ptr<engine::CEncryptDecryptProgressThread> worker) {
    auto* timer = new QTimer(owner);
    timer->setInterval(100);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, worker] {
        if (worker->IsRunning())
            return;
        ftp::GlobalFtpState().FtpIdle = true;
        timer->stop();
        timer->deleteLater();
    });
    timer->start();
}

}  // namespace

engine::CProgressDlg* StartFtpJob(QWidget* owner, engine::JobKind kind,
                                  const engine::CryptRequest& request, ftp::CFtpObject& session,
                                  std::vector<std::shared_ptr<ftp::FtpTransferItem>> items,
                                  std::shared_ptr<engine::FtpJob>* started) {
    auto job = std::make_shared<engine::FtpJob>();
    job->session = &session;
    job->items = std::move(items);
    auto worker = engine::CEncryptDecryptProgressThread::Create();
    engine::CopyRequest(worker->request(), request);
    if (!worker->Start(kind))
        return nullptr;
    engine::AttachFtpJob(*worker, job);
    // Owned by `owner` and deleted when its window closes.
    auto* dialog =
        new engine::CProgressDlg(owner, ModeFor(kind), worker, engine::DefaultProgressHooks());
    dialog->ShowInFront();
    engine::CThreadMgrEx::Instance().RegisterWorker(worker, dialog->windowId());
    ftp::GlobalFtpState().FtpIdle = false;
    worker->Resume();
    WatchWorkerEnd(owner, worker);
    if (started)
        *started = job;
    return dialog;
}

}  // namespace panes
