/*
 * Unit tests for CThreadMgrEx, which maps task handles to tasks, tasks to groups, groups and
 * handles to dialog windows, and dialogs to their workers, and also counts finished tasks per
 * group. Lookups of keys that were never registered return zero or false. A group counter reports
 * completion only on the call that reaches its total. The group-ended hook fires once per group,
 * either from that call or from EndUnfinishedGroups.
 */
#include "engine/thread_registry.h"

#include <gtest/gtest.h>

#include "engine/worker_thread.h"

namespace {

using namespace std::chrono_literals;

TEST(ThreadRegistryTest, LookupsOfUnknownKeysGiveTheirDefaults) {
    engine::CThreadMgrEx registry;
    EXPECT_EQ(registry.DialogOfGroup(5), 0u);
    EXPECT_EQ(registry.TaskOfHandle(77), 0);
    EXPECT_EQ(registry.GroupOfTask(3), 0);
    // An unknown task counts as released, which is why ReleaseKeyLock later refuses to act for
    // unknown tasks.
    EXPECT_TRUE(registry.IsReleased(3));
    EXPECT_FALSE(registry.CountTaskDone(9));
    EXPECT_EQ(registry.DialogOfHandle(77), 0u);
    EXPECT_FALSE(registry.bHasThreadRun());
}

TEST(ThreadRegistryTest, GroupCounterCompletesExactlyAtTotal) {
    engine::CThreadMgrEx registry;
    registry.RegisterGroup(1, 2);
    EXPECT_FALSE(registry.CountTaskDone(1));
    // Group 1 was registered with a total of 2, so the second call is the only one that returns
    // true.
    EXPECT_TRUE(registry.CountTaskDone(1));
    EXPECT_FALSE(registry.CountTaskDone(1));  // past the total is not "complete" again
}

TEST(ThreadRegistryTest, AGroupEndsOnceWhenItsLastTaskIsDoneOrWhenTheQueueIsEmptied) {
    engine::CThreadMgrEx registry;
    std::vector<int> ended;
    registry.SetGroupEndedHook([&](int groupId) {
        // Called without the registry's lock: the registry can be asked from here.
        EXPECT_EQ(registry.DialogOfGroup(groupId), 0u);
        ended.push_back(groupId);
    });
    registry.RegisterGroup(1, 2);
    registry.RegisterGroup(2, 1);
    registry.RegisterGroup(3, 3);
    EXPECT_FALSE(registry.CountTaskDone(1));
    EXPECT_TRUE(ended.empty());
    EXPECT_TRUE(registry.CountTaskDone(1));
    EXPECT_TRUE(registry.CountTaskDone(2));
    EXPECT_FALSE(registry.CountTaskDone(1));
    EXPECT_EQ(ended, (std::vector<int>{1, 2}));
    // Only one of group 3's three tasks is done, so it stays unfinished until the queue is
    // emptied.
    EXPECT_FALSE(registry.CountTaskDone(3));
    registry.EndUnfinishedGroups();  // only group 3 still had tasks to run
    EXPECT_EQ(ended, (std::vector<int>{1, 2, 3}));
}

TEST(ThreadRegistryTest, BestProgressOnlyGrows) {
    engine::CThreadMgrEx registry;
    EXPECT_TRUE(registry.RecordProgress(10, 0));
    EXPECT_TRUE(registry.RecordProgress(10, 40));
    // The best value is kept per handle, and repeating or lowering it reports no change: 40 and
    // then 40 or 39 both give false.
    EXPECT_FALSE(registry.RecordProgress(10, 40));
    EXPECT_FALSE(registry.RecordProgress(10, 39));
    EXPECT_TRUE(registry.RecordProgress(11, 5));  // per handle
    EXPECT_TRUE(registry.RecordProgress(10, 100));
}

TEST(ThreadRegistryTest, KeyLockIsReleasedOncePerTask) {
    engine::CThreadMgrEx registry;
    platform::Event keyLock(platform::Event::Reset::Auto, false);
    registry.SetReleased(4, false);
    // The first release of a task marked not released sets the event and marks the task released.
    // WaitFor consumes the auto-reset event, so the second call finds nothing to do and leaves it
    // unset.
    EXPECT_TRUE(registry.ReleaseKeyLock(4, keyLock));
    EXPECT_TRUE(keyLock.WaitFor(0ms));
    EXPECT_FALSE(registry.ReleaseKeyLock(4, keyLock));
    EXPECT_FALSE(keyLock.IsSet());
    EXPECT_FALSE(registry.ReleaseKeyLock(99, keyLock));  // unknown task reads as released
    EXPECT_FALSE(keyLock.IsSet());
}

TEST(ThreadRegistryTest, HandlesLeadToTasksGroupsAndDialogs) {
    engine::CThreadMgrEx registry;
    registry.RegisterTaskGroup(7, 3);
    registry.SetTaskHandle(7, 1234);
    registry.RegisterGroupDialog(3, 55);
    EXPECT_EQ(registry.TaskOfHandle(1234), 7);
    EXPECT_EQ(registry.GroupOfTask(7), 3);
    // The lookups chain: handle 1234 gives task 7, task 7 gives group 3, and group 3 gives dialog
    // 55.
    EXPECT_EQ(registry.DialogOfGroup(registry.GroupOfTask(registry.TaskOfHandle(1234))), 55u);
    // A task that gets another handle is no longer found by the old one.
    registry.SetTaskHandle(7, 1300);
    EXPECT_EQ(registry.TaskOfHandle(1234), 0);
    EXPECT_EQ(registry.TaskOfHandle(1300), 7);

    auto worker = engine::CEncryptDecryptProgressThread::Create();
    worker->SetTaskHandle(999);
    worker->SetDialogWindow(66);
    // Registering a worker under dialog 66 also makes its task handle 999 resolve to that dialog.
    registry.RegisterWorker(worker, 66);
    EXPECT_EQ(registry.DialogOfHandle(999), 66u);
    EXPECT_EQ(registry.WorkersOfDialog(66).size(), 1u);
    EXPECT_TRUE(registry.WorkersOfDialog(67).empty());
}

}  // namespace
