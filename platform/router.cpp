#include "platform/router.h"

#include <new>

namespace platform {

Router& Router::Instance() {
    // Never destroyed: targets owned by other static objects may still unregister, or be
    // released, while the process exits.
    alignas(Router) static unsigned char storage[sizeof(Router)];
    static Router* const router = ::new (storage) Router();
    return *router;
}

WindowId Router::Register(std::shared_ptr<MessageTarget> target, std::thread::id owner) {
    std::lock_guard lock(mutex_);
    WindowId id = nextId_++;
    if (nextId_ == 0) {
        nextId_ = 1;  // ids are never 0; wrap-around after 4 billion windows is harmless
    }
    targets_[id] = Entry{std::move(target), owner};
    return id;
}

void Router::Unregister(WindowId id) {
    std::shared_ptr<MessageTarget> released;
    {
        std::lock_guard lock(mutex_);
        auto it = targets_.find(id);
        if (it == targets_.end())
            return;
        released = std::move(it->second.target);
        targets_.erase(it);
    }
    // `released` may be the last owner; it dies here, outside the lock.
}

bool Router::IsRegistered(WindowId id) const {
    std::lock_guard lock(mutex_);
    return targets_.count(id) != 0;
}

std::thread::id Router::OwnerThread(WindowId id) const {
    std::lock_guard lock(mutex_);
    auto it = targets_.find(id);
    return it == targets_.end() ? std::thread::id() : it->second.owner;
}

bool Router::Post(WindowId id, std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam,
                  std::unique_ptr<Payload> payload) {
    std::shared_ptr<MessageTarget> target;
    {
        std::lock_guard lock(mutex_);
        auto it = targets_.find(id);
        if (it == targets_.end())
            return false;
        target = it->second.target;
    }
    target->Enqueue(Message{msg, wParam, lParam, std::move(payload)});
    return true;
}

bool PostMessage(WindowId id, std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam,
                 std::unique_ptr<Payload> payload) {
    if (id == 0)
        return false;
    return Router::Instance().Post(id, msg, wParam, lParam, std::move(payload));
}

}  // namespace platform
