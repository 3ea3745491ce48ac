/*
 * Tests for CEncryptDecryptProgressThread workers. Start creates a suspended thread, and only
 * after Resume does that thread run the body installed for its job kind with SetJobBody.
 * Cancelling a worker calls the abort-task hook, depending on its state and handle. The tests also
 * drive CThreadMgrEx releasing its workers: a forced release cancels them and waits for them, and
 * ended workers are dropped when the next one is registered. Job bodies and the abort hook are
 * global, and their lambdas capture the locals of one test, so the fixture clears them after each
 * test.
 */
#include "engine/worker_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "engine/thread_registry.h"
#include "platform/paths.h"

namespace {

using namespace std::chrono_literals;
using engine::CEncryptDecryptProgressThread;
using engine::JobKind;

// Pairs a job kind with the state number a worker must report right after starting that kind.
struct KindCase {
    JobKind kind;
    int state;
    // Gives gtest a readable parameter description instead of a raw byte dump.
    friend void PrintTo(const KindCase& c, std::ostream* os) {
        *os << "kind " << static_cast<int>(c.kind);
    }
};

class WorkerStartState : public testing::TestWithParam<KindCase> {};

TEST_P(WorkerStartState, StartSetsKindAndInitialState) {
    auto worker = CEncryptDecryptProgressThread::Create();
    EXPECT_EQ(worker->jobKind(), JobKind::NotStarted);
    EXPECT_EQ(worker->state(), engine::kStateNotStarted);
    ASSERT_TRUE(worker->Start(GetParam().kind));
    EXPECT_EQ(worker->jobKind(), GetParam().kind);
    EXPECT_EQ(worker->state(), GetParam().state);
    // A worker starts only once; a second Start on the same worker fails.
    EXPECT_FALSE(worker->Start(GetParam().kind));
}

INSTANTIATE_TEST_SUITE_P(Kinds, WorkerStartState,
                         testing::Values(KindCase{JobKind::EncryptLocal, 0},
                                         KindCase{JobKind::DecryptTask, 1},
                                         KindCase{JobKind::UploadOnly, 6},
                                         KindCase{JobKind::EncryptUpload, 2},
                                         KindCase{JobKind::DownloadDecrypt, 4}));

class WorkerTest : public testing::Test {
  protected:
    void TearDown() override {
        // Only these two kinds get bodies in these tests, so only they need resetting.
        for (auto kind : {JobKind::EncryptLocal, JobKind::DecryptTask}) {
            engine::SetJobBody(kind, nullptr);
        }
        engine::SetAbortTaskHook(nullptr);
    }
};

TEST_F(WorkerTest, JobRunsOnlyAfterResumeOnItsOwnThread) {
    std::atomic<bool> ran{false};
    engine::SetJobBody(JobKind::EncryptLocal, [&](CEncryptDecryptProgressThread&) { ran = true; });
    auto worker = CEncryptDecryptProgressThread::Create();
    ASSERT_TRUE(worker->Start(JobKind::EncryptLocal));
    // The pause gives a wrongly started thread time to run the body, which the next check would
    // then catch.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(ran.load());
    EXPECT_TRUE(worker->IsRunning());  // created suspended counts as still active
    worker->Resume();
    ASSERT_TRUE(worker->WaitForEnd(5s));
    EXPECT_TRUE(ran.load());
    EXPECT_FALSE(worker->IsRunning());
    EXPECT_FALSE(worker->threadIdText().empty());
    // The thread id recorded by the worker differs from the test thread's, which shows the body
    // ran on its own thread.
    EXPECT_NE(worker->threadIdText(), platform::ThreadIdText());
}

// An exception that escapes a job body ends that job only: the thread ends normally and the
// next worker runs.
TEST_F(WorkerTest, AnExceptionEscapingAJobEndsOnlyThatJob) {
    std::atomic<int> runs{0};
    engine::SetJobBody(JobKind::DecryptTask, [&](CEncryptDecryptProgressThread&) {
        // Only the first run throws, so the second worker shows that the failure did not stop
        // later jobs.
        if (++runs == 1)
            throw std::bad_alloc();
    });
    for (int i = 0; i < 2; ++i) {
        auto worker = CEncryptDecryptProgressThread::Create();
        ASSERT_TRUE(worker->Start(JobKind::DecryptTask));
        worker->Resume();
        ASSERT_TRUE(worker->WaitForEnd(5s));
        EXPECT_FALSE(worker->IsRunning());
    }
    EXPECT_EQ(runs.load(), 2);
}

TEST_F(WorkerTest, AWorkerNeverResumedIsReleasedWithoutRunningItsJob) {
    std::atomic<bool> ran{false};
    engine::SetJobBody(JobKind::EncryptLocal, [&](CEncryptDecryptProgressThread&) { ran = true; });
    {
        auto worker = CEncryptDecryptProgressThread::Create();
        ASSERT_TRUE(worker->Start(JobKind::EncryptLocal));
    }
    EXPECT_FALSE(ran.load());
}

// Each case sets a state and a task handle, and says whether cancelling should pass that handle to
// the abort hook.
struct CancelCase {
    int state;
    engine::TaskHandle handle;
    bool aborts;
    friend void PrintTo(const CancelCase& c, std::ostream* os) {
        *os << "state " << c.state << " handle " << c.handle;
    }
};

class WorkerCancel : public WorkerTest, public testing::WithParamInterface<CancelCase> {};

TEST_P(WorkerCancel, AbortsTheMiddlewareTaskOnlyWhileOneRuns) {
    std::vector<engine::TaskHandle> aborted;
    engine::SetAbortTaskHook([&](engine::TaskHandle h) { aborted.push_back(h); });
    auto worker = CEncryptDecryptProgressThread::Create();
    worker->SetState(GetParam().state);
    worker->SetTaskHandle(GetParam().handle);
    // Cancel succeeds and sets the cancelled flag in every case; only the abort call depends on
    // the state and the handle.
    EXPECT_TRUE(worker->CancelCurOpr());
    EXPECT_TRUE(worker->Cancelled());
    if (GetParam().aborts) {
        EXPECT_EQ(aborted, std::vector<engine::TaskHandle>{GetParam().handle});
    } else {
        EXPECT_TRUE(aborted.empty());
    }
}

// States 0, 1 and 2 with a nonzero handle abort. States 3, 4 and 6, or a zero handle, do not.
INSTANTIATE_TEST_SUITE_P(States, WorkerCancel,
                         testing::Values(CancelCase{0, 42, true}, CancelCase{1, 42, true},
                                         CancelCase{2, 42, true}, CancelCase{3, 42, false},
                                         CancelCase{4, 42, false}, CancelCase{6, 42, false},
                                         CancelCase{1, 0, false}));

TEST_F(WorkerTest, ForcedReleaseCancelsAndWaitsForCooperativeWorkers) {
    // The body polls Cancelled, so it ends only when the registry cancels it.
    engine::SetJobBody(JobKind::EncryptLocal, [](CEncryptDecryptProgressThread& w) {
        while (!w.Cancelled())
            std::this_thread::sleep_for(5ms);
    });
    engine::CThreadMgrEx registry;
    auto worker = CEncryptDecryptProgressThread::Create();
    ASSERT_TRUE(worker->Start(JobKind::EncryptLocal));
    registry.RegisterWorker(worker, 1);
    worker->Resume();
    // With a registered and resumed worker, the registry reports that a thread has run.
    EXPECT_TRUE(registry.bHasThreadRun());

    registry.ReleaseThreadAndGdiSource(false);  // without force nothing happens
    EXPECT_FALSE(worker->Cancelled());
    EXPECT_EQ(registry.WorkersOfDialog(1).size(), 1u);

    // A forced release cancels the worker, waits for its thread to end, and removes it from its
    // dialog's list.
    registry.ReleaseThreadAndGdiSource(true);
    EXPECT_TRUE(worker->Cancelled());
    EXPECT_FALSE(worker->IsRunning());
    EXPECT_TRUE(registry.WorkersOfDialog(1).empty());
}

TEST_F(WorkerTest, EndedWorkersAreLetGoWhenTheNextOneIsRegistered) {
    engine::SetJobBody(JobKind::EncryptLocal, [](CEncryptDecryptProgressThread&) {});
    engine::CThreadMgrEx registry;
    std::vector<std::weak_ptr<CEncryptDecryptProgressThread>> ended;
    // Twenty short workers end under dialog 1. The test keeps each only as a weak pointer, so the
    // registry is their sole owner.
    for (int i = 0; i < 20; ++i) {
        auto worker = CEncryptDecryptProgressThread::Create();
        ASSERT_TRUE(worker->Start(JobKind::EncryptLocal));
        registry.RegisterWorker(worker, 1);
        worker->Resume();
        ASSERT_TRUE(worker->WaitForEnd(5s));
        ended.push_back(worker);
    }
    // A worker that has not run yet is kept, however many others end.
    auto waiting = CEncryptDecryptProgressThread::Create();
    ASSERT_TRUE(waiting->Start(JobKind::EncryptLocal));
    registry.RegisterWorker(waiting, 2);
    auto next = CEncryptDecryptProgressThread::Create();
    ASSERT_TRUE(next->Start(JobKind::EncryptLocal));
    // Registering this worker is what drops every ended worker, including all of dialog 1's. The
    // suspended worker under dialog 2 stays.
    registry.RegisterWorker(next, 2);

    EXPECT_TRUE(registry.WorkersOfDialog(1).empty());
    EXPECT_EQ(registry.WorkersOfDialog(2).size(), 2u);
    // Nothing else held them: the registry's release freed them (their threads joined).
    for (int i = 0; i < 500 && std::any_of(ended.begin(), ended.end(),
                                           [](const auto& w) { return !w.expired(); });
         ++i)
        std::this_thread::sleep_for(10ms);
    // The polling above allows up to 500 × 10 ms, about five seconds, for the threads to be joined
    // before every pointer must have expired.
    for (const auto& worker : ended)
        EXPECT_TRUE(worker.expired());
    // Both dialog 2 workers are resumed so their threads end before the registry is destroyed.
    for (const auto& worker : {waiting, next}) {
        worker->Resume();
        EXPECT_TRUE(worker->WaitForEnd(5s));
    }
}

TEST_F(WorkerTest, AWorkerThatIgnoresCancelIsLetGoAfterTwoWaitsAndEndsOnItsOwn) {
    platform::Event release(platform::Event::Reset::Manual, false);
    std::atomic<bool> finished{false};
    engine::SetJobBody(JobKind::DecryptTask, [&](CEncryptDecryptProgressThread&) {
        // The body blocks on the manual-reset event and never checks Cancelled, so a forced
        // release cannot end it.
        release.Wait();
        finished = true;
    });
    engine::CThreadMgrEx registry;
    std::weak_ptr<CEncryptDecryptProgressThread> weak;
    {
        auto worker = CEncryptDecryptProgressThread::Create();
        weak = worker;
        ASSERT_TRUE(worker->Start(JobKind::DecryptTask));
        registry.RegisterWorker(worker, 2);
        worker->Resume();
    }
    auto start = std::chrono::steady_clock::now();
    // The release waits twice for the worker and then lets it go. The bounds check that the wait
    // took roughly four seconds in all, without hanging.
    registry.ReleaseThreadAndGdiSource(true);
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 3900ms);
    EXPECT_LT(waited, 8s);
    EXPECT_TRUE(registry.WorkersOfDialog(2).empty());
    // The registry no longer holds the worker, but the running thread still does, so the weak
    // pointer can still be locked.
    auto stillAlive = weak.lock();
    ASSERT_NE(stillAlive, nullptr);  // its thread holds it
    EXPECT_TRUE(stillAlive->IsRunning());
    stillAlive.reset();
    // Dropping the test's reference first leaves the thread's reference as the last one.
    // Unblocking the body then lets the worker free itself.
    release.Set();
    for (int i = 0; i < 500 && !weak.expired(); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(finished.load());
    EXPECT_TRUE(weak.expired());
}

}  // namespace
