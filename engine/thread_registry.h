#pragma once
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/messages.h"
#include "platform/event.h"
#include "platform/message.h"

namespace engine {

class CEncryptDecryptProgressThread;

// Ties workers, task groups, tasks, middleware task handles and progress dialogs together and
// counts finished tasks per group. Every operation takes the registry's lock for its whole
// duration and never waits for anything else while holding it.
class CThreadMgrEx {
  public:
    static CThreadMgrEx& Instance();
    CThreadMgrEx() = default;
    ~CThreadMgrEx();
    CThreadMgrEx(const CThreadMgrEx&) = delete;
    CThreadMgrEx& operator=(const CThreadMgrEx&) = delete;

    void RegisterWorker(const std::shared_ptr<CEncryptDecryptProgressThread>& worker,
                        platform::WindowId dialog);
    void RegisterGroupDialog(int groupId, platform::WindowId dialog);
    void RegisterGroup(int groupId, int total);
    void RegisterTaskGroup(int taskId, int groupId);
    void SetTaskHandle(int taskId, TaskHandle handle);

    // True when `done` reaches `total` with this increment; false otherwise, also for an unknown
    // group.
    bool CountTaskDone(int groupId);
    platform::WindowId DialogOfGroup(int groupId) const;
    std::vector<std::shared_ptr<CEncryptDecryptProgressThread>> WorkersOfDialog(
        platform::WindowId dialog) const;
    int TaskOfHandle(TaskHandle handle) const;
    int GroupOfTask(int taskId) const;
    // The unlock flag of a task; true when absent.
    bool IsReleased(int taskId) const;
    void SetReleased(int taskId, bool released = true);
    // Stores the percentage when the handle has none yet or the new one is higher.
    bool RecordProgress(TaskHandle handle, int percent);
    // The dialog of the registered worker whose current task handle equals `handle`.
    platform::WindowId DialogOfHandle(TaskHandle handle) const;
    bool bHasThreadRun() const;

    // Releases the key lock for one task exactly once: when its unlock flag is not yet set, sets
    // it and signals `keyLock`. Returns whether it signalled.
    bool ReleaseKeyLock(int taskId, platform::Event& keyLock);

    // Called, without the registry's lock, when a group has no task left to run: its last task
    // was counted done, or the queue was emptied by a stop (EndUnfinishedGroups).
    void SetGroupEndedHook(std::function<void(int groupId)> hook);
    // Ends every group whose tasks are not all counted done (the queue was emptied).
    void EndUnfinishedGroups();

    // With `force`: cancels every running worker and waits for it up to twice 2,000 ms, then
    // forgets all workers. Threads are never killed: one that does not end keeps its own
    // reference and ends on its own. Without `force` nothing is done to running workers.
    void ReleaseThreadAndGdiSource(bool force);

    // Forgets every map entry (a fresh start for the next run of the program's engine).
    void Clear();

  private:
    mutable std::mutex mutex_;
    std::map<std::shared_ptr<CEncryptDecryptProgressThread>, platform::WindowId> workers_;
    std::map<int, platform::WindowId> groupDialogs_;
    std::map<int, bool> unlockFlags_;
    std::map<TaskHandle, int> bestProgress_;
    std::map<int, TaskHandle> taskHandles_;
    std::map<TaskHandle, int> handleTasks_;  // the reverse of taskHandles_
    std::map<int, int> taskGroups_;
    struct GroupCounter {
        int total = 0;
        int done = 0;
    };
    std::map<int, GroupCounter> groupCounters_;
    std::function<void(int)> groupEnded_;
};

}  // namespace engine
