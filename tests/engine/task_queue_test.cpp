/*
 * Tests CTaskQueue, which turns decryption requests into numbered tasks, one group per request,
 * and serves them in order on a queue thread. That thread starts when needed and ends once the
 * queue is drained or stopped. The fixture swaps the decryption job body for one that records each
 * task and its dialog, waits on a gate, then releases the shared key lock as a real decryption
 * does. The queue thread serves the next task only after that release. The fake main window
 * answers group-dialog requests by creating and registering a dialog, and the tests pump it so the
 * queue can proceed.
 */
#include "engine/task_queue.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>

#include "engine/engine_sync.h"
#include "engine/messages.h"
#include "engine/queue_thread.h"
#include "engine/thread_registry.h"
#include "engine/worker_thread.h"
#include "platform/queue_target.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using engine::CryptTask;

// A queue with its own registry and events, a main window that creates group dialogs like the
// real one, and decryption workers that record what they serve.
class TaskQueueTest : public testing::Test {
  protected:
    void SetUp() override {
        // Each group gets its own dialog target, registered before dialogReady is set, so the
        // workers of that group report to it.
        mainWindow_ = platform::QueueTarget::Create([this](const platform::Message& m) {
            if (m.msg != engine::kWmCreateGroupDialog)
                return;
            const CryptTask* task = m.PayloadAs<CryptTask>();
            ASSERT_NE(task, nullptr);
            dialogRequests_.push_back(task->GroupId);
            auto dialog = platform::QueueTarget::Create();
            registry_.RegisterGroupDialog(task->GroupId, dialog->id());
            dialogs_.push_back(dialog);
            sync_.dialogReady.Set();
        });
        sync_.mainWindow = mainWindow_->id();
        // The gate is manual-reset and starts set, so workers pass straight through unless a test
        // resets it.
        engine::SetJobBody(engine::JobKind::DecryptTask,
                           [this](engine::CEncryptDecryptProgressThread& w) {
                               {
                                   std::lock_guard lock(mutex_);
                                   served_.push_back(w.task());
                                   servedDialogs_.push_back(w.DialogWindow());
                               }
                               servedChanged_.notify_all();
                               gate_.Wait();
                               // As a real decryption does once its key is in hand.
                               registry_.ReleaseKeyLock(w.task().TaskId, sync_.keyLock);
                           });
    }

    void TearDown() override {
        // The gate opens before Shutdown so no worker is left blocked on it. The global job body
        // is cleared afterwards so nothing calls into this fixture once it is gone.
        gate_.Set();
        queue_.Shutdown();
        registry_.ReleaseThreadAndGdiSource(true);
        engine::SetJobBody(engine::JobKind::DecryptTask, nullptr);
        mainWindow_->Unregister();
        for (auto& d : dialogs_)
            d->Unregister();
    }

    std::string MakeFile(const std::string& name) {
        return testsupport::WriteFile(dir_ / name, "envelope").string();
    }

    std::unique_ptr<engine::CryptRequest> Request(const std::vector<std::string>& items) {
        auto request = engine::NewRequest();
        // The target is the temporary folder; items are added as given, whether or not they exist.
        request->Kind = engine::kKindDecrypt;
        request->SetTarget(dir_.str());
        for (const auto& item : items)
            request->AddItem(item);
        return request;
    }

    // Pumps the main window until `count` tasks were served.
    bool WaitServed(std::size_t count) {
        // Pumping is needed because group dialogs are created only in the main window's handler.
        return mainWindow_->PumpUntil(
            [&] {
                std::lock_guard lock(mutex_);
                return served_.size() >= count;
            },
            10s);
    }

    std::vector<CryptTask> Served() {
        std::lock_guard lock(mutex_);
        return served_;
    }

    testsupport::TempDir dir_;
    engine::CThreadMgrEx registry_;
    engine::EngineSync sync_;
    // queue_ is declared after registry_ and sync_, so both are built before the queue is
    // constructed from them.
    engine::CTaskQueue queue_{registry_, sync_};
    std::shared_ptr<platform::QueueTarget> mainWindow_;
    std::vector<std::shared_ptr<platform::QueueTarget>> dialogs_;
    std::vector<int> dialogRequests_;
    platform::Event gate_{platform::Event::Reset::Manual, true};
    std::mutex mutex_;
    std::condition_variable servedChanged_;
    std::vector<CryptTask> served_;
    std::vector<platform::WindowId> servedDialogs_;  // the dialog each served worker reports to
};

