/*
 * Turns the progress, completion, job-phase and FTP messages of one encrypt, decrypt, upload or
 * download job into the dialog's title, bar, visibility and detail lines, and runs each mode's
 * cancel protocol. Byte counts and percentages are passed to a ProgressFigures, which ShowDetails
 * turns into the detail lines on the view. Completion messages release the key lock of the
 * finished task through the thread registry. Close is idempotent, and after it Handle drops every
 * message, so a finished or cancelled dialog takes no further action.
 */
#include "engine/progress_controller.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "engine/engine_sync.h"
#include "engine/task_queue.h"
#include "engine/thread_registry.h"
#include "engine/worker_thread.h"
#include "ftp/ftp_messages.h"
#include "platform/paths.h"
#include "platform/router.h"

namespace engine {

ProgressController::ProgressController(ProgressView& view, ProgressMode mode,
                                       std::shared_ptr<CEncryptDecryptProgressThread> worker,
                                       CThreadMgrEx& registry, CTaskQueue& queue, EngineSync& sync,
                                       ProgressHooks hooks)
    : view_(view),
      mode_(mode),
      worker_(std::move(worker)),
      registry_(registry),
      queue_(queue),
      sync_(sync),
      hooks_(std::move(hooks)) {}

void ProgressController::Initialise(platform::WindowId self) {
    self_ = self;
    view_.SetTitle("文件处理中");
    cancelled_ = false;
    view_.SetBar(0);
    // Without a worker the dialog still works, but nothing is told which window to report to.
    if (worker_)
        worker_->SetDialogWindow(self);
}

void ProgressController::Handle(const platform::Message& message) {
    if (closed_)
        return;  // a late message for a closed dialog: its payload dies with it
    switch (message.msg) {
        case kWmCryptProgress:
            OnCryptProgress(message);
            break;
        case kWmCryptDone:
            OnCryptDone(message);
            break;
        case ftp::kWmFtpProgress:
            OnFtpProgress(message);
            break;
        case kWmJobPhase:
            OnJobPhase(message);
            break;
        case kWmClose:
            Close();
            break;
        default:
            break;
    }
}

void ProgressController::OnCryptProgress(const platform::Message& message) {
    if (message.wParam == kProgressPacking || message.wParam == kProgressTransfer) {
        // Packing and transfer send the percentage directly in lParam; it is clamped first, so 130
        // shows as 100 and -5 as 0.
        const int percent = static_cast<int>(std::clamp<std::intptr_t>(message.lParam, 0, 100));
        view_.SetBar(percent);
        figures_.SetPercent(percent, hooks_.now());
        ShowDetails();
        return;
    }
    if (message.wParam != kProgressRecord)
        return;
    const ProgressRecord* record = message.PayloadAs<ProgressRecord>();
    if (record == nullptr)
        return;
    // Stages whose low four bits are 4 or more carry data progress; the others come while the
    // middleware may show its own windows, so the dialog steps aside.
    view_.SetShown((record->stage & 0xF) >= 4);
    switch (record->stage) {
        case kStageEncryptPrepare:
            view_.SetTitle("加密文件");
            figures_.EnterPhase(JobPhase::Encrypting, hooks_.now());
            break;
        case kStageEncryptData:
            view_.SetBar(std::clamp(record->percent, 0, 100));
            figures_.EnterPhase(JobPhase::Encrypting, hooks_.now());
            CountBytes(*record);
            break;
        case kStageDecryptPrepare:
            view_.SetTitle("解密文件");
            figures_.EnterPhase(JobPhase::Decrypting, hooks_.now());
            break;
        case kStageDecryptData:
            view_.SetBar(std::clamp(record->percent, 0, 100));
            figures_.EnterPhase(JobPhase::Decrypting, hooks_.now());
            CountBytes(*record);
            // A decrypt-data record also frees its task's key lock.
            ReleaseKeyLockOfHandle(static_cast<TaskHandle>(record->taskHandle));
            break;
        default:
            break;
    }
    ShowDetails();
}

void ProgressController::CountBytes(const ProgressRecord& record) {
    // Each 64-bit count arrives as two signed 32-bit halves. The low half is cast to unsigned
    // before joining so it is not sign-extended: high 1 with low -1 gives 0x1FFFFFFFF.
    auto join = [](std::int32_t high, std::int32_t low) {
        return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32) |
               static_cast<std::uint32_t>(low);
    };
    const std::uint64_t total = join(record.totalHigh, record.totalLow);
    // When the total is zero, the record's percentage is the only measure of progress.
    if (total == 0) {
        figures_.SetPercent(record.percent, hooks_.now());  // the sender counted no bytes
        return;
    }
    figures_.SetBytes(join(record.doneHigh, record.doneLow), total, hooks_.now());
}

