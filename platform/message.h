#pragma once
#include <cstdint>
#include <memory>
#include <utility>

namespace platform {

// Non-zero identifier of a message target (a window or a thread's queue). 0 means "none".
using WindowId = std::uint32_t;

// A heap record that travels with a message. The message owns it, so it is freed whether the
// receiver handles the message or the message is dropped because its target is gone.
struct Payload {
    virtual ~Payload() = default;
};

template <typename T>
struct PayloadOf final : Payload {
    template <typename... Args>
    explicit PayloadOf(Args&&... args) : value(std::forward<Args>(args)...) {}
    T value;
};

template <typename T, typename... Args>
std::unique_ptr<Payload> MakePayload(Args&&... args) {
    return std::make_unique<PayloadOf<T>>(std::forward<Args>(args)...);
}

struct Message {
    std::uint32_t msg = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
    std::unique_ptr<Payload> payload;

    // The payload as T, or nullptr when there is none or it holds another type.
    template <typename T>
    T* PayloadAs() const {
        auto* typed = dynamic_cast<PayloadOf<T>*>(payload.get());
        return typed ? &typed->value : nullptr;
    }
};

}  // namespace platform
