#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ftp/remote_listing.h"
#include "platform/router.h"

namespace ftptest {

// A message target that records every message on the poster's thread, so tests can wait for a
// message and react the moment it is posted (as a cancel button pressed mid-transfer would).
class RecordingTarget : public platform::MessageTarget {
  public:
    // Registers a new target; the router keeps it alive until RecordingSink unregisters it.
    static std::shared_ptr<RecordingTarget> Create();

    platform::WindowId id() const { return id_; }
    void Enqueue(platform::Message message) override;
    // Runs on the poster's thread for every message, before it is recorded.
    void SetHook(std::function<void(const platform::Message&)> hook);

    // Waits until some recorded message satisfies the predicate.
    bool WaitFor(const std::function<bool(const platform::Message&)>& match, int milliseconds);
    // Waits until at least `count` messages with this number and wParam were recorded.
    bool WaitForCount(std::uint32_t msg, std::uintptr_t wParam, int count, int milliseconds);
    bool WaitForText(std::uint32_t msg, const std::string& part, int milliseconds);
    // Payload texts of the messages with this number.
    std::vector<std::string> Texts(std::uint32_t msg) const;
    int Count(std::uint32_t msg, std::uintptr_t wParam) const;
    int Count(std::uint32_t msg) const;
    // The listing of the latest kWmFtpListReady, or null.
    std::unique_ptr<ftp::RemoteList> LatestList();
    // All texts (log and notices) joined, for checks that something never appears.
    std::string AllText() const;
    void Clear();

  private:
    platform::WindowId id_ = 0;
    std::function<void(const platform::Message&)> hook_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<platform::Message> messages_;
};

// Owns a registered RecordingTarget and unregisters it when the sink dies.
class RecordingSink {
  public:
    RecordingSink() : target_(RecordingTarget::Create()) {}
    ~RecordingSink() { platform::Router::Instance().Unregister(target_->id()); }
    RecordingSink(const RecordingSink&) = delete;
    RecordingSink& operator=(const RecordingSink&) = delete;
    RecordingTarget* operator->() const { return target_.get(); }
    RecordingTarget& operator*() const { return *target_; }

  private:
    std::shared_ptr<RecordingTarget> target_;
};

}  // namespace ftptest
