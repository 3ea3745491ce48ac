#pragma once
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/crypt_request.h"

namespace engine {

class CThreadMgrEx;
struct EngineSync;
class CQueueThread;

// The decryption task queue. Tasks are handed out in the order of creation and stay in the list
// until ClearTask; one queue thread at a time serves them.
class CTaskQueue {
  public:
    static CTaskQueue& Instance();
    CTaskQueue(CThreadMgrEx& registry, EngineSync& sync);
    ~CTaskQueue();
    CTaskQueue(const CTaskQueue&) = delete;
    CTaskQueue& operator=(const CTaskQueue&) = delete;

    // Creates one task per ".p7m" file of the request (folders and other names are skipped),
    // registers them as one group and makes sure a queue thread runs. False when nothing was
    // added; then no group number is used and no thread is touched.
    bool AddTask(const CryptRequest& request);
    // The task under the read cursor (advancing it), or nullptr at the end.
    const CryptTask* GetNextItem();
    // Deletes every task and resets the cursor.
    bool ClearTask();

    // Asks the running queue thread to stop and waits for it (program exit, tests).
    void Shutdown();
    // True while a queue thread has been started and has not ended.
    bool QueueThreadActive() const;
    // Number of queue threads started so far.
    int QueueThreadsStarted() const;
    // Requests the running queue thread to stop; false when none runs.
    bool RequestStop();

    // Exit code of the latest queue thread (still active: CQueueThread::kStillActive).
    int LastQueueThreadExitCode() const;
    std::size_t TaskCount() const;
    std::size_t ReadCursor() const;

  private:
    friend class CQueueThread;
    // Queue-thread side of GetNextItem: at the end of the list the thread is marked ended while
    // the lock is held, so a task added right after is served by a new thread.
    const CryptTask* NextForThread(CQueueThread& thread);
    // Empties the queue and marks the thread ended in one step.
    void ClearForStop(CQueueThread& thread);

    CThreadMgrEx& registry_;
    EngineSync& sync_;
    mutable std::recursive_mutex mutex_;
    std::vector<std::unique_ptr<CryptTask>> tasks_;
    std::size_t cursor_ = 0;
    int nextGroupId_ = 1;
    int nextTaskId_ = 1;
    std::unique_ptr<CQueueThread> thread_;
    int threadsStarted_ = 0;
};

}  // namespace engine
