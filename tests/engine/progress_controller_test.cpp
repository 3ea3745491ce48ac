/*
 * Tests for ProgressController, which turns crypt, FTP and job-phase messages into title, bar,
 * visibility and detail changes on a ProgressView. RecordingView captures those changes, and a
 * queue-backed main window collects what the controller posts. The fixture connects the controller
 * to a real CThreadMgrEx registry, CTaskQueue and EngineSync, and ProgressHooks replace the clock,
 * the waits and the FTP cancel. The cases cover how each message type moves the bar per mode, the
 * byte-based detail lines, releasing the key lock once per task, closing a group dialog on its
 * last report, deleting staged files, and cancelling with the effect matching the mode.
 */
#include "engine/progress_controller.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/engine_sync.h"
#include "engine/task_queue.h"
#include "engine/thread_registry.h"
#include "engine/worker_thread.h"
#include "ftp/ftp_messages.h"
#include "platform/paths.h"
#include "platform/queue_target.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using engine::ProgressMode;
using engine::ProgressRecord;

// Each view call is stored for later checks. The bar starts at -1 so a test can tell that SetBar
// was never called.
class RecordingView : public engine::ProgressView {
  public:
    void SetTitle(const std::string& title) override { titles.push_back(title); }
    void SetBar(int position) override { bar = position; }
    void SetShown(bool isShown) override { shown = isShown; }
    void CloseWindow() override { ++closes; }
    void SetDetails(const engine::ProgressTexts& texts) override { details = texts; }

    std::vector<std::string> titles;
    engine::ProgressTexts details;
    int bar = -1;
    bool shown = true;
    int closes = 0;
};

// Builds a crypt-progress message whose payload is a ProgressRecord carrying the task handle,
// stage and percent. The handle is narrowed to std::int32_t to fit the record's field.
platform::Message Progress(engine::TaskHandle handle, int stage, int percent) {
    ProgressRecord record;
    record.taskHandle = static_cast<std::int32_t>(handle);
    record.stage = stage;
    record.percent = percent;
    return platform::Message{engine::kWmCryptProgress, engine::kProgressRecord, 0,
                             platform::MakePayload<ProgressRecord>(record)};
}

platform::Message Plain(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
    return platform::Message{msg, wParam, lParam, nullptr};
}

class ProgressControllerTest : public testing::Test {
  protected:
    void SetUp() override {
        mainWindow_ = platform::QueueTarget::Create();
        sync_.mainWindow = mainWindow_->id();
        // Taking the key here plays the part of the running task. Later tests can then see the
        // controller release it, because each successful WaitFor takes the signal back.
        ASSERT_TRUE(sync_.keyLock.WaitFor(0ms));  // the key is taken by the running task
        hooks_.cancelWait = 100ms;
        hooks_.deleteRetryPause = 1ms;
        // The FTP cancel is replaced by a counter, so the tests can check whether a cancel stopped
        // a transfer.
        hooks_.cancelFtp = [this] { ++ftpCancels_; };
    }
    void TearDown() override {
        // The queue is shut down before the main window unregisters, so any thread still running
        // cannot post to a target that is gone.
        queue_.Shutdown();
        mainWindow_->Unregister();
    }

    std::unique_ptr<engine::ProgressController> Make(
        ProgressMode mode,
        std::shared_ptr<engine::CEncryptDecryptProgressThread> worker = nullptr) {
        auto controller = std::make_unique<engine::ProgressController>(
            view_, mode, std::move(worker), registry_, queue_, sync_, hooks_);
        controller->Initialise(dialogId_);
        return controller;
    }

    // A decryption task known to the registry, holding the key lock, with a middleware handle.
    void RegisterTask(int taskId, engine::TaskHandle handle) {
        registry_.RegisterTaskGroup(taskId, 1);
        registry_.SetReleased(taskId, false);
        // The registry must hold a task's handle before a progress record naming that handle can
        // be matched to its task.
        registry_.SetTaskHandle(taskId, handle);
    }

