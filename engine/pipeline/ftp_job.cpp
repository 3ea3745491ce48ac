#include "engine/pipeline/ftp_job.h"

#include <chrono>
#include <map>
#include <mutex>

#include "engine/engine_sync.h"
#include "engine/pipeline/phase_report.h"
#include "engine/pipeline/pipeline_context.h"
#include "engine/pipeline/pipeline_messages.h"
#include "engine/worker_thread.h"
#include "ftp/ftp_object.h"
#include "ftp/ftp_state.h"
#include "platform/paths.h"

namespace engine {
namespace {

struct JobTable {
    std::mutex mutex;
    std::map<const CEncryptDecryptProgressThread*, std::shared_ptr<FtpJob>> jobs;
};

JobTable& Jobs() {
    static JobTable table;
    return table;
}

// The transfer phase of a batch, named after its first file, with every file's size: the session
// reports each file's percentage, and the dialog counts the bytes over the batch from them. A
// batch with a folder reports the files inside it one by one, so its items' sizes would not
// match the session's files: it gets no sizes, and the dialog counts per file.
void ReportTransferPhase(platform::WindowId dialog,
                         const std::vector<std::shared_ptr<ftp::FtpTransferItem>>& items) {
    const ftp::FtpTransferItem& first = *items.front();
    const bool upload = first.direction == ftp::TransferDirection::Upload;
    std::vector<std::uint64_t> sizes;
    std::uint64_t bytes = 0;
    for (const auto& item : items) {
        if (item->isDirectory) {
            sizes.clear();
            bytes = 0;
            break;
        }
        sizes.push_back(upload
                            ? FileBytes(platform::JoinPath(item->localDirectory, item->localName))
                            : item->expectedSizeKb * 1024);
        bytes += sizes.back();
    }
    ReportPhase(dialog, upload ? JobPhase::Uploading : JobPhase::Downloading,
                upload ? first.localName : first.remoteName, bytes, static_cast<int>(items.size()),
                std::move(sizes));
}

}  // namespace

void AttachFtpJob(const CEncryptDecryptProgressThread& worker, std::shared_ptr<FtpJob> job) {
    std::lock_guard lock(Jobs().mutex);
    Jobs().jobs[&worker] = std::move(job);
}

std::shared_ptr<FtpJob> TakeFtpJob(const CEncryptDecryptProgressThread& worker) {
    std::lock_guard lock(Jobs().mutex);
    auto it = Jobs().jobs.find(&worker);
    if (it == Jobs().jobs.end())
        return nullptr;
    std::shared_ptr<FtpJob> job = std::move(it->second);
    Jobs().jobs.erase(it);
    return job;
}

bool SessionReady(const FtpJob* job) {
    if (job != nullptr && job->session != nullptr && job->session->LoggedIn())
        return true;
    ShowPipelineMessage(kNotConnectedText);
    return false;
}

bool RunBatchAndWait(CEncryptDecryptProgressThread& worker, PipelineContext& context,
                     ftp::CFtpObject& session,
                     const std::vector<std::shared_ptr<ftp::FtpTransferItem>>& items) {
    ftp::FtpState& state = ftp::GlobalFtpState();
    if (items.empty())
        return true;
    if (worker.Cancelled())
        return false;
    session.SetProgressSink(worker.DialogWindow());
    ReportTransferPhase(worker.DialogWindow(), items);
    context.sync.batchDone.ResetEvent();
    // A cancel left over from an earlier job must not drop this batch; a cancel of this job
    // sets the flag again below.
    state.TransferCancel = false;
    // One batch serves them all: the first item is queued as the batch request, the others wait
    // in the batch queue behind it, so the batch ends (and the event is signalled) only once.
    for (std::size_t i = 1; i < items.size(); ++i) {
        items[i]->controlSocket = session.ControlSocket();
        session.BatchQueue().Add(items[i]);
    }
    session.QueueTransfer(items.front(), 1);
    using namespace std::chrono_literals;
    while (!context.sync.batchDone.WaitFor(100ms)) {
        // The dialog raises the FTP cancel flag before it sets the worker's; make sure a cancel
        // that slipped between the two still stops the transfer.
        if (worker.Cancelled())
            state.TransferCancel = true;
    }
    for (const auto& item : items)
        session.BatchQueue().Remove(*item);
    if (worker.Cancelled()) {
        // The batch is over: a cancel flag nobody consumed would drop the next batch.
        state.TransferCancel = false;
        state.FtpIdle = true;
        return false;
    }
    if (!session.LastBatchSucceeded())
        return false;
    for (const auto& item : items) {
        if (item->state != ftp::ItemState::Done)
            return false;
    }
    return true;
}

}  // namespace engine
