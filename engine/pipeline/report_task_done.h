#pragma once
#include "engine/crypt_request.h"
#include "engine/messages.h"

namespace engine {

class CThreadMgrEx;
struct EngineSync;

// Counts a decryption task as done in its group and tells the group's dialog with kWmCryptDone:
// with a middleware handle (kDoneLastTaskWithHandle, handle) for the group's last task or
// (kDoneTaskWithHandle, record with the handle) otherwise; without one (kDoneLastTask or
// kDoneTask, TaskId). Nothing is posted when the group has no dialog.
void ReportTaskDone(CThreadMgrEx& registry, const CryptTask& task, TaskHandle handle);

// Every way a decryption task ends goes through one of these: it reports the task exactly once
// and releases the key lock for it exactly once, also when the dialog is gone, so the queue can
// never hang on a task that ended.
class TaskEnding {
  public:
    TaskEnding(CThreadMgrEx& registry, EngineSync& sync, const CryptTask& task);
    ~TaskEnding();
    TaskEnding(const TaskEnding&) = delete;
    TaskEnding& operator=(const TaskEnding&) = delete;

    void SetHandle(TaskHandle handle) { handle_ = handle; }
    // Reports now (later calls do nothing).
    void Report();

  private:
    CThreadMgrEx& registry_;
    EngineSync& sync_;
    const CryptTask& task_;
    TaskHandle handle_ = 0;
    bool reported_ = false;
};

}  // namespace engine