    // Pump delivers whatever the controller posted to the main window. Only the message ids are
    // returned; the full messages stay in handled().
    std::vector<std::uint32_t> MainWindowMessages() {
        mainWindow_->Pump();
        std::vector<std::uint32_t> result;
        for (const auto& m : mainWindow_->handled())
            result.push_back(m.msg);
        return result;
    }

    RecordingView view_;
    engine::CThreadMgrEx registry_;
    engine::EngineSync sync_;
    engine::CTaskQueue queue_{registry_, sync_};
    engine::ProgressHooks hooks_;
    std::shared_ptr<platform::QueueTarget> mainWindow_;
    platform::WindowId dialogId_ = 4242;
    int ftpCancels_ = 0;
};

TEST_F(ProgressControllerTest, InitialisationSetsTitleBarAndTellsTheWorker) {
    auto worker = engine::CEncryptDecryptProgressThread::Create();
    auto controller = Make(ProgressMode::LocalEncrypt, worker);
    // The worker learns the dialog's id during Initialise, which is how it knows where to send its
    // messages.
    EXPECT_EQ(view_.titles, std::vector<std::string>{"文件处理中"});
    EXPECT_EQ(view_.bar, 0);
    EXPECT_EQ(worker->DialogWindow(), dialogId_);
}

TEST_F(ProgressControllerTest, PreparationStagesHideTheDialogAndDataStagesShowIt) {
    auto controller = Make(ProgressMode::LocalEncrypt);
    // The handle 9 is not registered, and the bar and visibility still follow the stage.
    // Preparation stages hide the dialog, and data stages show it and set the bar.
    controller->Handle(Progress(9, engine::kStageEncryptPrepare, 0));
    EXPECT_FALSE(view_.shown);
    EXPECT_EQ(view_.titles.back(), "加密文件");
    controller->Handle(Progress(9, engine::kStageEncryptData, 37));
    EXPECT_TRUE(view_.shown);
    EXPECT_EQ(view_.bar, 37);
    controller->Handle(Progress(9, engine::kStageDecryptPrepare, 0));
    EXPECT_FALSE(view_.shown);
    EXPECT_EQ(view_.titles.back(), "解密文件");
    controller->Handle(
        Plain(engine::kWmCryptProgress, engine::kProgressPacking, 64));  // packing progress
    EXPECT_EQ(view_.bar, 64);
    // A copy to or from a share moves the bar, kept within 0..100, and leaves the dialog open.
    controller->Handle(Plain(engine::kWmCryptProgress, engine::kProgressTransfer, 12));
    EXPECT_EQ(view_.bar, 12);
    // A transfer value of 130 is clamped to 100.
    controller->Handle(Plain(engine::kWmCryptProgress, engine::kProgressTransfer, 130));
    EXPECT_EQ(view_.bar, 100);
    EXPECT_FALSE(controller->closed());
}

// The lines beside the bar follow the job's phases: the bar starting again is explained.
// An FTP batch whose files' sizes are known moves one bar over the batch; the session's
// percentages are per file.
TEST_F(ProgressControllerTest, AnFtpBatchMovesOneBarOverAllItsFiles) {
    auto controller = Make(ProgressMode::UploadOnly);
    engine::JobPhaseStart batch;
    batch.phase = engine::JobPhase::Uploading;
    batch.fileName = "a.P7M";
    batch.fileCount = 2;
    // The batch's sizes add up to 4000 bytes. A per-file value of 100 for the first file means
    // 1000 bytes done, which is 1000 / 4000 = 25% of the whole batch. The 4000 bytes are shown as
    // 3.9 KB (4000 / 1024 ≈ 3.9).
    batch.fileBytes = {1000, 3000};
    controller->Handle(platform::Message{engine::kWmJobPhase, engine::kPhaseStarted, 0,
                                         platform::MakePayload<engine::JobPhaseStart>(batch)});
    controller->Handle(Plain(ftp::kWmFtpProgress, 100, 0));
    EXPECT_EQ(view_.bar, 25);
    EXPECT_EQ(view_.details.amount, "25%\u30001000 B / 3.9 KB");
    // The crypt-progress message with code 0 matches none of the codes used above, so the bar and
    // the lines stay where they were.
    controller->Handle(Plain(engine::kWmCryptProgress, 0, 0));  // unrelated: nothing moves
    EXPECT_EQ(view_.bar, 25);
    EXPECT_EQ(view_.details.phase, "正在上传：a.P7M 等 2 个文件");
}

