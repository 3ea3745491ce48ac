/*
 * Registers a body for each job kind, each one run through RunGuarded so that an exception ends
 * the job with a message. For the local encryption kind, a target on a share goes to the share
 * job.
 */
#include "engine/pipeline/decrypt_job.h"
#include "engine/pipeline/encrypt_job.h"
#include "engine/pipeline/ftp_job.h"
#include "engine/pipeline/job_guard.h"
#include "engine/pipeline/pipeline_context.h"
#include "engine/pipeline/share_jobs.h"
#include "engine/worker_thread.h"
#include "platform/message_box.h"

namespace engine {

namespace {

using JobFunction = int (*)(CEncryptDecryptProgressThread&, PipelineContext&);

void InstallGuarded(JobKind kind, JobFunction job, PipelineContext& context) {
    // The body keeps a reference to context, which must therefore outlive every job started later.
    // The job's returned result is discarded here.
    SetJobBody(kind, [kind, job, &context](CEncryptDecryptProgressThread& worker) {
        RunGuarded(kind, worker, context, [&] { job(worker, context); });
    });
}

}  // namespace

void InstallPipelines(PipelineContext& context) {
    InstallGuarded(
        JobKind::EncryptLocal,
        [](CEncryptDecryptProgressThread& worker, PipelineContext& context) {
            // The target alone decides between the two jobs. RunEncryptJob runs with its defaults:
            // no record is kept.
            if (IsSharePath(worker.request().TargetText()))
                return RunEncryptToShareJob(worker, context);
            return RunEncryptJob(worker, context);
        },
        context);
    InstallGuarded(JobKind::DecryptTask, RunDecryptTask, context);
    InstallGuarded(JobKind::UploadOnly, RunUploadOnlyJob, context);
    InstallGuarded(JobKind::EncryptUpload, RunEncryptUploadJob, context);
    InstallGuarded(JobKind::DownloadDecrypt, RunDownloadDecryptJob, context);
}

void ShowPipelineMessage(const std::string& text) {
    platform::ShowMessageBox(text, platform::MB_TOPMOST);
}

}  // namespace engine
