#include "engine/pipeline/encrypt_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "engine/engine_sync.h"
#include "engine/fs_utils.h"
#include "engine/messages.h"
#include "engine/pipeline/folder_listing.h"
#include "engine/pipeline/job_result.h"
#include "engine/pipeline/middleware.h"
#include "engine/pipeline/output_names.h"
#include "engine/pipeline/phase_report.h"
#include "engine/pipeline/pipeline_context.h"
#include "engine/pipeline/pipeline_messages.h"
#include "engine/pipeline/private_job_folder.h"
#include "engine/pipeline/source_deletion.h"
#include "engine/worker_thread.h"
#include "platform/paths.h"
#include "platform/router.h"
#include "store/config_store.h"
#include "zip/zip_archive.h"

namespace engine {
namespace {

constexpr const char* kTooLarge =
    "文件或目录过大，如果是打包加密，请保证所有目录和文件大小不要超过2GB,"
    "如果是逐一加密请保证单个目录或文件不要超过2GB";
constexpr const char* kCannotCreateArchive = "不能创建压缩文件,文件可能正在使用中";
constexpr const char* kPackFailed = "压缩失败,请检查是否正在使用或者没有权限";
constexpr const char* kNotOnDisk = "加密文件未能可靠地写入磁盘，源文件已保留：";

// Results of one step of a procedure.
constexpr int kStepOk = 0;
constexpr int kStepFailed = -1;
constexpr int kStepRefused = kJobRefused;
constexpr int kStepCancelled = 1;  // the item failed because the user cancelled: go on to stop

// What the archive's piece callback needs: the cancel flag, and where the bytes of the file being
// packed are reported (on top of the bytes of the files before it).
struct PackingProgress {
    const std::atomic<std::uint8_t>* cancel = nullptr;
    platform::WindowId dialog = 0;
    std::uint64_t before = 0;
    std::uint64_t reported = 0;
};

// A report at most every this many bytes keeps the dialog's queue short.
constexpr std::uint64_t kPackingReportStep = 1 << 20;

int ReportPackedPiece(std::uint64_t, std::uint64_t done, void* data) {
    auto* progress = static_cast<PackingProgress*>(data);
    if (progress->cancel->load() != 0)
        return 0;
    const std::uint64_t now = progress->before + done;
    if (now >= progress->reported + kPackingReportStep) {
        progress->reported = now;
        ReportPhaseBytes(progress->dialog, now);
    }
    return 1;
}

// Pipe buffer for an envelope that is streamed while it is made.
constexpr int kStreamPipeBytes = 1 << 20;

// The part of an item's path that entry names drop: from after the first "/" up to and
// including the last one, so that names start with the item's own name.
std::string RootOf(const std::string& item) {
    auto last = item.find_last_of('/');
    if (last == std::string::npos || last == 0)
        return {};
    return item.substr(1, last);
}

class EncryptJob {
  public:
    EncryptJob(CEncryptDecryptProgressThread& worker, PipelineContext& context,
               SourceRecord* encrypted, OutputDelivery deliver, StreamingDelivery* streaming)
        : worker_(worker),
          encrypted_(encrypted),
          deliver_(std::move(deliver)),
          streaming_(streaming),
          context_(context),
          request_(worker.request()),
          threadId_(worker.threadIdText()) {}

    int Run();

  private:
    int OneByOne();
    int Packed();
    // Packs `entries` into the archive at `path`; the dialog shows `shownName` (and
    // `shownCount` items) meanwhile.
    int BuildArchive(const std::string& path, const std::vector<ListedEntry>& entries,
                     const std::string& root, const std::string& shownName, int shownCount);
    // Encrypts one source; `written` receives the output's final name.
    int EncryptSource(const std::string& source, const std::string& outputFirst,
                      std::string& written);
    int FailTask(std::int32_t code, TaskHandle handle);
    // Encrypts into a pipe read by streaming_; false when streaming could not start, and the
    // task is still to be executed. Otherwise `step` is the item's result.
    bool StreamSource(const std::string& source, const std::string& outputFirst, TaskHandle handle,
                      std::string& written, int& step);
    // Hands a finished output to the deliverer, if any; `output` becomes where it went.
    bool Deliver(std::string& output) {
        if (!deliver_ || lastStreamed_)
            return true;
        std::string delivered;
        if (!deliver_(output, delivered))
            return false;
        output = std::move(delivered);
        return true;
    }
    void DeleteSelectedItems();
    bool Cancelled() const { return worker_.Cancelled(); }
    void PostToDialog(JobMessage msg, std::uintptr_t wParam = 0, std::intptr_t lParam = 0) {
        platform::PostMessage(worker_.DialogWindow(), msg, wParam, lParam);
    }
    void PostToMainWindow(LeftPaneRefresh left, RightPaneRefresh right) {
        platform::PostMessage(context_.sync.mainWindow.load(), kWmRefreshPanes, left, right);
    }
    std::vector<std::string> Items() const { return request_.Items(); }

