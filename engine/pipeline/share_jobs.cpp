#include "engine/pipeline/share_jobs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "engine/engine_sync.h"
#include "engine/messages.h"
#include "engine/pipeline/encrypt_job.h"
#include "engine/pipeline/job_result.h"
#include "engine/pipeline/output_names.h"
#include "engine/pipeline/pipeline_context.h"
#include "engine/pipeline/pipeline_messages.h"
#include "engine/pipeline/private_job_folder.h"
#include "engine/worker_thread.h"
#include "platform/paths.h"
#include "platform/router.h"
#include "shares/active_logins.h"
#include "shares/share_path.h"
#include "shares/share_session.h"
#include "shares/share_texts.h"
#include "shares/share_upload.h"

namespace engine {
namespace {

using platform::vfs::VfsError;
using platform::vfs::VfsStatus;

constexpr const char* kNotOnShare = "加密文件未能写入共享目录，源文件已保留：";

// Posts the percentage of a transfer to the worker's dialog whenever it changes, and stops the
// transfer once the job is cancelled.
class TransferProgress {
  public:
    TransferProgress(CEncryptDecryptProgressThread& worker, std::uint64_t total)
        : worker_(worker), total_(total) {}

    bool operator()(std::uint64_t copied) {
        if (worker_.Cancelled())
            return false;
        const std::intptr_t percent =
            total_ == 0 ? 100 : static_cast<std::intptr_t>(std::min(copied, total_) * 100 / total_);
        if (percent != lastPercent_) {
            lastPercent_ = percent;
            platform::PostMessage(worker_.DialogWindow(), kWmCryptProgress, kProgressTransfer,
                                  percent);
        }
        return true;
    }

  private:
    CEncryptDecryptProgressThread& worker_;
    std::uint64_t total_;
    std::intptr_t lastPercent_ = -1;
};

// A session of this thread with the login the window made to the server of `where`; a server
// nobody logged on to is tried as a guest.
std::unique_ptr<shares::ShareSession> OpenSession(const shares::SharePath& where) {
    std::optional<shares::Credentials> login = shares::ActiveLogins::Instance().Find(where);
    return std::make_unique<shares::ShareSession>(login.value_or(shares::Credentials{}));
}

// Uploads the local file `output` into `folderUrl` under its own name or the first free
// "(复件N)" candidate of it.
VfsStatus Upload(CEncryptDecryptProgressThread& worker, shares::ShareSession& session,
                 const std::string& folderUrl, const std::string& output, std::string& delivered) {
    struct stat st {};
    if (stat(output.c_str(), &st) != 0)
        return platform::vfs::FromErrno(errno);
    auto disk = platform::vfs::MakeLocalFileSystem();
    std::unique_ptr<platform::vfs::ReadStream> in;
    VfsStatus status = disk->OpenRead(output, in);
    if (!status.ok())
        return status;
    TransferProgress progress(worker, static_cast<std::uint64_t>(st.st_size));
    return shares::UploadToFreeName(session, folderUrl, FileNamePart(output), *in,
                                    std::ref(progress), delivered);
}

// The envelope as it comes out of the pipe, in whole chunks. At the pipe's end it waits for the
// job's word: an incomplete envelope ends the upload as cancelled, so that it never gets a final
// name.
class PipeReadStream final : public platform::vfs::ReadStream {
  public:
    PipeReadStream(int fd, std::shared_future<bool> complete)
        : fd_(fd), complete_(std::move(complete)) {}

