#pragma once
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/crypt_request.h"
#include "platform/instance_lock.h"
#include "platform/instance_socket.h"

namespace shelltest {

// A running main instance as the extension sees it: it holds the main-instance lock and
// records every request that arrives on the instance socket.
class TestReceiver {
  public:
    TestReceiver();
    bool ready() const { return lock_.has_value() && server_ != nullptr; }
    // Waits until `count` requests have arrived.
    bool WaitFor(std::size_t count, std::chrono::milliseconds timeout);
    std::vector<std::unique_ptr<engine::CryptRequest>> Take();
    std::size_t Count();

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::unique_ptr<engine::CryptRequest>> requests_;
    std::optional<platform::InstanceLock> lock_;
    std::unique_ptr<platform::InstanceServer> server_;
};

}  // namespace shelltest
