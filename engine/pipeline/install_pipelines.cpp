#include "engine/pipeline/decrypt_job.h"
#include "engine/pipeline/encrypt_job.h"
#include "engine/pipeline/ftp_job.h"
#include "engine/pipeline/pipeline_context.h"
#include "engine/worker_thread.h"
#include "platform/message_box.h"

namespace engine {

void InstallPipelines(PipelineContext& context) {
    SetJobBody(JobKind::EncryptLocal, [&context](CEncryptDecryptProgressThread& worker) {
        RunEncryptJob(worker, context);
    });
    SetJobBody(JobKind::DecryptTask, [&context](CEncryptDecryptProgressThread& worker) {
        RunDecryptTask(worker, context);
    });
    SetJobBody(JobKind::UploadOnly, [&context](CEncryptDecryptProgressThread& worker) {
        RunUploadOnlyJob(worker, context);
    });
    SetJobBody(JobKind::EncryptUpload, [&context](CEncryptDecryptProgressThread& worker) {
        RunEncryptUploadJob(worker, context);
    });
    SetJobBody(JobKind::DownloadDecrypt, [&context](CEncryptDecryptProgressThread& worker) {
        RunDownloadDecryptJob(worker, context);
    });
}

void ShowPipelineMessage(const std::string& text) {
    platform::ShowMessageBox(text, platform::MB_TOPMOST);
}

}  // namespace engine
