/*
 * Holds the process's decryption tasks in one list, which is read through a cursor, and owns the
 * single CQueueThread that drains it. AddTask turns each accepted path of a request into a
 * CryptTask. Each task gets its own task id and a group id shared by the whole request, and both
 * are registered with the CThreadMgrEx registry. AddTask also starts a new queue thread when none
 * is running. The thread pulls tasks through NextForThread, which records kExitDone once the list
 * is used up. A stop clears the list, ends the registry's unfinished groups and records
 * kExitStopped.
 */
#include "engine/task_queue.h"

#include <sys/stat.h>

#include "engine/engine_sync.h"
#include "engine/queue_thread.h"
#include "engine/thread_registry.h"
#include "platform/paths.h"
#include "shares/share_path.h"

namespace engine {
namespace {

// A path that does not exist, or a folder, is never an encrypted file.
bool IsFolderOrMissing(const std::string& path) {
    struct stat st {};
    // A stat failure of any kind counts as missing, so that path is skipped.
    if (stat(path.c_str(), &st) != 0)
        return true;
    return S_ISDIR(st.st_mode);
}

}  // namespace

CTaskQueue& CTaskQueue::Instance() {
    static CTaskQueue queue(CThreadMgrEx::Instance(), Sync());
    return queue;
}

CTaskQueue::CTaskQueue(CThreadMgrEx& registry, EngineSync& sync)
    : registry_(registry), sync_(sync) {}

CTaskQueue::~CTaskQueue() {
    Shutdown();
}

bool CTaskQueue::AddTask(const CryptRequest& request) {
    std::lock_guard lock(mutex_);
    // A group id is only consumed when at least one task is created. For example, with three items
    // of which one is a folder, two tasks get the ids n and n+1, and RegisterGroup receives the
    // count 2.
    const int groupId = nextGroupId_;
    int created = 0;
    for (const std::string& path : request.Items()) {
        // A share file is checked by its job, which has a session to ask.
        if (!platform::EndsWithP7m(path) ||
            (!shares::LooksLikeSharePath(path) && IsFolderOrMissing(path)))
            continue;
        auto task = std::make_unique<CryptTask>();
        task->ParentWindow = request.ParentWindow;
        task->Kind = request.Kind;
        task->OwnIdentity = request.OwnIdentityText();
        task->SourceFile = path;
        task->TargetDir = request.TargetText();
        task->GroupId = groupId;
        task->TaskId = nextTaskId_++;
        registry_.RegisterTaskGroup(task->TaskId, groupId);
        registry_.SetReleased(task->TaskId, false);
        tasks_.push_back(std::move(task));
        ++created;
    }
    if (created == 0)
        return false;
    registry_.RegisterGroup(groupId, created);
    ++nextGroupId_;

    // An exit code other than kStillActive means the thread has left or is leaving Run. It records
    // that under this mutex and will never read the tasks just added, so a new thread is started
    // for them.
    if (!thread_ || thread_->ExitCode() != CQueueThread::kStillActive) {
        if (thread_)
            thread_->Join();  // it has decided to end; nothing of it is left to wait for
        thread_ = std::make_unique<CQueueThread>(*this, registry_, sync_);
        ++threadsStarted_;
        thread_->Start();
    }
    return true;
}

const CryptTask* CTaskQueue::GetNextItem() {
    std::lock_guard lock(mutex_);
    if (cursor_ >= tasks_.size())
        return nullptr;
    // Tasks that have been read stay in the list until ClearTask, so TaskCount includes them.
    return tasks_[cursor_++].get();
}

const CryptTask* CTaskQueue::NextForThread(CQueueThread& thread) {
    std::lock_guard lock(mutex_);
    const CryptTask* task = GetNextItem();
    // The end is marked while the lock is held, so AddTask cannot slip tasks in between the empty
    // read and the mark and leave them without a thread.
    if (task == nullptr)
        thread.MarkEnded(CQueueThread::kExitDone);
    return task;
}

bool CTaskQueue::ClearTask() {
    std::lock_guard lock(mutex_);
    tasks_.clear();
    cursor_ = 0;
    return true;
}

void CTaskQueue::ClearForStop(CQueueThread& thread) {
    std::lock_guard lock(mutex_);
    ClearTask();
    registry_.EndUnfinishedGroups();
    thread.MarkEnded(CQueueThread::kExitStopped);
}

bool CTaskQueue::RequestStop() {
    std::lock_guard lock(mutex_);
    if (!thread_ || thread_->ExitCode() != CQueueThread::kStillActive)
        return false;
    thread_->RequestStop();
    return true;
}

void CTaskQueue::Shutdown() {
    // The thread is moved out under the lock but joined outside it, because the thread itself
    // takes this mutex in NextForThread and ClearForStop.
    std::unique_ptr<CQueueThread> thread;
    {
        std::lock_guard lock(mutex_);
        thread = std::move(thread_);
    }
    if (!thread)
        return;
    thread->RequestStop();
    // Wake it wherever it waits: for the key lock or for a group dialog.
    sync_.keyLock.Set();
    sync_.dialogReady.Set();
    thread->Join();
}

bool CTaskQueue::QueueThreadActive() const {
    std::lock_guard lock(mutex_);
    return thread_ && thread_->ExitCode() == CQueueThread::kStillActive;
}

int CTaskQueue::QueueThreadsStarted() const {
    std::lock_guard lock(mutex_);
    return threadsStarted_;
}

int CTaskQueue::LastQueueThreadExitCode() const {
    std::lock_guard lock(mutex_);
    // This also returns kStillActive when no queue thread was ever started.
    return thread_ ? thread_->ExitCode() : CQueueThread::kStillActive;
}

std::size_t CTaskQueue::TaskCount() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

std::size_t CTaskQueue::ReadCursor() const {
    std::lock_guard lock(mutex_);
    return cursor_;
}

}  // namespace engine