TEST_F(ProgressControllerTest, DetailsNameThePhaseTheFileAndTheBytes) {
    auto now = engine::ProgressClock::time_point{} + 100s;
    // The clock is replaced by a variable the test moves forward by hand, so the speed and time
    // left come out exact.
    hooks_.now = [&now] { return now; };
    auto controller = Make(ProgressMode::LocalEncrypt);
    engine::JobPhaseStart packing;
    packing.phase = engine::JobPhase::Packing;
    packing.fileName = "photos";
    packing.totalBytes = 4096;
    packing.countsBytes = true;
    controller->Handle(platform::Message{engine::kWmJobPhase, engine::kPhaseStarted, 0,
                                         platform::MakePayload<engine::JobPhaseStart>(packing)});
    EXPECT_EQ(view_.details.phase, "正在打包：photos");
    now += 2s;
    controller->Handle(Plain(engine::kWmJobPhase, engine::kPhaseBytesDone, 1024));
    // 1024 of 4096 bytes is 25%.
    EXPECT_EQ(view_.bar, 25);  // the bytes move the bar within a large file
    // The count of entries still moves the bar; the lines keep to the bytes.
    controller->Handle(Plain(engine::kWmCryptProgress, engine::kProgressPacking, 50));
    EXPECT_EQ(view_.bar, 50);
    EXPECT_EQ(view_.details.amount, "25%\u30001.0 KB / 4.0 KB");
    // Two seconds for 1024 bytes gives 512 B per second. The remaining 3072 bytes at that rate
    // take 6 seconds.
    EXPECT_EQ(view_.details.speed, "速度 512 B/秒\u3000剩余约 6 秒");

    // The middleware's stages switch to encrypting; its record carries the bytes.
    engine::JobPhaseStart encrypting;
    encrypting.phase = engine::JobPhase::Encrypting;
    encrypting.fileName = "photos.ZIP";
    controller->Handle(platform::Message{engine::kWmJobPhase, engine::kPhaseStarted, 0,
                                         platform::MakePayload<engine::JobPhaseStart>(encrypting)});
    controller->Handle(Progress(9, engine::kStageEncryptPrepare, 0));
    now += 1s;
    ProgressRecord record;
    record.taskHandle = 9;
    record.stage = engine::kStageEncryptData;
    // The total is totalHigh × 2^32 + totalLow = 4 GiB. The done count is 2^30 = 1 GiB, or 25%.
    record.totalHigh = 1;  // 4 GiB + 0
    record.doneHigh = 0;
    record.doneLow = 1 << 30;  // 1 GiB
    record.percent = 25;
    controller->Handle(platform::Message{engine::kWmCryptProgress, engine::kProgressRecord, 0,
                                         platform::MakePayload<ProgressRecord>(record)});
    EXPECT_EQ(view_.bar, 25);
    EXPECT_EQ(view_.details.phase, "正在加密：photos.ZIP");
    EXPECT_EQ(view_.details.amount, "25%\u30001.00 GB / 4.00 GB");
    // The encrypting phase started at 102 s and the record came at 103 s, so 1 GiB in 1 s gives
    // 1.00 GB per second. The remaining 3 GiB takes 3 seconds.
    EXPECT_EQ(view_.details.speed, "速度 1.00 GB/秒\u3000剩余约 3 秒");
    // Between messages the time goes on.
    now += 2s;
    // Details recomputes from the clock without a new message. At 105 s, 1 GiB over 3 s is 1024 /
    // 3 ≈ 341.3 MB per second, and 3 GiB at that rate takes 9 seconds.
    EXPECT_EQ(controller->Details().speed, "速度 341.3 MB/秒\u3000剩余约 9 秒");
}

