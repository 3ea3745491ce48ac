/*
 * Runs FTP uploads and downloads from the command line by filling a crypt request and an FtpJob,
 * installing the engine pipelines, and driving a progress worker through a terminal dialog until
 * it stops. RunUpload either lists each path as a plain transfer item or hands the paths to the
 * request for encryption and adds a single item that carries only the account. RunDownload looks
 * up each requested name in one server listing before building its items. Both go through
 * RunWorker, which starts the worker, attaches the job, registers the worker and then resumes it,
 * pumping the connection on every turn. Afterwards the items marked Done are printed, and the
 * job's result and batch flag decide the return value, with ReportFailure giving the reason.
 */
#include "cli/cli_ftp_jobs.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "cli/cli_jobs.h"
#include "cli/terminal_dialog.h"
#include "engine/engine_sync.h"
#include "engine/pipeline/ftp_job.h"
#include "engine/pipeline/job_result.h"
#include "engine/pipeline/pipeline_context.h"
#include "engine/thread_registry.h"
#include "engine/worker_thread.h"
#include "ftp/ftp_state.h"
#include "platform/paths.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

// A middleware for jobs that never encrypt: every call fails.
class NoMiddleware : public engine::Middleware {
  public:
    // Used as the context's middleware when RunUpload gets a null pointer, which the header allows
    // with --plain; no pipeline step of a plain upload can make it succeed.
    std::int32_t CreateEncryptTask(const std::string&, const std::string&,
                                   engine::TaskHandle*) override {
        return -1;
    }
    std::int32_t AddRecipient(engine::TaskHandle, const std::string&) override { return -1; }
    std::int32_t ExecuteTaskToFile(engine::TaskHandle, const std::string&) override { return -1; }
    std::int32_t CreateDecryptTask(const std::string&, engine::TaskHandle*) override { return -1; }
    std::int32_t ExecuteTaskToFileAndReport(engine::TaskHandle, const std::string&) override {
        return -1;
    }
    std::int32_t AbortTask(engine::TaskHandle) override { return -1; }
    void ReleaseTask(engine::TaskHandle) override {}
    void ShowError(std::int32_t) override {}
};

// Only cancelFtp is filled: it sets the shared FTP state's idle and transfer-cancel flags, so a
// cancel reaches the transfer through that global state rather than through the job object.
engine::ProgressHooks FtpHooks() {
    engine::ProgressHooks hooks;
    hooks.cancelFtp = [] {
        ftp::FtpState& state = ftp::GlobalFtpState();
        state.FtpIdle = true;
        state.TransferCancel = true;
    };
    return hooks;
}

// Starts the worker with its dialog and the FTP job and pumps until the worker has ended. An
// interrupt (Ctrl-C) cancels the job as the dialog's cancel button does.
void RunWorker(const std::shared_ptr<engine::CEncryptDecryptProgressThread>& worker,
               engine::JobKind kind, engine::ProgressMode mode,
               const std::shared_ptr<engine::FtpJob>& job, FtpConnection& connection,
               const std::function<void()>& alsoPump = nullptr) {
    TerminalDialog dialog(mode, worker, FtpHooks());
    // If Start fails, nothing is attached or pumped, and the caller then reads the job's untouched
    // result and reports a failure.
    if (!worker->Start(kind))
        return;
    // Attaching the job and registering the worker under the dialog's id both happen between Start
    // and Resume, so both are in place before the worker is resumed.
    engine::AttachFtpJob(*worker, job);
    engine::CThreadMgrEx::Instance().RegisterWorker(worker, dialog.target->id());
    worker->Resume();
    bool cancelled = false;
    // The predicate runs on each pump turn: it services the connection and any extra pump, turns
    // the first interrupt into one controller cancel (the flag stops later turns from cancelling
    // again), and ends the loop once the worker is no longer running; the one-year limit works as
    // no timeout.
    dialog.target->PumpUntil(
        [&] {
            connection.Pump();
            if (alsoPump)
                alsoPump();
            if (InterruptRequested() && !cancelled) {
                cancelled = true;
                dialog.controller.Cancel();
            }
            return !worker->IsRunning();
        },
        std::chrono::hours(24 * 365));
    // One more pump of the dialog and the connection after the worker stops handles whatever was
    // posted during its last steps.
    dialog.target->Pump();
    connection.Pump();
}