    VfsStatus Read(char* buffer, std::size_t capacity, std::size_t& got) override {
        got = 0;
        while (got < capacity && !atEnd_) {
            const ssize_t n = read(fd_, buffer + got, capacity - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return platform::vfs::FromErrno(errno);
            if (n == 0)
                atEnd_ = true;
            got += static_cast<std::size_t>(n);
        }
        if (got == 0 && atEnd_ && !complete_.get())
            return VfsStatus::Fail(VfsError::kCancelled);
        return VfsStatus::Ok();
    }

    bool AtEnd() const { return atEnd_; }

    // Reads what is left, so that the writer never blocks on a reader that gave up.
    void Drain() {
        char scrap[65536];
        while (!atEnd_) {
            const ssize_t n = read(fd_, scrap, sizeof scrap);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                atEnd_ = true;
        }
    }

  private:
    int fd_;
    std::shared_future<bool> complete_;
    bool atEnd_ = false;
};

// Uploads each envelope while the middleware makes it, on a thread with its own session: under
// a temporary name, renamed to its free final name only once the envelope is complete.
class ShareStreamUpload final : public StreamingDelivery {
  public:
    ShareStreamUpload(CEncryptDecryptProgressThread& worker, shares::Credentials login,
                      std::string folderUrl, std::function<void(const std::string&)> written)
        : worker_(worker),
          login_(std::move(login)),
          folderUrl_(std::move(folderUrl)),
          written_(std::move(written)) {}
    ~ShareStreamUpload() override {
        if (thread_.joinable()) {
            complete_.set_value(false);
            thread_.join();
        }
    }

    bool Begin(const std::string& name, int readEnd, std::uint64_t sizeHint,
               std::function<void()> abortProducer) override {
        complete_ = std::promise<bool>();
        name_ = name;
        status_ = VfsStatus::Ok();
        delivered_.clear();
        std::shared_future<bool> complete = complete_.get_future().share();
        thread_ =
            std::thread([this, readEnd, sizeHint, complete, abort = std::move(abortProducer)] {
                PipeReadStream in(readEnd, complete);
                {
                    shares::ShareSession session(login_);
                    TransferProgress progress(worker_, sizeHint);
                    status_ = shares::UploadToFreeName(session, folderUrl_, name_, in,
                                                       std::ref(progress), delivered_);
                }
                // A failure before the envelope's end stops the encryption; at its end there is
                // nothing left to stop (and the task may be executed again without streaming).
                if (!status_.ok() && !in.AtEnd())
                    abort();
                in.Drain();
                close(readEnd);
            });
        return true;
    }

    bool End(bool complete, std::string& delivered) override {
        complete_.set_value(complete);
        thread_.join();
        if (status_.ok()) {
            delivered = delivered_;
            if (written_)
                written_(delivered_);
            return true;
        }
        if (!worker_.Cancelled() && status_.code != VfsError::kCancelled)
            ShowPipelineMessage(kNotOnShare + name_ + "（" + ShareFailureText(status_) + "）");
        return false;
    }