TEST_F(ProgressControllerTest, DataProgressReleasesTheKeyLockOnlyOnce) {
    RegisterTask(3, 77);
    auto controller = Make(ProgressMode::DecryptGroup);
    controller->Handle(Progress(77, engine::kStageDecryptData, 10));
    // The first data-stage record for handle 77 releases the key, and this WaitFor takes it back.
    EXPECT_TRUE(sync_.keyLock.WaitFor(0ms));
    controller->Handle(Progress(77, engine::kStageDecryptData, 20));
    // A second data record does not set the key again. Neither does the end of task 3, whose key
    // was already released.
    EXPECT_FALSE(sync_.keyLock.IsSet());
    controller->Handle(
        Plain(engine::kWmCryptDone, engine::kDoneTask, 3));  // the task ends: already released
    EXPECT_FALSE(sync_.keyLock.IsSet());
}

TEST_F(ProgressControllerTest, AGroupOfThreeKeepsOneDialogUntilTheLastReport) {
    RegisterTask(1, 101);
    RegisterTask(2, 102);
    RegisterTask(3, 103);
    auto controller = Make(ProgressMode::DecryptGroup);
    ProgressRecord block;
    block.taskHandle = 101;
    // A done message can name its task in two ways: through the handle in a ProgressRecord, or
    // through the task id in lParam. Each of the first two reports releases the key but leaves the
    // dialog open.
    controller->Handle(platform::Message{engine::kWmCryptDone, engine::kDoneTaskWithHandle, 0,
                                         platform::MakePayload<ProgressRecord>(block)});
    EXPECT_TRUE(sync_.keyLock.WaitFor(0ms));
    controller->Handle(
        Plain(engine::kWmCryptDone, engine::kDoneTask, 2));  // ended without a handle
    EXPECT_TRUE(sync_.keyLock.WaitFor(0ms));
    EXPECT_EQ(view_.closes, 0);
    controller->Handle(
        Plain(engine::kWmCryptDone, engine::kDoneLastTaskWithHandle, 103));  // the last one
    EXPECT_TRUE(sync_.keyLock.WaitFor(0ms));
    EXPECT_EQ(view_.closes, 1);
    EXPECT_EQ(view_.bar, 100);
    auto messages = MainWindowMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(mainWindow_->handled()[0].msg, engine::kWmRefreshPanes);
    EXPECT_EQ(mainWindow_->handled()[0].wParam, engine::kLeftReloaded);
    EXPECT_EQ(mainWindow_->handled()[0].lParam, engine::kRightKept);
    // Later messages for the closed dialog are ignored.
    controller->Handle(Progress(103, engine::kStageDecryptData, 50));
    EXPECT_EQ(view_.bar, 100);
}

TEST_F(ProgressControllerTest, DoneInUploadModeOnlyRetitles) {
    auto controller = Make(ProgressMode::EncryptUpload);
    // In upload mode, the end of the encryption step changes only the title. The dialog stays open
    // for the upload, and the bar stays at 0.
    controller->Handle(Plain(engine::kWmCryptDone, engine::kDoneJob, engine::kEndOfJob));
    EXPECT_EQ(view_.titles.back(), "准备上传服务器");
    EXPECT_EQ(view_.closes, 0);
    EXPECT_EQ(view_.bar, 0);
}

struct FtpCase {
    ProgressMode mode;
    std::uintptr_t code;
    bool closes;
    // An empty title means the initial title set during Initialise should still be the last one.
    const char* title;  // expected last title, "" for unchanged
    bool refreshes;
    bool batchDone;
    friend void PrintTo(const FtpCase& c, std::ostream* os) {
        *os << "mode " << static_cast<int>(c.mode) << " code " << c.code;
    }
};

class FtpProgress : public ProgressControllerTest, public testing::WithParamInterface<FtpCase> {};