// Every transfer item starts with the connection's account; callers fill in the names, folder and
// size.
std::shared_ptr<ftp::FtpTransferItem> ItemFor(const FtpConnection& connection) {
    auto item = std::make_shared<ftp::FtpTransferItem>();
    item->account = connection.target().account;
    return item;
}

// An interrupt takes precedence over the connection's failure text, so a Ctrl-C run prints
// "cancelled"; an empty reason prints no colon, e.g. "the upload failed".
void ReportFailure(const char* what, FtpConnection& connection) {
    if (InterruptRequested()) {
        std::fprintf(stderr, "orvo-cli: the %s was cancelled\n", what);
        return;
    }
    std::string reason = connection.LastFailure();
    std::fprintf(stderr, "orvo-cli: the %s failed%s%s\n", what, reason.empty() ? "" : ": ",
                 reason.c_str());
}

}  // namespace

bool RunUpload(const CliOptions& options, const std::string& ownIdentity,
               const std::vector<std::string>& recipients, engine::Middleware* middleware,
               FtpConnection& connection) {
    auto job = std::make_shared<engine::FtpJob>();
    job->session = &connection.session();
    auto worker = engine::CEncryptDecryptProgressThread::Create();
    engine::CryptRequest& request = worker->request();
    request.Kind = engine::kKindInternal;
    request.Pack = options.pack ? 1 : 0;
    request.Origin = 0;  // the command line never deletes what it sent
    // With --plain no identity is set and `fits` starts true; otherwise a false from
    // SetOwnIdentity marks the whole request as not fitting.
    bool fits = options.plain || request.SetOwnIdentity(ownIdentity);
    for (const auto& path : options.paths) {
        const std::string absolute = AbsolutePath(path);
        std::error_code error;
        // status() with an error_code does not throw; an unreadable path and a missing one both
        // end the upload before anything is sent.
        auto status = fs::status(absolute, error);
        if (error || !fs::exists(status)) {
            std::fprintf(stderr, "orvo-cli: %s: no such file or folder\n", path.c_str());
            return false;
        }
        if (options.plain) {
            auto item = ItemFor(connection);
            // A plain upload splits each path into folder and name, and the remote name is the
            // bare file name, e.g. "/home/a/x.txt" is sent as "x.txt".
            item->localDirectory = fs::path(absolute).parent_path().string();
            item->localName = fs::path(absolute).filename().string();
            item->remoteName = item->localName;
            item->isDirectory = fs::is_directory(status);
            if (!item->isDirectory)
                item->expectedSizeKb = fs::file_size(absolute, error) / 1024;
            job->items.push_back(std::move(item));
        } else {
            // Once `fits` is false, the && stops AddItem from being called, so no further items
            // are added after the first refusal.
            fits = fits && request.AddItem(absolute);
        }
    }
    for (const auto& recipient : recipients)
        fits = fits && request.AddRecipient(recipient);
    if (options.pack && fits) {
        // The packed envelope is named after the last item added, e.g. a last item
        // "/home/a/report.pdf" gives "report.pdf.zip.P7M".
        fits = request.SetTarget(
            fs::path(request.ItemText(request.ItemCount() - 1)).filename().string() + ".zip.P7M");
    }
    if (!fits) {
        std::fprintf(stderr,
                     "orvo-cli: too many items or recipients, or a path of %d bytes or "
                     "more: nothing was sent\n",
                     PATH_MAX);
        return false;
    }
    // An encrypted upload gets a single item with just the account; the names of the uploaded
    // envelopes are read from job->uploads afterwards.
    if (!options.plain)
        job->items.push_back(ItemFor(connection));

    NoMiddleware none;
    // The context holds a reference, so a null middleware is replaced by `none`, whose every call
    // fails.
    engine::PipelineContext context{middleware != nullptr ? *middleware : none,
                                    engine::CThreadMgrEx::Instance(),
                                    engine::Sync(),
                                    nullptr,
                                    {}};
    engine::InstallPipelines(context);
    if (options.plain) {
        RunWorker(worker, engine::JobKind::UploadOnly, engine::ProgressMode::UploadOnly, job,
                  connection);
    } else {
        RunWorker(worker, engine::JobKind::EncryptUpload, engine::ProgressMode::EncryptUpload, job,
                  connection);
    }
    // A plain upload reports its own items, an encrypted one the uploads recorded by the job; only
    // items in state Done are printed.
    const auto& sent = options.plain ? job->items : job->uploads;
    for (const auto& item : sent) {
        if (item->state == ftp::ItemState::Done)
            std::printf("%s\n", item->remoteName.c_str());
    }
    std::fflush(stdout);
    // Both the overall result and batchSucceeded must hold; names already printed stay on stdout
    // even when the call returns false.
    if (job->result != engine::kJobDone || !job->batchSucceeded) {
        ReportFailure("upload", connection);
        return false;
    }
    return true;
}

