/*
 * Keeps the process-wide tables that link worker threads to dialogs, task ids to groups and
 * middleware handles, and groups to done counters, all behind one non-recursive mutex. Each call
 * locks for its own lookup or update; hooks, key-lock signals and waits on workers run after the
 * lock is released, so they may call back into the registry. CountTaskDone and EndUnfinishedGroups
 * feed the group-ended hook, and Clear plus a forced ReleaseThreadAndGdiSource empty the tables at
 * shutdown.
 */
#include "engine/thread_registry.h"

#include <chrono>
#include <exception>
#include <vector>

#include "engine/worker_thread.h"
#include "platform/message_box.h"

namespace engine {

CThreadMgrEx& CThreadMgrEx::Instance() {
    // A function-local static, built once on first use; its destructor at program exit passes
    // false, so running workers are neither cancelled nor waited for then.
    static CThreadMgrEx registry;
    return registry;
}

CThreadMgrEx::~CThreadMgrEx() {
    ReleaseThreadAndGdiSource(false);
}

void CThreadMgrEx::RegisterWorker(const std::shared_ptr<CEncryptDecryptProgressThread>& worker,
                                  platform::WindowId dialog) {
    // Workers whose job has ended are let go here, so that a long session does not keep a thread
    // and a request record for every file it ever handled. They are released after the lock:
    // letting go of the last reference joins the ended thread.
    std::vector<std::shared_ptr<CEncryptDecryptProgressThread>> ended;
    // `ended` is declared before the lock_guard, so it is destroyed after the mutex is unlocked;
    // that is what lets the joins happen outside the lock.
    std::lock_guard lock(mutex_);
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (!it->first->IsRunning()) {
            ended.push_back(it->first);
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
    // Keyed by pointer value: registering the same worker again only replaces its dialog.
    workers_[worker] = dialog;
}

void CThreadMgrEx::RegisterGroupDialog(int groupId, platform::WindowId dialog) {
    std::lock_guard lock(mutex_);
    groupDialogs_[groupId] = dialog;
}

void CThreadMgrEx::RegisterGroup(int groupId, int total) {
    std::lock_guard lock(mutex_);
    // Registering a known group again restarts its count: total 3 with 2 done becomes 0 of 3.
    groupCounters_[groupId] = GroupCounter{total, 0};
}

void CThreadMgrEx::RegisterTaskGroup(int taskId, int groupId) {
    std::lock_guard lock(mutex_);
    taskGroups_[taskId] = groupId;
}

void CThreadMgrEx::SetTaskHandle(int taskId, TaskHandle handle) {
    std::lock_guard lock(mutex_);
    auto previous = taskHandles_.find(taskId);
    // The old handle's reverse entry is erased only while it still names this task. Example: task
    // 5 had handle 9 and task 7 later took 9, so handleTasks_[9] is 7; moving task 5 to handle 11
    // leaves 9→7 in place.
    if (previous != taskHandles_.end()) {
        auto reverse = handleTasks_.find(previous->second);
        if (reverse != handleTasks_.end() && reverse->second == taskId)
            handleTasks_.erase(reverse);
    }
    taskHandles_[taskId] = handle;
    handleTasks_[handle] = taskId;
}

bool CThreadMgrEx::CountTaskDone(int groupId) {
    std::function<void(int)> ended;
    {
        std::lock_guard lock(mutex_);
        auto it = groupCounters_.find(groupId);
        if (it == groupCounters_.end())
            return false;
        // Example with total 2: the first call gives done 1 and false, the second gives 2 and
        // true, a third gives 3, which is not equal to 2, so false; the hook fires once per
        // registration.
        ++it->second.done;
        if (it->second.done != it->second.total)
            return false;
        // Copied under the lock and called after it, because the hook may use the registry and the
        // mutex is not recursive.
        ended = groupEnded_;
    }
    if (ended)
        ended(groupId);
    return true;
}

platform::WindowId CThreadMgrEx::DialogOfGroup(int groupId) const {
    std::lock_guard lock(mutex_);
    auto it = groupDialogs_.find(groupId);
    // 0 is returned for a group without a dialog.
    return it == groupDialogs_.end() ? 0 : it->second;
}

std::vector<std::shared_ptr<CEncryptDecryptProgressThread>> CThreadMgrEx::WorkersOfDialog(
    platform::WindowId dialog) const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<CEncryptDecryptProgressThread>> result;
    for (const auto& [worker, workerDialog] : workers_) {
        if (workerDialog == dialog)
            result.push_back(worker);
    }
    // A copy, so the caller can use the workers after the lock is gone.
    return result;
}

int CThreadMgrEx::TaskOfHandle(TaskHandle handle) const {
    std::lock_guard lock(mutex_);
    auto it = handleTasks_.find(handle);
    return it == handleTasks_.end() ? 0 : it->second;
}

int CThreadMgrEx::GroupOfTask(int taskId) const {
    std::lock_guard lock(mutex_);
    auto it = taskGroups_.find(taskId);
    return it == taskGroups_.end() ? 0 : it->second;
}

bool CThreadMgrEx::IsReleased(int taskId) const {
    std::lock_guard lock(mutex_);
    auto it = unlockFlags_.find(taskId);
    // A task never marked counts as released, so ReleaseKeyLock does nothing for it.
    return it == unlockFlags_.end() ? true : it->second;
}

void CThreadMgrEx::SetReleased(int taskId, bool released) {
    std::lock_guard lock(mutex_);
    unlockFlags_[taskId] = released;
}

bool CThreadMgrEx::RecordProgress(TaskHandle handle, int percent) {
    std::lock_guard lock(mutex_);
    auto it = bestProgress_.find(handle);
    // Example: with 40 stored, 40 or 35 returns false and keeps 40; 41 replaces it and returns
    // true.
    if (it != bestProgress_.end() && percent <= it->second)
        return false;
    bestProgress_[handle] = percent;
    return true;
}

platform::WindowId CThreadMgrEx::DialogOfHandle(TaskHandle handle) const {
    std::lock_guard lock(mutex_);
    for (const auto& [worker, dialog] : workers_) {
        // Compares each worker's current handle, not taskHandles_, and answers with the worker's
        // own dialog field rather than the dialog it was registered with.
        if (worker->TaskHandleValue() == handle)
            return worker->DialogWindow();
    }
    return 0;
}

bool CThreadMgrEx::bHasThreadRun() const {
    std::lock_guard lock(mutex_);
    for (const auto& [worker, dialog] : workers_) {
        if (worker->IsRunning())
            return true;
    }
    return false;
}

bool CThreadMgrEx::ReleaseKeyLock(int taskId, platform::Event& keyLock) {
    {
        std::lock_guard lock(mutex_);
        auto it = unlockFlags_.find(taskId);
        // Unknown or already true: the event is signalled at most once per SetReleased(taskId,
        // false).
        if (it == unlockFlags_.end() || it->second)
            return false;
        it->second = true;
    }
    // Signalled outside the lock, so a woken waiter can use the registry at once.
    keyLock.Set();
    return true;
}

void CThreadMgrEx::SetGroupEndedHook(std::function<void(int groupId)> hook) {
    std::lock_guard lock(mutex_);
    groupEnded_ = std::move(hook);
}

void CThreadMgrEx::EndUnfinishedGroups() {
    std::vector<int> unfinished;
    std::function<void(int)> ended;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [groupId, counter] : groupCounters_) {
            // Counters stay as they are, so a later CountTaskDone that reaches the total fires the
            // hook for that group again.
            if (counter.done < counter.total)
                unfinished.push_back(groupId);
        }
        ended = groupEnded_;
    }
    if (!ended)
        return;
    for (int groupId : unfinished)
        ended(groupId);
}

