#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/crypt_request.h"
#include "engine/messages.h"
#include "platform/event.h"
#include "platform/message.h"

namespace engine {

// Job kinds and worker states keep their numbers: dialogs and logs compare them.
enum class JobKind : int {
    EncryptLocal = 0,
    DecryptTask = 2,
    UploadOnly = 3,
    EncryptUpload = 4,
    DownloadDecrypt = 5,
    NotStarted = 7,
};

enum WorkerState : int {
    kStateEncryptLocal = 0,
    kStateDecrypt = 1,
    kStateEncryptUploadEncrypt = 2,  // encrypting before an upload
    kStateEncryptUploadUpload = 3,   // upload queued
    kStateDownload = 4,
    kStateDownloadDone = 5,  // download finished, tasks queued
    kStateUploadQueued = 6,
    kStateNotStarted = 8,
};

class CEncryptDecryptProgressThread;
using JobBody = std::function<void(CEncryptDecryptProgressThread&)>;

// Installs the body that runs jobs of one kind (the pipelines install theirs at start-up).
void SetJobBody(JobKind kind, JobBody body);
// Installs how a running middleware task is aborted (the crypto binding's AbortTask).
void SetAbortTaskHook(std::function<void(TaskHandle)> hook);

// One worker thread per job. The object outlives its thread: the registry keeps it until the
// program ends, and a running thread keeps its own reference.
class CEncryptDecryptProgressThread
    : public std::enable_shared_from_this<CEncryptDecryptProgressThread> {
  public:
    static std::shared_ptr<CEncryptDecryptProgressThread> Create();
    ~CEncryptDecryptProgressThread();
    CEncryptDecryptProgressThread(const CEncryptDecryptProgressThread&) = delete;
    CEncryptDecryptProgressThread& operator=(const CEncryptDecryptProgressThread&) = delete;

    // Sets the job kind and its initial state and creates the thread suspended; false when it
    // was already started.
    bool Start(JobKind kind);
    // Lets a started thread run its job.
    void Resume();
    // Sets the cancel flag and, while a middleware task runs (states 0, 1, 2), aborts it.
    bool CancelCurOpr();

    bool IsRunning() const { return running_.load(); }
    // Waits for the thread to end, up to the timeout; true when it has ended (or never ran).
    bool WaitForEnd(std::chrono::milliseconds timeout);

    // The request of an encryption or FTP job; made (fresh) on first use, so that the many
    // decryption workers, which never use it, do not each clear 135 KB.
    CryptRequest& request();
    const CryptRequest& request() const;
    CryptTask& task() { return task_; }
    const CryptTask& task() const { return task_; }

    JobKind jobKind() const { return jobKind_.load(); }
    int state() const { return state_.load(); }
    void SetState(int state) { state_.store(state); }
    platform::WindowId DialogWindow() const { return dialog_.load(); }
    void SetDialogWindow(platform::WindowId dialog) { dialog_.store(dialog); }
    bool Cancelled() const { return cancel_.load() != 0; }
    // The cancel flag as a byte the archive and transfer callbacks poll.
    const std::atomic<std::uint8_t>& cancelFlag() const { return cancel_; }
    TaskHandle TaskHandleValue() const { return taskHandle_.load(); }
    void SetTaskHandle(TaskHandle handle) { taskHandle_.store(handle); }
    std::string threadIdText() const;
    // Local name of the encrypted file staged for upload in the scratch folder "temp".
    std::string stagedUploadName() const;
    void SetStagedUploadName(std::string name);

    struct Token {};
    explicit CEncryptDecryptProgressThread(Token);

  private:
    void Run();

    mutable std::once_flag requestMade_;
    mutable std::unique_ptr<CryptRequest> request_;
    CryptTask task_{};
    std::atomic<JobKind> jobKind_{JobKind::NotStarted};
    std::atomic<int> state_{kStateNotStarted};
    std::atomic<platform::WindowId> dialog_{0};
    std::atomic<std::uint8_t> cancel_{0};
    std::atomic<TaskHandle> taskHandle_{0};

    mutable std::mutex mutex_;  // guards the texts and thread_
    std::string threadIdText_;
    std::string stagedUploadName_;
    std::thread thread_;
    platform::Event resume_{platform::Event::Reset::Manual, false};
    platform::Event ended_{platform::Event::Reset::Manual, false};
    std::atomic<bool> abandoned_{false};
    std::atomic<bool> running_{false};
};

}  // namespace engine