bool RunDownload(const CliOptions& options, engine::Middleware& middleware,
                 FtpConnection& connection) {
    const std::string out = AbsolutePath(options.out);
    if (!fs::is_directory(out)) {
        std::fprintf(stderr, "orvo-cli: %s: no such folder\n", options.out.c_str());
        return false;
    }
    std::string error;
    // One listing of the connection's folder is fetched up front; each requested name is matched
    // against it exactly.
    auto listing = connection.List(error);
    if (!listing) {
        std::fprintf(stderr, "orvo-cli: %s\n", error.c_str());
        return false;
    }
    auto job = std::make_shared<engine::FtpJob>();
    job->session = &connection.session();
    for (const auto& name : options.paths) {
        const ftp::RemoteEntry* found = nullptr;
        // The scan does not stop at a match, so with duplicate names in the listing the last entry
        // wins.
        for (const auto& entry : listing->Entries()) {
            if (entry.name == name)
                found = &entry;
        }
        // "." and ".." are refused even if the listing contains them, so they never become
        // download items.
        if (found == nullptr || name == "." || name == "..") {
            std::fprintf(stderr, "orvo-cli: %s: no such file in %s%s\n", name.c_str(),
                         connection.target().display.c_str(), connection.target().folder.c_str());
            return false;
        }
        auto item = ItemFor(connection);
        item->remoteName = name;
        item->localName = name;
        item->localDirectory = out;
        item->isDirectory = found->isDirectory;
        // The listing's size text is parsed as decimal bytes and floored to KiB; text that does
        // not start with digits gives 0.
        item->expectedSizeKb = std::strtoull(found->sizeText.c_str(), nullptr, 10) / 1024;
        job->items.push_back(std::move(item));
    }

    auto worker = engine::CEncryptDecryptProgressThread::Create();
    engine::CryptRequest& request = worker->request();
    request.Kind = engine::kKindDecrypt;
    // For decryption the request's target is the output folder itself.
    if (!request.SetTarget(out)) {
        std::fprintf(stderr, "orvo-cli: %s: the path is too long\n", options.out.c_str());
        return false;
    }
    engine::PipelineContext context{
        middleware, engine::CThreadMgrEx::Instance(), engine::Sync(), nullptr, {}};
    engine::InstallPipelines(context);
    // The decryption queue asks this window for its group's dialog.
    DecryptGroupWindow window;
    // The decrypt window is pumped on each turn next to the connection, since the queue may ask it
    // for a dialog while downloads are still running.
    RunWorker(worker, engine::JobKind::DownloadDecrypt, engine::ProgressMode::DownloadDecrypt, job,
              connection, [&] { window.Pump(); });
    for (const auto& item : job->items) {
        if (item->state == ftp::ItemState::Done)
            std::printf("%s\n", platform::JoinPath(item->localDirectory, item->localName).c_str());
    }
    std::fflush(stdout);
    if (job->result != engine::kJobDone || !job->batchSucceeded) {
        ReportFailure("download", connection);
        return false;
    }
    // Only when the job queued decryption tasks does the call wait for that group, still pumping
    // the connection; a failed download has already returned without waiting.
    if (job->tasksQueued)
        window.WaitUntilGroupDone([&] { connection.Pump(); });
    return true;
}

}  // namespace cli