TEST_F(TaskQueueTest, OnlyEncryptedFilesBecomeTasksOfOneGroup) {
    // A folder named like an envelope, a missing path, and names ending in .p7m.bak or .p7 are all
    // skipped; the .p7m match ignores case.
    std::filesystem::create_directories(dir_ / "folder.p7m");
    auto request =
        Request({(dir_ / "folder.p7m").string(), MakeFile("a.P7M"), (dir_ / "missing.p7m").string(),
                 MakeFile("b.p7m"), MakeFile("c.P7m"), MakeFile("d.p7m.bak"), MakeFile("e.p7")});
    ASSERT_TRUE(queue_.AddTask(*request));
    ASSERT_TRUE(WaitServed(3));
    auto served = Served();
    ASSERT_EQ(served.size(), 3u);
    const char* names[] = {"a.P7M", "b.p7m", "c.P7m"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(std::filesystem::path(served[i].SourceFile).filename(), names[i]);
        EXPECT_EQ(served[i].GroupId, 1);
        // Task numbers start at 1 and follow the order of the request's items.
        EXPECT_EQ(served[i].TaskId, i + 1);
        EXPECT_EQ(served[i].Kind, engine::kKindDecrypt);
        EXPECT_EQ(std::string(served[i].TargetDir), dir_.str());
    }
    // The group was registered with total 3: the third report completes it.
    EXPECT_FALSE(registry_.CountTaskDone(1));
    EXPECT_FALSE(registry_.CountTaskDone(1));
    EXPECT_TRUE(registry_.CountTaskDone(1));
    EXPECT_EQ(dialogRequests_, std::vector<int>{1});
}

TEST_F(TaskQueueTest, ARequestThatAddsNothingUsesNoGroupNumberAndStartsNoThread) {
    std::filesystem::create_directories(dir_ / "only-folder");
    // Neither a folder nor a .txt file qualifies, so nothing is queued.
    EXPECT_FALSE(queue_.AddTask(*Request({(dir_ / "only-folder").string(), MakeFile("x.txt")})));
    EXPECT_EQ(queue_.QueueThreadsStarted(), 0);
    ASSERT_TRUE(queue_.AddTask(*Request({MakeFile("y.p7m")})));
    ASSERT_TRUE(WaitServed(1));
    // The refused request took no group or task number, so the next request gets 1 for both.
    EXPECT_EQ(Served()[0].GroupId, 1);
    EXPECT_EQ(Served()[0].TaskId, 1);
}

TEST_F(TaskQueueTest, TwoRequestsAreServedInOrderByOneThreadWithOneDialogPerGroup) {
    ASSERT_TRUE(sync_.keyLock.WaitFor(0ms));  // hold the key: the queue thread must wait
    ASSERT_TRUE(queue_.AddTask(*Request({MakeFile("1.p7m"), MakeFile("2.p7m")})));
    ASSERT_TRUE(queue_.AddTask(*Request({MakeFile("3.p7m"), MakeFile("4.p7m")})));
    // Both requests are queued while the first thread still waits for the key, so no second thread
    // starts.
    EXPECT_EQ(queue_.QueueThreadsStarted(), 1);
    sync_.keyLock.Set();
    ASSERT_TRUE(WaitServed(4));
    auto served = Served();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(served[i].TaskId, i + 1);
        // Tasks 1 and 2 belong to the first request's group, and tasks 3 and 4 to the second's.
        EXPECT_EQ(served[i].GroupId, i < 2 ? 1 : 2);
    }
    EXPECT_EQ(queue_.QueueThreadsStarted(), 1);
    EXPECT_EQ(dialogRequests_, (std::vector<int>{1, 2}));
    std::lock_guard lock(mutex_);
    ASSERT_EQ(servedDialogs_.size(), 4u);
    EXPECT_NE(registry_.DialogOfGroup(1), registry_.DialogOfGroup(2));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(servedDialogs_[i], registry_.DialogOfGroup(i < 2 ? 1 : 2)) << "task " << i + 1;
}