TEST_P(FtpProgress, ReactsByMode) {
    const auto& c = GetParam();
    auto controller = Make(c.mode);
    controller->Handle(Plain(ftp::kWmFtpProgress, c.code, 0));
    // Every FTP code first sets the bar to the code, clamped at kProgressFull. The table gives
    // each case's expected close, title, refresh and batch-done signal.
    EXPECT_EQ(view_.bar, static_cast<int>(std::min<std::uintptr_t>(c.code, ftp::kProgressFull)));
    EXPECT_EQ(view_.closes, c.closes ? 1 : 0);
    EXPECT_EQ(view_.titles.back(), std::string(*c.title ? c.title : "文件处理中"));
    EXPECT_EQ(!MainWindowMessages().empty(), c.refreshes);
    EXPECT_EQ(sync_.batchDone.IsSet(), c.batchDone);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, FtpProgress,
    testing::Values(
        FtpCase{ProgressMode::UploadOnly, 55, false, "", false, false},
        FtpCase{ProgressMode::UploadOnly, ftp::kProgressFileFinished, true, "", false, false},
        FtpCase{ProgressMode::UploadOnly, ftp::kProgressBatchFinished, true, "", false, false},
        FtpCase{ProgressMode::EncryptUpload, ftp::kProgressBatchFinished, true, "", false, false},
        FtpCase{ProgressMode::EncryptUpload, ftp::kProgressFull, false, "准备删除临时文件", false,
                false},
        FtpCase{ProgressMode::EncryptUpload, ftp::kProgressFileFinished, true, "正在删除临时文件",
                false, false},
        FtpCase{ProgressMode::DownloadDecrypt, ftp::kProgressBatchFailed, true, "", false, false},
        FtpCase{ProgressMode::DownloadDecrypt, ftp::kProgressBatchFinished, true, "", true, true},
        FtpCase{ProgressMode::LocalEncrypt, ftp::kProgressBatchFinished, false, "", false, false}));

TEST_F(ProgressControllerTest, UploadEndDeletesTheStagedFileAndItsPlainSource) {
    std::string temp = platform::ScratchFolder("temp");
    ASSERT_FALSE(temp.empty());
    testsupport::WriteFile(temp + "report.doc.P7M", "envelope");
    testsupport::WriteFile(temp + "report.doc", "plain");
    testsupport::WriteFile(temp + "other.P7M", "kept");
    auto worker = engine::CEncryptDecryptProgressThread::Create();
    // The staged name is the envelope to delete. Its plain source is the same name without the
    // ".P7M" suffix. "other.P7M" checks that nothing else in the scratch folder is touched.
    worker->SetStagedUploadName("report.doc.P7M");
    auto controller = Make(ProgressMode::EncryptUpload, worker);
    controller->Handle(Plain(ftp::kWmFtpProgress, ftp::kProgressFileFinished, 0));
    EXPECT_FALSE(std::filesystem::exists(temp + "report.doc.P7M"));
    EXPECT_FALSE(std::filesystem::exists(temp + "report.doc"));
    EXPECT_TRUE(std::filesystem::exists(temp + "other.P7M"));
    // The kept file is removed by hand because the scratch folder is shared and is not a TempDir.
    std::filesystem::remove(temp + "other.P7M");
}

TEST_F(ProgressControllerTest, CancelOfALocalEncryptionAbortsItsTask) {
    std::vector<engine::TaskHandle> aborted;
    // The abort hook records the handles it receives instead of aborting real tasks. It is reset
    // before the checks so it never outlives the vector it captures.
    engine::SetAbortTaskHook([&](engine::TaskHandle h) { aborted.push_back(h); });
    auto worker = engine::CEncryptDecryptProgressThread::Create();
    ASSERT_TRUE(worker->Start(engine::JobKind::EncryptLocal));
    worker->SetTaskHandle(31);
    auto controller = Make(ProgressMode::LocalEncrypt, worker);
    controller->Cancel();
    engine::SetAbortTaskHook(nullptr);
    EXPECT_TRUE(worker->Cancelled());
    EXPECT_EQ(aborted, std::vector<engine::TaskHandle>{31});
    EXPECT_EQ(view_.closes, 1);
    EXPECT_TRUE(controller->cancelled());
    // A local encryption cancel aborts only the worker's task, handle 31. The FTP cancel is not
    // called.
    EXPECT_EQ(ftpCancels_, 0);
}

