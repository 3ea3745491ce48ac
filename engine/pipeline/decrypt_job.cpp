/*
 * Decrypts one queued task into its target folder and unpacks a ".ZIP" result beside it. A source
 * on a share is first copied into a private folder, and that copy is decrypted. The middleware
 * writes to a temporary name, which is then moved to a free name. DecryptJob::Run drives the steps
 * and Unpack handles the archive; both report the task's end through ending_. The worker's cancel
 * flag is checked between entries and inside each extraction.
 */
#include "engine/pipeline/decrypt_job.h"

#include <unistd.h>

#include <memory>
#include <vector>

#include "engine/engine_sync.h"
#include "engine/fs_utils.h"
#include "engine/messages.h"
#include "engine/pipeline/job_result.h"
#include "engine/pipeline/output_names.h"
#include "engine/pipeline/phase_report.h"
#include "engine/pipeline/pipeline_context.h"
#include "engine/pipeline/pipeline_messages.h"
#include "engine/pipeline/private_job_folder.h"
#include "engine/pipeline/report_task_done.h"
#include "engine/pipeline/share_jobs.h"
#include "engine/thread_registry.h"
#include "engine/worker_thread.h"
#include "platform/paths.h"
#include "platform/router.h"
#include "zip/zip_archive.h"

namespace engine {
namespace {

// Shown when opening the archive or checking its space fails with an error that UnpackRefusedText
// does not name.
constexpr const char* kCannotOpenArchive = "不能创建压缩文件,文件可能正在使用中";
constexpr const char* kNotFromShareText = "无法从共享目录读取文件：";
constexpr const char* kUnpackFailed = "解压文件出现了困难，请使用相应的压缩软件解压";

// The message for an archive refused or stopped to protect the disk (it names where the
// decrypted archive stays), or "" for any other failure.
std::string UnpackRefusedText(const std::exception& error, const std::string& archivePath) {
    // Only the archive library's own exceptions carry a code; any other exception falls back to a
    // generic message.
    const auto* zipError = dynamic_cast<const zip::CZipException*>(&error);
    if (zipError == nullptr)
        return {};
    // Each refusal message ends by naming the decrypted archive, which these paths leave on disk.
    const std::string kept = "。解密得到的压缩文件保留在 " + archivePath;
    switch (zipError->code()) {
        case zip::CZipException::overlappingEntries:
            return "压缩文件中的条目相互重叠，可能是恶意构造的文件，已拒绝解压" + kept;
        case zip::CZipException::notEnoughSpace:
            return "磁盘空间不足，无法解压该压缩文件" + kept;
        case zip::CZipException::sizeExceeded:
            return "压缩文件中的条目超过了其声明的大小，可能是恶意构造的文件，已停止解压并删除已解"
                   "压的内容" +
                   kept;
        default:
            return {};
    }
}

// Extraction callback: data is the worker's cancel flag, and 1 means go on, 0 means stop.
int ContinueUnlessCancelled(std::uint64_t, std::uint64_t, void* data) {
    return static_cast<const std::atomic<std::uint8_t>*>(data)->load() == 0 ? 1 : 0;
}

class DecryptJob {
  public:
    DecryptJob(CEncryptDecryptProgressThread& worker, PipelineContext& context)
        : worker_(worker),
          context_(context),
          task_(worker.task()),
          ending_(context.registry, context.sync, task_) {}

    int Run();

  private:
    // Stopped means Unpack has already reported the task's end and shown any message.
    enum class Unpacked { Done, Stopped };
    Unpacked Unpack(const std::string& archivePath);
    // A cancelled middleware call shows no error dialog.
    void ShowFailure(std::int32_t code) {
        if (code != kCodeCancelled)
            context_.middleware.ShowError(code);
    }

