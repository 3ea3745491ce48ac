// The two upload jobs: plain upload of a selection, and encryption into a private staging folder
// followed by the upload of the encrypted files.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine_sync.h"
#include "engine/fs_utils.h"
#include "engine/messages.h"
#include "engine/pipeline/encrypt_job.h"
#include "engine/pipeline/ftp_job.h"
#include "engine/pipeline/job_result.h"
#include "engine/pipeline/output_names.h"
#include "engine/pipeline/pipeline_context.h"
#include "engine/pipeline/pipeline_messages.h"
#include "engine/pipeline/source_deletion.h"
#include "engine/worker_thread.h"
#include "ftp/ftp_object.h"
#include "ftp/ftp_state.h"
#include "platform/paths.h"
#include "platform/router.h"
#include "store/config_store.h"

namespace engine {
namespace {

// A private folder (mode 0700) below the scratch folder "temp" that holds the encrypted files
// of one job until they are uploaded. It goes with everything in it when the job ends, however
// it ends, so no staged file outlives its upload.
class StagingFolder {
  public:
    StagingFolder() {
        std::string pattern = platform::JobFolderPattern("temp", "upload");
        if (pattern.empty())
            return;
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
            name_ = FileNamePart(pattern);
        }
    }
    ~StagingFolder() {
        if (!path_.empty())
            DeleteDirectoryTree(path_);
    }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    const std::string& path() const { return path_; }
    // The folder's name inside "temp".
    const std::string& name() const { return name_; }

  private:
    std::string path_;
    std::string name_;
};

// Regular files directly in the folder, by name.
std::vector<std::string> FilesIn(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        if (it->is_regular_file(ignored) && !it->is_symlink(ignored))
            names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::uint64_t SizeKb(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) / 1024 : 0;
}

class EncryptUploadJob {
  public:
    EncryptUploadJob(CEncryptDecryptProgressThread& worker, PipelineContext& context,
                     std::shared_ptr<FtpJob> job)
        : worker_(worker), context_(context), job_(std::move(job)) {}

    int Run();

  private:
    JobResult Close(JobResult result) {
        ftp::GlobalFtpState().FtpIdle = true;
        platform::PostMessage(worker_.DialogWindow(), kWmClose);
        return result;
    }
    // Where the encryption writes: the staging folder, or for a packed job the file in it.
    bool RetargetInto(const std::string& staging);

    CEncryptDecryptProgressThread& worker_;
    PipelineContext& context_;
    std::shared_ptr<FtpJob> job_;
};

bool EncryptUploadJob::RetargetInto(const std::string& staging) {
    CryptRequest& request = worker_.request();
    if (request.Pack != 1)
        return request.SetTarget(staging);
    std::string name = FileNamePart(request.TargetText());
    if (name.empty() && request.ItemCount() > 0)
        name = FileNamePart(request.ItemText(request.ItemCount() - 1)) + ".zip.P7M";
    const std::string target = platform::JoinPath(staging, name);
    return target.size() < kMaxPathBytes && request.SetTarget(target);
}

int EncryptUploadJob::Run() {
    if (!SessionReady(job_.get()) || job_->items.empty())
        return Close(kJobFailed);
    StagingFolder staging;
    if (staging.path().empty()) {
        ShowPipelineMessage(kNoWriteRightText);
        return Close(kJobFailed);
    }
    if (!RetargetInto(staging.path())) {
        ShowPipelineMessage(kPathTooLongText);
        return Close(kJobFailed);
    }
    // The selected items may only go once their encrypted copies are safely on the server:
    // the encryption itself never deletes them here.
    CryptRequest& request = worker_.request();
    const bool deleteSources = [&] {
        store::ConfigStore config;
        config.LoadConfig();
        return config.DeleteFileAfterEncrypt == 0 && request.Origin == 1;
    }();
    const std::int32_t origin = request.Origin;
    request.Origin = 0;
    worker_.SetState(kStateEncryptUploadEncrypt);
    SourceRecord encryptedSources;
    const int encrypted = RunEncryptJob(worker_, context_, &encryptedSources);
    request.Origin = origin;

    ftp::FtpState& state = ftp::GlobalFtpState();
    if (worker_.Cancelled()) {
        context_.sync.batchDone.Set();
        state.TransferCancel = false;
        state.FtpIdle = true;
        return kJobCancelled;
    }
    if (encrypted != kJobDone)
        return Close(kJobFailed);
    const std::vector<std::string> staged = FilesIn(staging.path());
    if (staged.empty())
        return Close(kJobFailed);  // the encryption failed and has said why

    for (const std::string& name : staged) {
        auto item = std::make_shared<ftp::FtpTransferItem>(*job_->items.front());
        item->direction = ftp::TransferDirection::Upload;
        item->isDirectory = false;
        item->localDirectory = staging.path();
        item->localName = name;
        item->remoteName = name;
        item->resumeOffset = 0;
        item->expectedSizeKb = SizeKb(platform::JoinPath(staging.path(), name));
        item->state = ftp::ItemState::Pending;
        job_->uploads.push_back(std::move(item));
    }
    worker_.SetStagedUploadName(staging.name() + "/" + staged.front());
    worker_.SetState(kStateEncryptUploadUpload);
    const bool uploaded = RunBatchAndWait(worker_, context_, *job_->session, job_->uploads);
    job_->batchSucceeded = uploaded;
    if (worker_.Cancelled())
        return kJobCancelled;
    if (!uploaded)
        return Close(kJobFailed);
    if (deleteSources) {
        DeleteSourcesAndReport(encryptedSources);
        platform::PostMessage(context_.sync.mainWindow.load(), kWmRefreshPanes, kLeftReloaded,
                              kRightReloaded);
    }
    return kJobDone;
}

}  // namespace

int RunUploadOnlyJob(CEncryptDecryptProgressThread& worker, PipelineContext& context) {
    std::shared_ptr<FtpJob> job = TakeFtpJob(worker);
    auto finish = [&](JobResult result) {
        if (job)
            job->result = result;
        return result;
    };
    if (!SessionReady(job.get())) {
        platform::PostMessage(worker.DialogWindow(), kWmClose);
        return finish(kJobFailed);
    }
    for (const auto& item : job->items) {
        item->direction = ftp::TransferDirection::Upload;
        item->state = ftp::ItemState::Pending;
    }
    const bool uploaded = RunBatchAndWait(worker, context, *job->session, job->items);
    job->batchSucceeded = uploaded;
    if (worker.Cancelled())
        return finish(kJobCancelled);
    if (!uploaded) {
        // A batch that never ran sends no end message: close the dialog here.
        platform::PostMessage(worker.DialogWindow(), kWmClose);
        return finish(kJobFailed);
    }
    platform::PostMessage(context.sync.mainWindow.load(), kWmRefreshPanes, kLeftKept,
                          kRightReloaded);
    return finish(kJobDone);
}

int RunEncryptUploadJob(CEncryptDecryptProgressThread& worker, PipelineContext& context) {
    std::shared_ptr<FtpJob> job = TakeFtpJob(worker);
    const int result = EncryptUploadJob(worker, context, job).Run();
    if (job)
        job->result = result;
    return result;
}

}  // namespace engine