  private:
    CEncryptDecryptProgressThread& worker_;
    const shares::Credentials login_;
    const std::string folderUrl_;
    const std::function<void(const std::string&)> written_;
    std::thread thread_;
    std::promise<bool> complete_;
    std::string name_;
    VfsStatus status_;
    std::string delivered_;
};

}  // namespace

bool IsSharePath(const std::string& path) {
    return shares::LooksLikeSharePath(path);
}

std::string ShareFailureText(const VfsStatus& status) {
    if (status.ok())
        return {};
    // The share list's words, without their full stop: the jobs set them inside a sentence.
    std::string text = shares::ShareFailureText(status.code);
    const std::string fullStop = "。";
    if (text.size() >= fullStop.size() &&
        text.compare(text.size() - fullStop.size(), fullStop.size(), fullStop) == 0)
        text.resize(text.size() - fullStop.size());
    return text;
}

int RunEncryptToShareJob(CEncryptDecryptProgressThread& worker, PipelineContext& context) {
    CryptRequest& request = worker.request();
    const std::string target = request.TargetText();
    const bool packed = request.Pack == 1;
    std::optional<shares::SharePath> folder;
    std::string packedName;
    std::optional<shares::SharePath> parsed = shares::ParseSharePath(target);
    // A packed job names its file after a "/" also below a folder typed as "\\server\share".
    if (const auto slash = target.rfind('/'); !parsed && packed && slash != std::string::npos) {
        if (auto base = shares::ParseSharePath(target.substr(0, slash)))
            parsed = base->Child(target.substr(slash + 1));
    }
    if (parsed) {
        if (!packed) {
            folder = *parsed;
        } else if (!parsed->components.empty()) {
            packedName = parsed->components.back();
            folder = parsed->Parent();
        }
    }
    auto endJob = [&](int result) {
        platform::PostMessage(worker.DialogWindow(), kWmCryptDone, kDoneJob, kEndOfJob);
        platform::PostMessage(context.sync.mainWindow.load(), kWmRefreshPanes, kLeftKept,
                              kRightReloaded);
        return result;
    };
    if (!folder || folder->IsServerRoot()) {
        ShowPipelineMessage(kNoWriteRightText);
        return endJob(kJobFailed);
    }
    // The folder is checked before anything is encrypted: an unreachable server or a refused
    // login costs no work.
    std::unique_ptr<shares::ShareSession> session = OpenSession(*folder);
    const std::string folderUrl = folder->Url();
    if (VfsStatus status = session->Connect(folderUrl); !status.ok()) {
        ShowPipelineMessage(ShareFailureText(status) + "：" + folder->Unc());
        return endJob(kJobFailed);
    }
    PrivateJobFolder staging;
    if (staging.path().empty()) {
        ShowPipelineMessage(kNoWriteRightText);
        return endJob(kJobFailed);
    }
    const std::string localTarget =
        packed ? platform::JoinPath(staging.path(), packedName) : staging.path();
    if (localTarget.size() >= kMaxPathBytes || !request.SetTarget(localTarget)) {
        ShowPipelineMessage(kPathTooLongText);
        return endJob(kJobFailed);
    }
    auto deliver = [&](const std::string& output, std::string& delivered) {
        const VfsStatus status = Upload(worker, *session, folderUrl, output, delivered);
        unlink(output.c_str());  // the local envelope is not needed any more, sent or not
        if (status.ok()) {
            if (context.shareOutputWritten)
                context.shareOutputWritten(delivered);
            return true;
        }
        if (!worker.Cancelled() && status.code != VfsError::kCancelled)
            ShowPipelineMessage(kNotOnShare + FileNamePart(output) + "（" +
                                ShareFailureText(status) + "）");
        return false;
    };
    ShareStreamUpload streaming(
        worker, shares::ActiveLogins::Instance().Find(*folder).value_or(shares::Credentials{}),
        folderUrl, context.shareOutputWritten);
    const int result = RunEncryptJob(worker, context, nullptr, deliver, &streaming);
    request.SetTarget(target);
    return result;
}

VfsStatus FetchShareFile(CEncryptDecryptProgressThread& worker, const std::string& source,
                         const std::string& folder, std::string& copy) {
    copy.clear();
    auto file = shares::ParseSharePath(source);
    if (!file || file->components.empty())
        return VfsStatus::Fail(VfsError::kInvalidPath);
    // The name comes from the typed or listed path: one that could leave the folder is refused.
    const std::optional<std::string> local =
        shares::LocalChildPath(folder, file->components.back());
    if (!local)
        return VfsStatus::Fail(VfsError::kInvalidPath);
    std::unique_ptr<shares::ShareSession> session = OpenSession(*file);
    platform::vfs::EntryInfo info;
    VfsStatus status = session->Stat(file->Url(), info);
    if (!status.ok())
        return status;
    if (info.kind != platform::vfs::EntryKind::kFile)
        return VfsStatus::Fail(VfsError::kIsADirectory);
    auto disk = platform::vfs::MakeLocalFileSystem();
    std::unique_ptr<platform::vfs::ReadStream> in;
    std::unique_ptr<platform::vfs::WriteStream> out;
    bool created = false;
    status = session->OpenRead(file->Url(), in);
    if (status.ok())
        status = disk->CreateNew(*local, out);
    if (status.ok()) {
        created = true;
        TransferProgress progress(worker, info.size);
        status = platform::vfs::CopyStreamReadingAhead(*in, *out, std::ref(progress));
    }
    out.reset();
    in.reset();
    if (!status.ok()) {
        if (created)
            unlink(local->c_str());
        return status;
    }
    copy = *local;
    return status;
}

std::string ShareDisplayName(const std::string& path) {
    auto parsed = shares::ParseSharePath(path);
    return parsed ? parsed->Unc() : path;
}

}  // namespace engine
