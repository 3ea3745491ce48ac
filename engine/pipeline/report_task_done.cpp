/*
 * Tells a decryption task's dialog that the task ended, and ties that report to the release of its
 * key lock in TaskEnding's destructor.
 */
#include "engine/pipeline/report_task_done.h"

#include "engine/engine_sync.h"
#include "engine/thread_registry.h"
#include "platform/router.h"

namespace engine {

void ReportTaskDone(CThreadMgrEx& registry, const CryptTask& task, TaskHandle handle) {
    const int group = registry.GroupOfTask(task.TaskId);
    // The task is counted before the dialog is checked, so the group's count advances even with no
    // dialog to tell.
    const bool last = registry.CountTaskDone(group);
    const platform::WindowId dialog = registry.DialogOfGroup(group);
    if (dialog == 0)
        return;
    if (handle != 0) {
        if (last) {
            platform::PostMessage(dialog, kWmCryptDone, kDoneLastTaskWithHandle,
                                  static_cast<std::intptr_t>(handle));
        } else {
            ProgressRecord block;
            block.taskHandle = static_cast<std::int32_t>(handle);
            platform::PostMessage(dialog, kWmCryptDone, kDoneTaskWithHandle, 0,
                                  platform::MakePayload<ProgressRecord>(block));
        }
    } else {
        platform::PostMessage(dialog, kWmCryptDone, last ? kDoneLastTask : kDoneTask, task.TaskId);
    }
}

TaskEnding::TaskEnding(CThreadMgrEx& registry, EngineSync& sync, const CryptTask& task)
    : registry_(registry), sync_(sync), task_(task) {}

TaskEnding::~TaskEnding() {
    // Reports, unless Report already ran, before the key lock is released.
    Report();
    registry_.ReleaseKeyLock(task_.TaskId, sync_.keyLock);
}

void TaskEnding::Report() {
    // reported_ lets an early call to Report and the destructor share a single report.
    if (reported_)
        return;
    reported_ = true;
    ReportTaskDone(registry_, task_, handle_);
}

}  // namespace engine