void CThreadMgrEx::ReleaseThreadAndGdiSource(bool force) {
    if (!force)
        return;
    try {
        std::vector<std::shared_ptr<CEncryptDecryptProgressThread>> running;
        {
            std::lock_guard lock(mutex_);
            for (const auto& [worker, dialog] : workers_) {
                if (worker->IsRunning())
                    running.push_back(worker);
            }
        }
        // Waiting happens outside the lock: a worker may need the registry to finish.
        for (const auto& worker : running) {
            worker->CancelCurOpr();
            // At most two waits, stopping as soon as the worker no longer runs; one still running
            // after about 4 s is left alone.
            for (int attempt = 0; attempt < 2 && worker->IsRunning(); ++attempt) {
                worker->WaitForEnd(std::chrono::milliseconds(2000));
            }
        }
        std::lock_guard lock(mutex_);
        // Drops every reference, running workers included; a still-running thread holds its own
        // and ends later.
        workers_.clear();
    } catch (const std::exception&) {
        // A std::exception while collecting or waiting ends in a top-most message box instead of
        // leaving this function.
        platform::ShowMessageBox("退出", platform::MB_TOPMOST);
    }
}

void CThreadMgrEx::Clear() {
    std::lock_guard lock(mutex_);
    // groupEnded_ is not reset, so the hook survives a Clear.
    workers_.clear();
    groupDialogs_.clear();
    unlockFlags_.clear();
    bestProgress_.clear();
    taskHandles_.clear();
    handleTasks_.clear();
    taskGroups_.clear();
    groupCounters_.clear();
}

}  // namespace engine
