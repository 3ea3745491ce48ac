#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/router.h"

namespace platform {

// Wakes a thread when a message arrives at any queue target it owns, so that a thread serving
// several targets (a window and its dialogs) sleeps until one of them has work.
class ThreadWake {
  public:
    // The signal of the calling thread, shared by every target it creates.
    static std::shared_ptr<ThreadWake> ForThisThread();

    std::uint64_t Sequence();
    void Notify();
    // Waits until the sequence differs from `seen`, up to the timeout.
    void WaitPast(std::uint64_t seen, std::chrono::milliseconds timeout);

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t sequence_ = 0;
};

// A target whose messages wait in a queue until the owning thread pumps them. Used by threads
// without an event loop and by tests, which record what arrived and answer it.
class QueueTarget : public MessageTarget, public std::enable_shared_from_this<QueueTarget> {
  public:
    using Handler = std::function<void(const Message&)>;

    // Creates the target and registers it with the calling thread as owner.
    static std::shared_ptr<QueueTarget> Create(Handler handler = nullptr);
    ~QueueTarget() override;

    WindowId id() const { return id_; }
    void Enqueue(Message message) override;

    // Handles every queued message (in arrival order) on the calling thread; returns how many.
    int Pump();
    // Pumps until `done` holds or the timeout passes; true when `done` held. It wakes whenever a
    // message arrives at any target of the owning thread, so `done` may pump those too.
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

    // Messages handled so far (payloads stay alive here until Clear).
    const std::deque<Message>& handled() const { return handled_; }
    void ClearHandled() { handled_.clear(); }
    void Unregister();

  private:
    struct Token {};

  public:
    QueueTarget(Token, Handler handler) : handler_(std::move(handler)) {}

  private:
    Handler handler_;
    std::shared_ptr<ThreadWake> wake_ = ThreadWake::ForThisThread();
    WindowId id_ = 0;
    std::mutex mutex_;
    std::deque<Message> pending_;
    std::deque<Message> handled_;
};

}  // namespace platform