TEST_F(TaskQueueTest, StopRequestEmptiesTheQueueAndAFreshThreadServesTheNextRequest) {
    std::vector<int> endedGroups;
    registry_.SetGroupEndedHook([&](int groupId) { endedGroups.push_back(groupId); });
    gate_.ResetEvent();  // the first worker keeps the key until the gate opens
    ASSERT_TRUE(queue_.AddTask(
        *Request({MakeFile("first.p7m"), MakeFile("second.p7m"), MakeFile("third.p7m")})));
    ASSERT_TRUE(WaitServed(1));

    // What the progress dialog's cancel does in decryption mode.
    ASSERT_TRUE(queue_.RequestStop());
    // Releasing the key lets the queue thread, which waits for it before serving the next task,
    // see the stop and exit.
    sync_.keyLock.Set();
    ASSERT_TRUE(mainWindow_->PumpUntil(
        [&] { return queue_.LastQueueThreadExitCode() != engine::CQueueThread::kStillActive; },
        10s));
    EXPECT_EQ(queue_.LastQueueThreadExitCode(), engine::CQueueThread::kExitStopped);
    EXPECT_EQ(queue_.TaskCount(), 0u);
    // A stop drops every queued task and rewinds the read cursor to 0.
    EXPECT_EQ(queue_.ReadCursor(), 0u);
    EXPECT_TRUE(sync_.keyLock.IsSet());
    // The stopped group will never be counted complete: it ends now (its unlocked keys go).
    EXPECT_EQ(endedGroups, std::vector<int>{1});
    gate_.Set();
    // The short wait shows that opening the gate lets no further task through.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(Served().size(), 1u);  // the waiting tasks were never started

    ASSERT_TRUE(queue_.AddTask(*Request({MakeFile("after.p7m")})));
    EXPECT_EQ(queue_.QueueThreadsStarted(), 2);
    ASSERT_TRUE(WaitServed(2));
    // Task numbers keep counting after a stop, so the new task is 4 while its group is 2.
    EXPECT_EQ(Served()[1].TaskId, 4);
    EXPECT_EQ(Served()[1].GroupId, 2);
    // The queue holds only the new task, since the stop emptied it.
    EXPECT_EQ(queue_.TaskCount(), 1u);
}

TEST_F(TaskQueueTest, QueueThreadWaitsForTheMainWindow) {
    // A main window id of 0 means there is none yet, and the queue thread holds the task until one
    // is set.
    sync_.mainWindow = 0;
    ASSERT_TRUE(queue_.AddTask(*Request({MakeFile("early.p7m")})));
    std::this_thread::sleep_for(150ms);
    EXPECT_TRUE(Served().empty());
    sync_.mainWindow = mainWindow_->id();
    ASSERT_TRUE(WaitServed(1));
    EXPECT_EQ(dialogRequests_, std::vector<int>{1});
}

TEST_F(TaskQueueTest, TasksAddedAfterTheThreadEndedGetANewThread) {
    ASSERT_TRUE(queue_.AddTask(*Request({MakeFile("one.p7m")})));
    ASSERT_TRUE(WaitServed(1));
    // kExitDone means the thread ended after serving everything queued, so the next AddTask has to
    // start a second thread.
    ASSERT_TRUE(mainWindow_->PumpUntil(
        [&] { return queue_.LastQueueThreadExitCode() == engine::CQueueThread::kExitDone; }, 10s));
    ASSERT_TRUE(queue_.AddTask(*Request({MakeFile("two.p7m")})));
    ASSERT_TRUE(WaitServed(2));
    EXPECT_EQ(queue_.QueueThreadsStarted(), 2);
    EXPECT_EQ(Served()[1].TaskId, 2);
}

// Many requests from several threads while the queue thread keeps ending and restarting: every
// task is served exactly once and in creation order.
TEST_F(TaskQueueTest, ConcurrentRequestsAreNeverLeftWithoutAThread) {
    constexpr int kThreads = 3;
    constexpr int kPerThread = 10;
    std::vector<std::string> files;
    // The files are made up front, so the adder threads only call AddTask.
    for (int i = 0; i < kThreads * kPerThread; ++i)
        files.push_back(MakeFile(std::to_string(i) + ".p7m"));
    std::vector<std::thread> adders;
    for (int t = 0; t < kThreads; ++t) {
        adders.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                ASSERT_TRUE(queue_.AddTask(*Request({files[t * kPerThread + i]})));
                // Pauses of 0 to 2 ms vary the timing, so requests arrive both while the queue
                // thread runs and after it has ended.
                std::this_thread::sleep_for(std::chrono::milliseconds(i % 3));
            }
        });
    }
    for (auto& a : adders)
        a.join();
    ASSERT_TRUE(WaitServed(kThreads * kPerThread));
    auto served = Served();
    for (std::size_t i = 0; i < served.size(); ++i) {
        // Task numbers follow the order of the AddTask calls across all threads, and tasks are
        // served in that order with none skipped or repeated.
        EXPECT_EQ(served[i].TaskId, static_cast<int>(i) + 1);
    }
}

}  // namespace
