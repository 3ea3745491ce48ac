/*
 * Runs submitted jobs on a fixed set of threads that share one mutex-guarded queue; Submit appends
 * a job and wakes one thread.
 */
#include "zip/zip_worker_pool.h"

namespace zip {

ZipWorkerPool::ZipWorkerPool(unsigned threads) {
    // Zero threads would leave jobs unrun, so at least one is started.
    if (threads == 0) {
        threads = 1;
    }
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) {
        threads_.emplace_back([this] { Run(); });
    }
}

ZipWorkerPool::~ZipWorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) {
        thread.join();
    }
}

void ZipWorkerPool::Submit(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void ZipWorkerPool::Run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // A thread exits only once the queue is empty, so queued jobs still run during
            // shutdown.
            if (jobs_.empty()) {
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // The job runs outside the lock so other threads can take jobs meanwhile.
        job();
    }
}

}  // namespace zip
