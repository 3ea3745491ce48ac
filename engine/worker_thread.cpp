/*
 * Runs each job on its own std::thread, created in Start but held at resume_ until Resume, and
 * finds the job's body in a process-wide table filled by SetJobBody. Before running, the thread
 * turns a weak reference into a strong one, so the object lives through the job whoever else lets
 * go; afterwards it clears running_ and sets ended_, which WaitForEnd waits on. CancelCurOpr sets
 * the cancel byte and, in three states with a handle, calls the abort hook. The destructor frees a
 * never-resumed thread and joins it, or detaches when it runs on that thread.
 */
#include "engine/worker_thread.h"

#include <map>

#include "platform/paths.h"

namespace engine {
namespace {

struct Hooks {
    std::mutex mutex;
    std::map<JobKind, JobBody> bodies;
    std::function<void(TaskHandle)> abortTask;
};

Hooks& GetHooks() {
    // Built on first use, so SetJobBody works whatever the order of static initialisation.
    static Hooks hooks;
    return hooks;
}

int InitialState(JobKind kind) {
    switch (kind) {
        case JobKind::EncryptLocal:
            return kStateEncryptLocal;
        case JobKind::DecryptTask:
            return kStateDecrypt;
        case JobKind::UploadOnly:
            return kStateUploadQueued;
        case JobKind::EncryptUpload:
            return kStateEncryptUploadEncrypt;
        case JobKind::DownloadDecrypt:
            return kStateDownload;
        case JobKind::NotStarted:
            break;
    }
    // NotStarted and any value outside the enum both end here.
    return kStateNotStarted;
}

}  // namespace

void SetJobBody(JobKind kind, JobBody body) {
    std::lock_guard lock(GetHooks().mutex);
    GetHooks().bodies[kind] = std::move(body);
}

void SetAbortTaskHook(std::function<void(TaskHandle)> hook) {
    std::lock_guard lock(GetHooks().mutex);
    GetHooks().abortTask = std::move(hook);
}

std::shared_ptr<CEncryptDecryptProgressThread> CEncryptDecryptProgressThread::Create() {
    return std::make_shared<CEncryptDecryptProgressThread>(Token{});
}

CEncryptDecryptProgressThread::CEncryptDecryptProgressThread(Token) {}

CryptRequest& CEncryptDecryptProgressThread::request() {
    // The first caller builds the request while concurrent callers wait; the const overload shares
    // the same flag, so it is built once either way.
    std::call_once(requestMade_, [this] { request_ = NewRequest(); });
    return *request_;
}

const CryptRequest& CEncryptDecryptProgressThread::request() const {
    std::call_once(requestMade_, [this] { request_ = NewRequest(); });
    return *request_;
}

CEncryptDecryptProgressThread::~CEncryptDecryptProgressThread() {
    // A thread created but never resumed is let go without running its job.
    abandoned_.store(true);
    resume_.Set();
    std::lock_guard lock(mutex_);
    if (thread_.joinable()) {
        // join on the calling thread would throw std::system_error, so the thread is detached
        // instead.
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();  // the last reference was the thread's own
        } else {
            thread_.join();
        }
    }
}

bool CEncryptDecryptProgressThread::Start(JobKind kind) {
    std::lock_guard lock(mutex_);
    // A worker starts once: after the thread has ended, jobKind_ still differs from NotStarted and
    // Start returns false.
    if (thread_.joinable() || jobKind_.load() != JobKind::NotStarted)
        return false;
    jobKind_.store(kind);
    state_.store(InitialState(kind));
    // Set before the thread exists, so IsRunning is true from Start on, also while the thread
    // waits for Resume.
    running_.store(true);
    std::weak_ptr<CEncryptDecryptProgressThread> weak = weak_from_this();
    thread_ = std::thread([this, weak] {
        resume_.Wait();
        // Keeps the object alive while the job runs, whoever else lets it go.
        auto self = weak.lock();
        if (self && !abandoned_.load()) {
            Run();
        }
        // Cleared before ended_ is set, so a successful WaitForEnd sees IsRunning false.
        running_.store(false);
        ended_.Set();
    });
    return true;
}

void CEncryptDecryptProgressThread::Resume() {
    resume_.Set();
}

void CEncryptDecryptProgressThread::Run() {
    {
        std::lock_guard lock(mutex_);
        // Taken on the worker thread itself.
        threadIdText_ = platform::ThreadIdText();
    }
    JobBody body;
    {
        // The body is copied under the hooks lock and called after it, so a body may call
        // SetJobBody or SetAbortTaskHook.
        std::lock_guard lock(GetHooks().mutex);
        auto it = GetHooks().bodies.find(jobKind_.load());
        if (it != GetHooks().bodies.end())
            body = it->second;
    }
    // No body for this kind: the job ends at once and the thread lambda still clears running_.
    if (!body)
        return;
    try {
        body(*this);
    } catch (...) {
        // The pipelines fail their own jobs on an exception (see RunGuarded); whatever still
        // escapes ends this job only, never the program.
    }
}

bool CEncryptDecryptProgressThread::CancelCurOpr() {
    cancel_.store(1);
    // Example: in kStateDownload (4) only the flag is set; in kStateDecrypt (1) with handle 7 the
    // hook is also called with 7.
    int state = state_.load();
    TaskHandle handle = taskHandle_.load();
    if ((state == kStateEncryptLocal || state == kStateDecrypt ||
         state == kStateEncryptUploadEncrypt) &&
        handle != 0) {
        std::function<void(TaskHandle)> abort;
        {
            std::lock_guard lock(GetHooks().mutex);
            abort = GetHooks().abortTask;
        }
        if (abort)
            abort(handle);
    }
    return true;
}

bool CEncryptDecryptProgressThread::WaitForEnd(std::chrono::milliseconds timeout) {
    {
        std::lock_guard lock(mutex_);
        // Never started: there is no thread to wait for.
        if (!thread_.joinable())
            return true;
    }
    // Waits outside the lock, so Start and the destructor are not blocked meanwhile.
    return ended_.WaitFor(timeout);
}

std::string CEncryptDecryptProgressThread::threadIdText() const {
    std::lock_guard lock(mutex_);
    return threadIdText_;
}

}  // namespace engine

namespace engine {

std::string CEncryptDecryptProgressThread::stagedUploadName() const {
    std::lock_guard lock(mutex_);
    return stagedUploadName_;
}

void CEncryptDecryptProgressThread::SetStagedUploadName(std::string name) {
    std::lock_guard lock(mutex_);
    stagedUploadName_ = std::move(name);
}

}  // namespace engine
