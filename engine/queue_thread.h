#pragma once
#include <atomic>
#include <thread>

namespace engine {

class CTaskQueue;
class CThreadMgrEx;
struct EngineSync;

// Takes decryption tasks from the queue one at a time and starts one decryption worker per
// task, each after the key lock lets it.
class CQueueThread {
  public:
    inline static constexpr int kStillActive = 259;
    inline static constexpr int kExitStopped = -2;
    inline static constexpr int kExitDone = 8;

    CQueueThread(CTaskQueue& queue, CThreadMgrEx& registry, EngineSync& sync);
    ~CQueueThread();
    CQueueThread(const CQueueThread&) = delete;
    CQueueThread& operator=(const CQueueThread&) = delete;

    void Start();
    void Join();
    int ExitCode() const { return exitCode_.load(); }
    void RequestStop() { stopRequest_.store(1); }
    bool StopRequested() const { return stopRequest_.load() != 0; }

  private:
    friend class CTaskQueue;
    void Run();
    void MarkEnded(int code) { exitCode_.store(code); }

    CTaskQueue& queue_;
    CThreadMgrEx& registry_;
    EngineSync& sync_;
    std::atomic<std::uint8_t> stopRequest_{0};
    std::atomic<int> exitCode_{kStillActive};
    std::thread thread_;
};

}  // namespace engine
