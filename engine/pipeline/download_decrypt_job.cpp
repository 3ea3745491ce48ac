// Download then decryption: the files come down into the target folder, then the encrypted ones
// among them go to the decryption queue, which writes the plain files beside them.
#include <memory>
#include <string>

#include "engine/engine_sync.h"
#include "engine/messages.h"
#include "engine/pipeline/ftp_job.h"
#include "engine/pipeline/job_result.h"
#include "engine/pipeline/pipeline_context.h"
#include "engine/pipeline/pipeline_messages.h"
#include "engine/task_queue.h"
#include "engine/worker_thread.h"
#include "ftp/ftp_messages.h"
#include "ftp/ftp_object.h"
#include "platform/paths.h"
#include "platform/router.h"

namespace engine {

int RunDownloadDecryptJob(CEncryptDecryptProgressThread& worker, PipelineContext& context) {
    std::shared_ptr<FtpJob> job = TakeFtpJob(worker);
    auto finish = [&](JobResult result) {
        if (job)
            job->result = result;
        return result;
    };
    CryptRequest& request = worker.request();
    if (!SessionReady(job.get())) {
        platform::PostMessage(worker.DialogWindow(), ftp::kWmFtpProgress,
                              ftp::kProgressBatchFailed);
        return finish(kJobFailed);
    }
    const std::string target = request.TargetText();
    for (const auto& item : job->items) {
        item->direction = ftp::TransferDirection::Download;
        item->state = ftp::ItemState::Pending;
        if (item->localDirectory.empty())
            item->localDirectory = target;
    }
    worker.SetState(kStateDownload);
    const bool downloaded = RunBatchAndWait(worker, context, *job->session, job->items);
    job->batchSucceeded = downloaded;
    if (worker.Cancelled())
        return finish(kJobCancelled);
    if (!downloaded) {
        platform::PostMessage(worker.DialogWindow(), ftp::kWmFtpProgress,
                              ftp::kProgressBatchFailed);
        return finish(kJobFailed);
    }
    // Each file under the name the download gave it (a taken name gets the copy prefix there).
    request.Kind = kKindDecrypt;
    request.ClearItems();
    bool fits = true;
    for (const auto& item : job->items) {
        fits = request.AddItem(platform::JoinPath(item->localDirectory, item->localName)) && fits;
    }
    if (!fits)
        ShowPipelineMessage(kPathTooLongText);
    job->tasksQueued = request.ItemCount() > 0 && CTaskQueue::Instance().AddTask(request);
    worker.SetState(kStateDownloadDone);
    return finish(fits ? kJobDone : kJobFailed);
}

}  // namespace engine
