/*
 * Acts as the main instance: takes the main-instance lock and serves the instance socket, decoding
 * every request frame into a list guarded by a mutex. WaitFor blocks on a condition variable until
 * enough requests arrive, and Take hands them over while emptying the list. When another holder
 * has the lock, lock_ stays empty and ready() is false.
 */
#include "tests/shellext/test_receiver.h"

#include "engine/request_record.h"

namespace shelltest {

TestReceiver::TestReceiver() {
    auto attempt = platform::InstanceLock::TryAcquire(platform::kMainInstanceLockName);
    lock_ = std::move(attempt.lock);
    server_ = platform::InstanceServer::Start(
        [this](std::uint32_t tag, std::span<const std::uint8_t> body) {
            // Frames that are not request frames are accepted and ignored. A request frame that
            // does not decode is refused by returning false.
            if (!engine::IsRequestFrame(tag))
                return true;
            auto request = engine::DecodeRequestFrame(tag, body);
            if (!request)
                return false;
            std::lock_guard lock(mutex_);
            requests_.push_back(std::move(request));
            arrived_.notify_all();
            return true;
        });
}

bool TestReceiver::WaitFor(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate form covers spurious wakeups and requests that arrived before the call. It
    // returns false when the timeout passes first.
    return arrived_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

std::vector<std::unique_ptr<engine::CryptRequest>> TestReceiver::Take() {
    std::lock_guard lock(mutex_);
    std::vector<std::unique_ptr<engine::CryptRequest>> taken;
    // Swapping empties the stored list, so later counts and waits start again from zero.
    taken.swap(requests_);
    return taken;
}

std::size_t TestReceiver::Count() {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

}  // namespace shelltest