TEST_F(ProgressControllerTest, CancelOfAnFtpJobStopsTheTransferAndLeavesOtherJobsFiles) {
    const std::string zip = platform::ScratchFolder("zip");
    ASSERT_FALSE(zip.empty());
    // The archive belongs to a different job folder. The cancel must stop the transfer without
    // removing it.
    testsupport::WriteFile(zip + "job-elsewhere/packing.zip", "another job's archive");
    auto worker = engine::CEncryptDecryptProgressThread::Create();
    auto controller = Make(ProgressMode::DownloadDecrypt, worker);
    controller->Cancel();
    EXPECT_EQ(ftpCancels_, 1);
    EXPECT_EQ(testsupport::ReadFile(zip + "job-elsewhere/packing.zip"), "another job's archive");
    std::filesystem::remove_all(zip + "job-elsewhere");
    EXPECT_TRUE(worker->Cancelled());
    EXPECT_EQ(view_.closes, 1);
    EXPECT_TRUE(controller->cancelled());
}

// Cancelling a decryption group while two tasks still wait ends the queue thread, aborts the
// running worker and leaves the two waiting tasks unprocessed.
TEST_F(ProgressControllerTest, CancelOfADecryptionGroupStopsTheQueue) {
    // SetUp took the key, so it is set again here to let the queue's first task take it.
    sync_.keyLock.Set();
    testsupport::TempDir dir;
    std::vector<int> served;
    std::mutex servedMutex;
    engine::SetJobBody(engine::JobKind::DecryptTask, [&](engine::CEncryptDecryptProgressThread& w) {
        {
            std::lock_guard lock(servedMutex);
            served.push_back(w.task().TaskId);
        }
        // Task 1 gets handle 501. The body then keeps the key by spinning until it is cancelled,
        // so tasks 2 and 3 can never start.
        w.SetTaskHandle(500 + w.task().TaskId);
        registry_.SetTaskHandle(w.task().TaskId, w.TaskHandleValue());
        while (!w.Cancelled())
            std::this_thread::sleep_for(2ms);  // holds the key until aborted
    });
    std::vector<engine::TaskHandle> aborted;
    std::mutex abortedMutex;
    engine::SetAbortTaskHook([&](engine::TaskHandle h) {
        std::lock_guard lock(abortedMutex);
        aborted.push_back(h);
    });
    registry_.RegisterGroupDialog(1, dialogId_);
    auto request = engine::NewRequest();
    request->Kind = engine::kKindDecrypt;
    for (const char* name : {"a.p7m", "b.p7m", "c.p7m"}) {
        request->AddItem(testsupport::WriteFile(dir / name, "x").string());
    }
    // One request with three items is queued. The waiting below then allows up to 500 × 5 ms = 2.5
    // s for task 1 to start and for its handle 501 to be registered.
    ASSERT_TRUE(queue_.AddTask(*request));
    for (int i = 0; i < 500; ++i) {
        std::lock_guard lock(servedMutex);
        if (!served.empty() && registry_.TaskOfHandle(501) == 1)
            break;
        std::this_thread::sleep_for(5ms);
    }
    auto controller = Make(ProgressMode::DecryptGroup);
    // Cancelling now hits a running task with two more waiting, the case this test is about.
    controller->Cancel();
    for (int i = 0; i < 500 && queue_.QueueThreadActive(); ++i)
        std::this_thread::sleep_for(5ms);
    engine::SetJobBody(engine::JobKind::DecryptTask, nullptr);
    engine::SetAbortTaskHook(nullptr);

    EXPECT_FALSE(queue_.QueueThreadActive());
    // With the queue thread gone, its exit code is -2, no tasks are left, only task 1 ran, and its
    // handle alone was aborted. The main window got exactly one pane refresh.
    EXPECT_EQ(queue_.LastQueueThreadExitCode(), -2);
    EXPECT_EQ(queue_.TaskCount(), 0u);
    {
        std::lock_guard lock(servedMutex);
        EXPECT_EQ(served, std::vector<int>{1});
    }
    EXPECT_EQ(aborted, std::vector<engine::TaskHandle>{501});
    EXPECT_EQ(view_.closes, 1);
    EXPECT_EQ(MainWindowMessages(), std::vector<std::uint32_t>{engine::kWmRefreshPanes});
    // Releases whatever the registry still holds for the group, so nothing carries over into later
    // tests.
    registry_.ReleaseThreadAndGdiSource(true);
}

}  // namespace
