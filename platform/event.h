#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

// A signal one thread sets and others wait for. An auto-reset event releases exactly one waiter
// per Set and clears itself; a manual-reset event stays set until Reset.
class Event {
  public:
    enum class Reset { Auto, Manual };

    explicit Event(Reset mode, bool initiallySet = false) : mode_(mode), set_(initiallySet) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void ResetEvent();
    // Waits without limit.
    void Wait();
    // Waits up to the timeout; true when the event was (and for auto-reset: is now consumed) set.
    bool WaitFor(std::chrono::milliseconds timeout);
    // Current state without consuming it.
    bool IsSet() const;

  private:
    const Reset mode_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool set_;
};

}  // namespace platform