    CEncryptDecryptProgressThread& worker_;
    PipelineContext& context_;
    const CryptTask& task_;
    // Gets the middleware handle once the task exists, so that the reported end carries it.
    TaskEnding ending_;
};

int DecryptJob::Run() {
    // Copied because a share source is replaced by the path of its private copy.
    std::string source = task_.SourceFile;
    const std::string& targetDir = task_.TargetDir;
    if (!bDirHasRight(targetDir)) {
        ShowPipelineMessage(kNoWriteRightText);
        return kJobFailed;
    }
    // A file on a share is decrypted from a copy in a private folder, which goes when the task
    // ends; the plaintext is written only into the target folder.
    std::unique_ptr<PrivateJobFolder> fetched;
    if (IsSharePath(source)) {
        fetched = std::make_unique<PrivateJobFolder>();
        std::string copy;
        // A private folder with an empty path counts as an I/O failure, without trying the copy.
        const platform::vfs::VfsStatus status =
            fetched->path().empty() ? platform::vfs::VfsStatus::Fail(platform::vfs::VfsError::kIo)
                                    : FetchShareFile(worker_, source, fetched->path(), copy);
        if (!status.ok()) {
            // A cancelled fetch ends quietly; other failures name the share file and the reason.
            if (!worker_.Cancelled() && status.code != platform::vfs::VfsError::kCancelled)
                ShowPipelineMessage(kNotFromShareText + ShareDisplayName(source) + "（" +
                                    ShareFailureText(status) + "）");
            return kJobFailed;
        }
        source = copy;
    }
    std::string sourceName = FileNamePart(source);
    // Drops the last four characters, the envelope extension: "report.pdf.P7M" becomes
    // "report.pdf". A name shorter than four characters becomes empty.
    sourceName.resize(sourceName.size() >= 4 ? sourceName.size() - 4 : 0);
    const std::string plainFirst = platform::JoinPath(targetDir, sourceName);

    const std::string plain = FreeName(plainFirst);
    if (plain.size() >= kMaxPathBytes) {
        ShowPipelineMessage(kPathTooLongText);
        return kJobPathTooLong;
    }

    Middleware& middleware = context_.middleware;
    TaskHandle handle = 0;
    // The middleware may hand out a handle even when creation fails, so a nonzero handle is
    // aborted.
    std::int32_t rc = middleware.CreateDecryptTask(source, &handle);
    if (rc < 0) {
        ShowFailure(rc);
        if (handle != 0)
            middleware.AbortTask(handle);
        return kJobFailed;
    }
    // The handle is stored on the worker, in the registry under the TaskId, and in ending_.
    worker_.SetTaskHandle(handle);
    context_.registry.SetTaskHandle(task_.TaskId, handle);
    ending_.SetHandle(handle);

    // The middleware writes under a name suffixed with the worker's thread id; only a finished
    // output is moved to a free name.
    const std::string temporary = plain + worker_.threadIdText();
    ReportPhase(worker_.DialogWindow(), JobPhase::Decrypting, source, FileBytes(source));
    rc = middleware.ExecuteTaskToFileAndReport(handle, temporary);
    std::string result;
    if (rc >= 0) {
        result = MoveToFreeName(temporary, plainFirst);
        // A move that yields no name is treated as a failed write.
        if (result.empty())
            rc = kCodeWriteOutput;
    }
    if (rc < 0) {
        // The partial temporary output is removed before the error is shown.
        unlink(temporary.c_str());
        ShowFailure(rc);
        return kJobFailed;
    }

    // Stopped already reported the end inside Unpack, so Run returns here without a second Report.
    if (EndsWithNoCase(result, ".ZIP") && Unpack(result) == Unpacked::Stopped)
        return kJobFailed;

    ending_.Report();
    context_.registry.ReleaseKeyLock(task_.TaskId, context_.sync.keyLock);
    // Only the left pane reloads, where the plain file appeared.
    platform::PostMessage(context_.sync.mainWindow.load(), kWmRefreshPanes, kLeftReloaded,
                          kRightKept);
    return kJobDone;
}

DecryptJob::Unpacked DecryptJob::Unpack(const std::string& archivePath) {
    std::string name = FileNamePart(archivePath);
    // Keeps the name up to its first dot: "docs.tar.ZIP" gives "docs".
    name = name.substr(0, name.find('.'));
    // An empty result means no folder could be created next to the archive.
    const std::string folder = CreateFreeFolder(platform::JoinPath(FolderPart(archivePath), name));
    if (folder.empty()) {
        ending_.Report();
        ShowPipelineMessage(kUnpackFailed);
        return Unpacked::Stopped;
    }

    zip::CZipArchive archive;
    archive.MergeTopFolder(name);  // docs.ZIP holding docs/... unpacks into docs, not docs/docs
    try {
        archive.OpenArchive(archivePath, zip::CZipArchive::zipOpenReadOnly);
        archive.CheckFreeSpace(folder);
    } catch (const std::exception& e) {
        // The folder was created just above and is still empty, so rmdir removes it.
        rmdir(folder.c_str());
        ending_.Report();
        const std::string refused = UnpackRefusedText(e, archivePath);
        ShowPipelineMessage(refused.empty() ? kCannotOpenArchive : refused);
        return Unpacked::Stopped;
    }
    auto* cancel = const_cast<std::atomic<std::uint8_t>*>(&worker_.cancelFlag());
    const std::size_t count = archive.GetEntryCount();
    // Directories and entries whose header cannot be read count as zero bytes.
    std::vector<std::uint64_t> entryBytes(count, 0);
    std::uint64_t totalBytes = 0;
    for (std::size_t i = 0; i < count; ++i) {
        zip::CZipFileHeader header;
        if (archive.GetEntryInfo(header, i) && !header.IsDirectory())
            entryBytes[i] = header.m_uUncomprSize;
        totalBytes += entryBytes[i];
    }
    ReportPhase(worker_.DialogWindow(), JobPhase::Unpacking, archivePath, totalBytes);
    std::uint64_t doneBytes = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Posted before each entry; for four entries the dialog gets 25, 50, 75, then 10 for the
        // last.
        platform::PostMessage(worker_.DialogWindow(), kWmCryptProgress, kProgressPacking,
                              PackingPercent(i + 1, count));
        bool extracted = false;
        std::string refused;
        try {
            extracted = archive.ExtractEntry(i, folder, true, {}, ContinueUnlessCancelled, cancel);
        } catch (const std::exception& e) {
            // An exception that is not a protective refusal leaves refused empty, and extracted
            // stays false.
            refused = UnpackRefusedText(e, archivePath);
        }
        // A protective stop removes everything unpacked but keeps the decrypted archive.
        if (!refused.empty()) {
            archive.CloseArchive();
            DeleteDirectoryTree(folder);  // the archive itself stays for the user
            ending_.Report();
            ShowPipelineMessage(refused);
            return Unpacked::Stopped;
        }
        // A cancel removes both the archive and the partly unpacked folder.
        if (worker_.Cancelled()) {
            archive.CloseArchive();
            unlink(archivePath.c_str());
            DeleteDirectoryTree(folder);
            ending_.Report();
            return Unpacked::Stopped;
        }
        // A plain failure keeps the archive and the folder, and offers the archive to the default
        // application when one is set.
        if (!extracted) {
            archive.CloseArchive();
            ShowPipelineMessage(kUnpackFailed);
            ending_.Report();
            if (context_.openWithDefaultApp)
                context_.openWithDefaultApp(archivePath);
            return Unpacked::Stopped;
        }
        doneBytes += entryBytes[i];
        ReportPhaseBytes(worker_.DialogWindow(), doneBytes);
    }
    archive.CloseArchive();
    // After a full extraction only the unpacked folder remains.
    unlink(archivePath.c_str());
    return Unpacked::Done;
}

}  // namespace

// Each call builds a fresh DecryptJob for the worker's current task.
int RunDecryptTask(CEncryptDecryptProgressThread& worker, PipelineContext& context) {
    return DecryptJob(worker, context).Run();
}

}  // namespace engine