    CEncryptDecryptProgressThread& worker_;
    SourceRecord* encrypted_;       // the caller's copy of record_, when it wants one
    OutputDelivery deliver_;        // where finished outputs go, when not left in the target folder
    StreamingDelivery* streaming_;  // where outputs go while they are made, when it can
    bool lastStreamed_ = false;     // the last output went to streaming_
    SourceRecord record_;           // what went into the outputs, and the outputs
    std::vector<std::string> outputs_;
    PipelineContext& context_;
    const CryptRequest& request_;
    const std::string threadId_;
    bool deleteSources_ = false;
};

int EncryptJob::Run() {
    store::ConfigStore config;
    config.LoadConfig();
    // Delivered outputs are not synced here: their sources stay whatever the setting says.
    deleteSources_ = config.DeleteFileAfterEncrypt == 0 && request_.Origin == 1 && !deliver_;

    const std::string target = request_.TargetText();
    const std::string targetDir = request_.Pack == 1 ? FolderPart(target) : target;
    record_.SetTargetFolder(targetDir);
    int result = 0;
    if (!bDirHasRight(targetDir)) {
        ShowPipelineMessage(kNoWriteRightText);
    } else {
        switch (CheckSizes(Items(), request_.Pack == 1, worker_.cancelFlag())) {
            case SizeCheck::TooLarge:
                ShowPipelineMessage(kTooLarge);
                result = kJobRefused;
                break;
            case SizeCheck::Cancelled:
                break;
            case SizeCheck::Fits:
                if ((request_.Pack == 1 ? Packed() : OneByOne()) == kStepOk && encrypted_)
                    *encrypted_ = record_;
                break;
        }
    }
    PostToDialog(kWmCryptDone, kDoneJob, kEndOfJob);
    if (deleteSources_)
        PostToMainWindow(kLeftReloaded, kRightReloaded);
    PostToMainWindow(kLeftKept, kRightReloaded);
    return result;
}

int EncryptJob::OneByOne() {
    for (const std::string& item : Items()) {
        if (Cancelled())
            return kStepFailed;
        PrivateJobFolder jobFolder;  // holds this item's archive, removed after the item
        EncryptedSource encrypted = SourceRecord::Snapshot(item);
        std::string source = item;
        if (platform::IsFolder(item)) {
            if (jobFolder.path().empty()) {
                ShowPipelineMessage(kCannotCreateArchive);
                return kStepFailed;
            }
            const std::string archiveName = FileNamePart(item) + ".ZIP";
            const std::string temporary =
                platform::JoinPath(jobFolder.path(), archiveName + threadId_);
            encrypted.entries = ListFolder(item);
            int built = BuildArchive(temporary, encrypted.entries, RootOf(item), item, 1);
            if (built != kStepOk)
                return built;
            source = MoveToFreeName(temporary, platform::JoinPath(jobFolder.path(), archiveName));
            if (source.empty()) {
                ShowPipelineMessage(kPackFailed);
                return kStepFailed;
            }
        }
        std::string output;
        int step = EncryptSource(
            source, platform::JoinPath(request_.TargetText(), FileNamePart(source) + ".P7M"),
            output);
        if (step != kStepOk && step != kStepCancelled)
            return step;
        if (step == kStepOk && !Deliver(output))
            return kStepFailed;
        if (step == kStepOk) {
            record_.Add(std::move(encrypted));
            record_.AddOutput(output);
            outputs_.push_back(output);
        }
    }
    if (Cancelled())
        return kStepFailed;
    if (deleteSources_)
        DeleteSelectedItems();
    return kStepOk;
}

int EncryptJob::Packed() {
    const std::vector<std::string> items = Items();
    if (items.empty())
        return kStepOk;
    PrivateJobFolder jobFolder;
    if (jobFolder.path().empty()) {
        ShowPipelineMessage(kCannotCreateArchive);
        return kStepFailed;
    }
    // Named after the first item, with the collision prefix when that name is taken beside it.
    const std::string archiveName = FileNamePart(FreeName(items.front() + ".ZIP"));
    const std::string temporary = platform::JoinPath(jobFolder.path(), archiveName + threadId_);

    std::vector<ListedEntry> entries;
    std::vector<EncryptedSource> sources;
    for (const std::string& item : items) {
        if (Cancelled())
            return kStepFailed;
        EncryptedSource encrypted = SourceRecord::Snapshot(item);
        struct stat st {};
        if (stat(item.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            encrypted.entries = ListFolder(item);
            entries.insert(entries.end(), encrypted.entries.begin(), encrypted.entries.end());
        } else {
            entries.push_back(
                ListedEntry{item, false, static_cast<std::uint64_t>(st.st_size), IdentityOf(st)});
        }
        sources.push_back(std::move(encrypted));
    }
    int built = BuildArchive(temporary, entries, RootOf(items.front()), items.front(),
                             static_cast<int>(items.size()));
    if (built != kStepOk)
        return built;
    const std::string archive =
        MoveToFreeName(temporary, platform::JoinPath(jobFolder.path(), archiveName));
    if (archive.empty()) {
        ShowPipelineMessage(kPackFailed);
        return kStepFailed;
    }
    std::string output;
    int step = EncryptSource(archive, request_.TargetText(), output);
    if (step != kStepOk)
        return step == kStepCancelled ? kStepFailed : step;
    if (!Deliver(output))
        return kStepFailed;
    for (EncryptedSource& source : sources)
        record_.Add(std::move(source));
    record_.AddOutput(output);
    outputs_.push_back(output);
    if (deleteSources_)
        DeleteSelectedItems();
    return kStepOk;
}

int EncryptJob::BuildArchive(const std::string& path, const std::vector<ListedEntry>& entries,
                             const std::string& root, const std::string& shownName,
                             int shownCount) {
    zip::CZipArchive archive;
    try {
        archive.OpenArchive(path, zip::CZipArchive::zipCreate);
    } catch (const std::exception&) {
        ShowPipelineMessage(kCannotCreateArchive);
        return kStepFailed;
    }
    std::vector<std::string> files;
    for (const auto& entry : entries) {
        if (!entry.isFolder)
            files.push_back(entry.path);
    }
    archive.PrepareEntries(files);
    std::uint64_t totalBytes = 0;
    for (const auto& entry : entries)
        totalBytes += entry.isFolder ? 0 : entry.size;
    ReportPhase(worker_.DialogWindow(), JobPhase::Packing, shownName, totalBytes, shownCount);
    PackingProgress pieces{&worker_.cancelFlag(), worker_.DialogWindow()};
    const std::size_t count = entries.size();
    for (std::size_t k = 0; k < count; ++k) {
        PostToDialog(kWmCryptProgress, kProgressPacking, PackingPercent(k + 1, count));
        bool added = false;
        try {
            added = archive.AddEntryFromFile(entries[k].path, root, -1, true, ReportPackedPiece,
                                             &pieces);
        } catch (const std::exception&) {
            archive.CloseArchive(true);
            unlink(path.c_str());
            ShowPipelineMessage(kPackFailed);
            return kStepFailed;
        }
        if (!added) {
            PostToDialog(kWmClose);
            archive.CloseArchive(true);
            if (!Cancelled()) {
                ShowPipelineMessage(" 文件 " + entries[k].path + " 正在使用中，请先关闭！");
            }
            unlink(path.c_str());
            return kStepRefused;
        }
        if (!entries[k].isFolder) {
            pieces.before += entries[k].size;
            pieces.reported = pieces.before;
            ReportPhaseBytes(pieces.dialog, pieces.before);
        }
    }
    try {
        archive.CloseArchive();
    } catch (const std::exception&) {
        unlink(path.c_str());
        ShowPipelineMessage(kPackFailed);
        return kStepFailed;
    }
    return kStepOk;
}

int EncryptJob::FailTask(std::int32_t code, TaskHandle handle) {
    if (!Cancelled() && code != kCodeCancelled)
        context_.middleware.ShowError(code);
    if (handle != 0)
        context_.middleware.ReleaseTask(handle);
    worker_.SetTaskHandle(0);
    PostToDialog(kWmCryptDone, kDoneJob, kEndByFailure);
    return kStepFailed;
}

int EncryptJob::EncryptSource(const std::string& source, const std::string& outputFirst,
                              std::string& written) {
    Middleware& middleware = context_.middleware;
    const std::string own = request_.OwnIdentityText();
    TaskHandle handle = 0;
    std::int32_t rc = middleware.CreateEncryptTask(own, source, &handle);
    if (rc < 0)
        return FailTask(rc, 0);
    worker_.SetTaskHandle(handle);
    rc = middleware.AddRecipient(handle, own);
    if (rc < 0)
        return FailTask(rc, handle);
    // Every chosen recipient must be able to open the result: a missing certificate refuses
    // the item instead of silently leaving that recipient out. Empty slots name nobody.
    for (const std::string& recipient : request_.RecipientList()) {
        rc = middleware.AddRecipient(handle, recipient);
        if (rc < 0)
            return FailTask(rc, handle);
    }
    const std::string output = FreeName(outputFirst);
    if (output.size() >= kMaxPathBytes) {
        ShowPipelineMessage(kPathTooLongText);
        middleware.ReleaseTask(handle);
        worker_.SetTaskHandle(0);
        PostToDialog(kWmCryptDone, kDoneJob, kEndByFailure);
        return kStepRefused;
    }
    ReportPhase(worker_.DialogWindow(), JobPhase::Encrypting, source, FileBytes(source));
    lastStreamed_ = false;
    if (streaming_) {
        int step = kStepFailed;
        if (StreamSource(source, outputFirst, handle, written, step)) {
            lastStreamed_ = true;
            return step;
        }
    }
    const std::string temporary = output + threadId_;
    rc = middleware.ExecuteTaskToFile(handle, temporary);
    worker_.SetTaskHandle(0);
    if (rc >= 0) {
        written = MoveToFreeName(temporary, output);
        if (!written.empty())
            return kStepOk;
        rc = kCodeWriteOutput;
    }
    unlink(temporary.c_str());
    if (Cancelled())
        return kStepCancelled;
    if (rc != kCodeCancelled)
        middleware.ShowError(rc);
    PostToDialog(kWmCryptDone, kDoneItemFailed, kEndByFailure);
    return kStepFailed;
}

bool EncryptJob::StreamSource(const std::string& source, const std::string& outputFirst,
                              TaskHandle handle, std::string& written, int& step) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return false;
    fcntl(ends[1], F_SETPIPE_SZ, kStreamPipeBytes);  // fewer wake-ups; the default works too
    struct stat st {};
    const std::uint64_t size =
        stat(source.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    Middleware& middleware = context_.middleware;
    if (!streaming_->Begin(FileNamePart(outputFirst), ends[0], size,
                           [&middleware, handle] { middleware.AbortTask(handle); })) {
        close(ends[1]);
        return false;
    }
    const std::int32_t rc = middleware.ExecuteTaskToDescriptor(handle, ends[1]);
    close(ends[1]);  // the reader sees the end
    if (rc == kCodeNoStreaming) {
        std::string ignored;
        streaming_->End(false, ignored);
        return false;
    }
    worker_.SetTaskHandle(0);
    const bool arrived = streaming_->End(rc >= 0, written);
    if (rc >= 0 && arrived) {
        step = kStepOk;
        return true;
    }
    if (Cancelled()) {
        step = kStepCancelled;
        return true;
    }
    // A delivery that failed first stopped the encryption ("cancelled") and has said why.
    if (rc < 0 && rc != kCodeCancelled)
        middleware.ShowError(rc);
    PostToDialog(kWmCryptDone, kDoneItemFailed, kEndByFailure);
    step = kStepFailed;
    return true;
}

void EncryptJob::DeleteSelectedItems() {
    // Only once the envelopes would survive a crash or a power loss may their sources go.
    for (const std::string& output : outputs_) {
        if (!SyncFileAndFolder(output)) {
            ShowPipelineMessage(kNotOnDisk + output);
            return;
        }
    }
    DeleteSourcesAndReport(record_);
}

}  // namespace

int RunEncryptJob(CEncryptDecryptProgressThread& worker, PipelineContext& context,
                  SourceRecord* encrypted) {
    return EncryptJob(worker, context, encrypted, {}, nullptr).Run();
}

int RunEncryptJob(CEncryptDecryptProgressThread& worker, PipelineContext& context,
                  SourceRecord* encrypted, OutputDelivery deliver, StreamingDelivery* streaming) {
    return EncryptJob(worker, context, encrypted, std::move(deliver), streaming).Run();
}

void DeleteSourcesAndReport(const SourceRecord& encrypted) {
    const std::string left = LeftInPlaceText(DeleteEncryptedSources(encrypted));
    if (!left.empty())
        ShowPipelineMessage(left);
}

}  // namespace engine