void ProgressController::OnJobPhase(const platform::Message& message) {
    if (message.wParam == kPhaseStarted) {
        if (const JobPhaseStart* start = message.PayloadAs<JobPhaseStart>())
            figures_.StartPhase(*start, hooks_.now());
    } else if (message.wParam == kPhaseBytesDone && message.lParam >= 0) {
        // A total of 0 keeps the total from the phase start. A negative lParam is ignored, but the
        // details are refreshed anyway.
        figures_.SetBytes(static_cast<std::uint64_t>(message.lParam), 0, hooks_.now());
        if (figures_.totalBytes() > 0)
            view_.SetBar(figures_.percent());  // within a large file the bar moves too
    }
    ShowDetails();
}

ProgressTexts ProgressController::Details() const {
    return figures_.Texts(hooks_.now());
}

void ProgressController::ShowDetails() {
    view_.SetDetails(Details());
}

void ProgressController::OnCryptDone(const platform::Message& message) {
    // In the combined job, the end of encryption is not the end of the dialog: it stays open for
    // the upload that follows, with the bar and locks left as they are.
    if (mode_ == ProgressMode::EncryptUpload) {
        view_.SetTitle("准备上传服务器");
        return;
    }
    view_.SetBar(100);
    switch (message.wParam) {
        // Only the "last" variants and kDoneJob close the dialog. The other variants release a
        // lock and leave the dialog open for further tasks.
        case kDoneTaskWithHandle:
            if (const ProgressRecord* block = message.PayloadAs<ProgressRecord>()) {
                ReleaseKeyLockOfHandle(static_cast<TaskHandle>(block->taskHandle));
            }
            break;
        case kDoneLastTaskWithHandle:
            ReleaseKeyLockOfHandle(static_cast<TaskHandle>(message.lParam));
            Close();
            RefreshLeftPane();
            break;
        case kDoneTask:
            ReleaseKeyLockOfTask(static_cast<int>(message.lParam));
            break;
        case kDoneLastTask:
            ReleaseKeyLockOfTask(static_cast<int>(message.lParam));
            Close();
            break;
        case kDoneJob:
            Close();
            break;
        default:
            break;
    }
}

void ProgressController::OnFtpProgress(const platform::Message& message) {
    const auto code = message.wParam;
    // Codes up to kProgressFull are percentages, with the reported speed in lParam (0 or less
    // means none). Larger codes are events.
    if (code <= ftp::kProgressFull) {
        figures_.SetPercent(static_cast<int>(code), hooks_.now());
        figures_.SetReportedSpeed(message.lParam > 0 ? static_cast<std::uint64_t>(message.lParam)
                                                     : 0);
    } else if (code == ftp::kProgressFileFinished) {
        figures_.NextFile(hooks_.now());  // a batch goes on with its next file
    }
    // A batch of known sizes moves one bar over all its files; otherwise the bar is the file's.
    view_.SetBar(figures_.CountsBatch()
                     ? figures_.percent()
                     : static_cast<int>(std::min<std::uintptr_t>(code, ftp::kProgressFull)));
    // An event code carries no new figures, so the details are not redrawn.
    if (code <= ftp::kProgressFull)
        ShowDetails();
    switch (mode_) {
        case ProgressMode::UploadOnly:
            if (code == ftp::kProgressFileFinished || code == ftp::kProgressBatchFinished)
                Close();
            break;
        case ProgressMode::EncryptUpload:
            if (code == ftp::kProgressBatchFinished) {
                Close();
            } else if (code == ftp::kProgressFull) {
                view_.SetTitle("准备删除临时文件");
            } else if (code == ftp::kProgressFileFinished) {
                view_.SetTitle("正在删除临时文件");
                // The staged file is removed before the dialog closes, while worker_ still reports
                // its name.
                DeleteStagedUpload();
                Close();
            }
            break;
        case ProgressMode::DownloadDecrypt:
            if (code == ftp::kProgressBatchFailed) {
                Close();
            } else if (code == ftp::kProgressBatchFinished) {
                // The refresh is posted and the dialog closed before batchDone is set. Close does
                // not stop the rest of this call.
                RefreshLeftPane();
                Close();
                sync_.batchDone.Set();
            }
            break;
        default:
            break;
    }
}

