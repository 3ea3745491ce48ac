#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zip {

// A fixed set of threads running jobs in submission order. The destructor runs what is still
// queued (jobs of abandoned work return at once) and joins the threads.
class ZipWorkerPool {
  public:
    explicit ZipWorkerPool(unsigned threads);
    ~ZipWorkerPool();
    ZipWorkerPool(const ZipWorkerPool&) = delete;
    ZipWorkerPool& operator=(const ZipWorkerPool&) = delete;

    void Submit(std::function<void()> job);
    unsigned threads() const { return static_cast<unsigned>(threads_.size()); }

  private:
    void Run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace zip
