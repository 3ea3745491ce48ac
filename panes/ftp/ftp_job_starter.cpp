#include "panes/ftp/ftp_job_starter.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>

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

// How long a progress dialog may stay open after its worker ended before the job counts as
// ended anyway.
constexpr auto kDialogGrace = std::chrono::seconds(3);

std::atomic<int>& ActiveJobs() {
    static std::atomic<int> active{0};
    return active;
}

// Ends the job's count and sets FtpIdle once the worker has ended and its dialog has handled the
// end of the batch. Lives on the owner, not on the dialog, which may close before the worker
// ends.
void WatchJobEnd(QWidget* owner, std::shared_ptr<engine::CEncryptDecryptProgressThread> worker,
                 engine::CProgressDlg* dialog) {
    auto* timer = new QTimer(owner);
    timer->setInterval(50);
    QPointer<engine::CProgressDlg> watched(dialog);
    auto workerEnd = std::make_shared<std::chrono::steady_clock::time_point>();
    auto counted = std::make_shared<bool>(true);
    auto release = [counted] {
        if (*counted) {
            *counted = false;
            --ActiveJobs();
        }
    };
    auto finish = [timer, release] {
        ftp::GlobalFtpState().FtpIdle = true;
        release();
        timer->stop();
        timer->deleteLater();
    };
    QObject::connect(timer, &QTimer::timeout, timer, [worker, watched, workerEnd, finish] {
        if (worker->IsRunning())
            return;
        const auto now = std::chrono::steady_clock::now();
        if (*workerEnd == std::chrono::steady_clock::time_point{})
            *workerEnd = now;
        if (watched && watched->isVisible() && now - *workerEnd < kDialogGrace)
            return;
        finish();
    });
    // A view that goes away while the job runs must not leave the count up forever.
    QObject::connect(owner, &QObject::destroyed, release);
    timer->start();
}

}  // namespace

bool TransferRunning() {
    return !ftp::GlobalFtpState().FtpIdle || ActiveJobs() > 0;
}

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
    ++ActiveJobs();
    worker->Resume();
    WatchJobEnd(owner, worker, dialog);
    if (started)
        *started = job;
    return dialog;
}

}  // namespace panes
