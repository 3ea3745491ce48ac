/*
 * Checks how a finished task of a two-task group is reported to the group's dialog, and that a
 * TaskEnding reports once and gives the key lock back. SetUp registers group 1 with two tasks,
 * binds it to a queue-target dialog, and takes the key lock. Each test ends tasks in order, so the
 * first report is an ordinary done and the second closes the group. Pump() delivers the posted
 * messages, and handled() lists them in order for the checks.
 */
#include "engine/pipeline/report_task_done.h"

#include <gtest/gtest.h>

#include "engine/engine_sync.h"
#include "engine/thread_registry.h"
#include "platform/queue_target.h"

namespace {

using namespace std::chrono_literals;

class ReportTaskDoneTest : public testing::Test {
  protected:
    void SetUp() override {
        dialog_ = platform::QueueTarget::Create();
        registry_.RegisterGroup(1, 2);
        registry_.RegisterGroupDialog(1, dialog_->id());
        for (int id : {1, 2}) {
            tasks_[id - 1].TaskId = id;
            tasks_[id - 1].GroupId = 1;
            registry_.RegisterTaskGroup(id, 1);
            registry_.SetReleased(id, false);
        }
        // Takes the key lock at once, so each test starts as a worker holding it would; the last
        // test checks that it is free again.
        ASSERT_TRUE(sync_.keyLock.WaitFor(0ms));
    }
    void TearDown() override { dialog_->Unregister(); }

    engine::CThreadMgrEx registry_;
    engine::EngineSync sync_;
    std::shared_ptr<platform::QueueTarget> dialog_;
    engine::CryptTask tasks_[2];
};

TEST_F(ReportTaskDoneTest, WithAHandleTheLastTaskCarriesItInLParam) {
    // Task 1 ends first and is not the last of the group, so its handle travels in a
    // ProgressRecord payload; task 2 closes the group and carries its handle in lParam.
    engine::ReportTaskDone(registry_, tasks_[0], 700);
    engine::ReportTaskDone(registry_, tasks_[1], 701);
    dialog_->Pump();
    const auto& m = dialog_->handled();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].msg, engine::kWmCryptDone);
    EXPECT_EQ(m[0].wParam, engine::kDoneTaskWithHandle);
    ASSERT_NE(m[0].PayloadAs<engine::ProgressRecord>(), nullptr);
    EXPECT_EQ(m[0].PayloadAs<engine::ProgressRecord>()->taskHandle, 700);
    EXPECT_EQ(m[1].wParam, engine::kDoneLastTaskWithHandle);
    EXPECT_EQ(m[1].lParam, 701);
}

TEST_F(ReportTaskDoneTest, WithoutAHandleTheTaskIdIsSent) {
    // A handle of 0 counts as no handle, so both messages carry the task id in lParam instead: 1,
    // then 2.
    engine::ReportTaskDone(registry_, tasks_[0], 0);
    engine::ReportTaskDone(registry_, tasks_[1], 0);
    dialog_->Pump();
    const auto& m = dialog_->handled();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].wParam, engine::kDoneTask);
    EXPECT_EQ(m[0].lParam, 1);
    EXPECT_EQ(m[1].wParam, engine::kDoneLastTask);
    EXPECT_EQ(m[1].lParam, 2);
}

TEST_F(ReportTaskDoneTest, EveryEndingReportsOnceAndReleasesTheKeyEvenWithoutADialog) {
    dialog_->Unregister();  // the group's dialog was closed by a cancel
    {
        // The inner scope makes the ending's destructor run before the checks below, as it would
        // when a worker returns.
        engine::TaskEnding ending(registry_, sync_, tasks_[0]);
        ending.SetHandle(9);
        // The second Report must add nothing, so the group still lacks one count after this block.
        ending.Report();
        ending.Report();
    }
    // Succeeds only if the ending released the key lock taken in SetUp, even though no dialog
    // received its report.
    EXPECT_TRUE(sync_.keyLock.WaitFor(0ms));
    EXPECT_TRUE(registry_.IsReleased(1));
    // Exactly one count for task 1: the second task completes the group.
    EXPECT_TRUE(registry_.CountTaskDone(1));
}

}  // namespace
