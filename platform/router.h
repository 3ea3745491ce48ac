#pragma once
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/message.h"

namespace platform {

// Receives posted messages. Enqueue is called on the poster's thread and must only queue: the
// target hands the message to its owning thread (a Qt event loop, a test pump, ...).
class MessageTarget {
  public:
    virtual ~MessageTarget() = default;
    virtual void Enqueue(Message message) = 0;
};

// Process-wide table of window ids. A target is registered together with the thread that owns
// it; posting to an id that is no longer registered fails and frees the payload.
class Router {
  public:
    static Router& Instance();

    WindowId Register(std::shared_ptr<MessageTarget> target,
                      std::thread::id owner = std::this_thread::get_id());
    void Unregister(WindowId id);
    bool IsRegistered(WindowId id) const;
    std::thread::id OwnerThread(WindowId id) const;

    bool Post(WindowId id, std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam,
              std::unique_ptr<Payload> payload);

  private:
    struct Entry {
        std::shared_ptr<MessageTarget> target;
        std::thread::id owner;
    };
    mutable std::mutex mutex_;
    std::unordered_map<WindowId, Entry> targets_;
    WindowId nextId_ = 1;
};

// Queues a message to the target `id`; false when the id is 0 or gone (the payload is freed).
bool PostMessage(WindowId id, std::uint32_t msg, std::uintptr_t wParam = 0,
                 std::intptr_t lParam = 0, std::unique_ptr<Payload> payload = nullptr);

}  // namespace platform
