/*
 * Per-thread wake signals and queued message targets. Enqueue may run on any thread: it stores the
 * message and bumps the owner thread's sequence. The owner drains the queue with Pump, or sleeps
 * on that sequence in PumpUntil. All targets of one thread share one ThreadWake, so a message to
 * any of them ends the sleep.
 */
#include "platform/queue_target.h"

namespace platform {

std::shared_ptr<ThreadWake> ThreadWake::ForThisThread() {
    // thread_local gives one instance per thread, made on first call and held by every target that
    // thread creates.
    thread_local std::shared_ptr<ThreadWake> wake = std::make_shared<ThreadWake>();
    return wake;
}

std::uint64_t ThreadWake::Sequence() {
    std::lock_guard lock(mutex_);
    return sequence_;
}

void ThreadWake::Notify() {
    {
        std::lock_guard lock(mutex_);
        ++sequence_;
    }
    changed_.notify_all();
}

void ThreadWake::WaitPast(std::uint64_t seen, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate absorbs spurious wakeups and returns at once if the sequence has already moved
    // past seen.
    changed_.wait_for(lock, timeout, [&] { return sequence_ != seen; });
}

std::shared_ptr<QueueTarget> QueueTarget::Create(Handler handler) {
    // Registering needs the shared pointer, so it follows construction; the private Token lets
    // only class members call the constructor.
    auto target = std::make_shared<QueueTarget>(Token{}, std::move(handler));
    target->id_ = Router::Instance().Register(target);
    return target;
}

QueueTarget::~QueueTarget() = default;

void QueueTarget::Unregister() {
    if (id_ != 0) {
        Router::Instance().Unregister(id_);
    }
}

void QueueTarget::Enqueue(Message message) {
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(message));
    }
    wake_->Notify();
}

int QueueTarget::Pump() {
    int count = 0;
    for (;;) {
        Message message;
        {
            std::lock_guard lock(mutex_);
            if (pending_.empty())
                break;
            message = std::move(pending_.front());
            pending_.pop_front();
        }
        // The handler runs without the mutex held, so it may enqueue to this target; handled
        // messages keep their payloads alive in handled_.
        if (handler_)
            handler_(message);
        handled_.push_back(std::move(message));
        ++count;
    }
    return count;
}

bool QueueTarget::PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Taken before looking, so a message that arrives meanwhile ends the wait at once.
        const std::uint64_t seen = wake_->Sequence();
        Pump();
        if (done())
            return true;
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        // Sleeps at most 20 ms per round, so done is rechecked that often even when no message
        // arrives.
        wake_->WaitPast(seen,
                        std::min<std::chrono::milliseconds>(
                            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now),
                            std::chrono::milliseconds(20)));
    }
}

}  // namespace platform