void ProgressController::Cancel() {
    switch (mode_) {
        case ProgressMode::LocalEncrypt:
            // The worker is told to stop first. The dialog then closes, so messages arriving
            // during the wait are dropped, and cancelled_ is set only once the wait has ended.
            if (worker_)
                worker_->CancelCurOpr();
            Close();
            WaitForWorker(worker_);
            cancelled_ = true;
            break;
        case ProgressMode::DecryptGroup: {
            // The key lock is set before the dialog's workers are cancelled and waited for, and
            // again after all of them. It is therefore left set whatever happened to it in
            // between.
            if (queue_.RequestStop())
                sync_.keyLock.Set();
            // Each worker registered to this dialog is cancelled and waited for in turn, so the
            // total wait grows with the number of workers.
            for (const auto& worker : registry_.WorkersOfDialog(self_)) {
                worker->CancelCurOpr();
                WaitForWorker(worker);
            }
            sync_.keyLock.Set();
            RefreshLeftPane();
            Close();
            break;
        }
        case ProgressMode::UploadOnly:
        case ProgressMode::EncryptUpload:
        case ProgressMode::DownloadDecrypt:
            // The FTP side is told first, then the local worker.
            if (hooks_.cancelFtp)
                hooks_.cancelFtp();
            if (worker_)
                worker_->CancelCurOpr();
            Close();
            WaitForWorker(worker_);
            if (mode_ == ProgressMode::UploadOnly)
                WaitForWorker(worker_);
            // The job removes its own staging folder as it ends; the scratch folders are
            // shared by every job of every process of the user and stay as they are.
            cancelled_ = true;
            break;
        case ProgressMode::Unset:
            Close();
            break;
    }
}

void ProgressController::ReleaseKeyLockOfHandle(TaskHandle handle) {
    // A handle the registry does not map to a task yields 0, which releases nothing.
    ReleaseKeyLockOfTask(registry_.TaskOfHandle(handle));
}

void ProgressController::ReleaseKeyLockOfTask(int taskId) {
    if (taskId != 0)
        registry_.ReleaseKeyLock(taskId, sync_.keyLock);
}

void ProgressController::RefreshLeftPane() {
    // Posted rather than called, so the main window reloads its left pane on its own turn.
    platform::PostMessage(sync_.mainWindow.load(), kWmRefreshPanes, kLeftReloaded, kRightKept);
}

void ProgressController::DeleteStagedUpload() {
    if (!worker_)
        return;
    const std::string name = worker_->stagedUploadName();
    if (name.empty())
        return;
    const std::string path = platform::JoinPath(platform::ScratchFolder("temp"), name);
    // The upload may still hold the file for a moment: retry a few times.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // ENOENT counts as done: the file is already gone.
        if (unlink(path.c_str()) == 0 || errno == ENOENT)
            break;
        // Four attempts in all, each failure followed by a deleteRetryPause wait.
        std::this_thread::sleep_for(hooks_.deleteRetryPause);
    }
    // The staged name ends in ".P7M"; the plain file it was made from sits beside it.
    if (path.size() > 4)
        unlink(path.substr(0, path.size() - 4).c_str());
}

void ProgressController::Close() {
    // Repeated closes, for example from a done message and then kWmClose, close the window only
    // once.
    if (closed_)
        return;
    closed_ = true;
    view_.CloseWindow();
}

void ProgressController::WaitForWorker(
    const std::shared_ptr<CEncryptDecryptProgressThread>& worker) {
    if (worker)
        worker->WaitForEnd(hooks_.cancelWait);
}

}  // namespace engine
