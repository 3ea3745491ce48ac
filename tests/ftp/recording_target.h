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
    static std::shared_ptr<RecordingTarget> Create();
    ~RecordingTarget() override;

    platform::WindowId id() const { return id_; }
    void Enqueue(platform::Message message) override;
    // Runs on the poster's thread for every message, before it is recorded.
    void SetHook(std::function<void(const platform::Message&)> hook);

    // Waits until some recorded message satisfies the predicate.
    bool WaitFor(const std::function<bool(const platform::Message&)>& match, int milliseconds);
    bool WaitForText(std::uint32_t msg, const std::string& part, int milliseconds);
    // Payload texts of the messages with this number.
    std::vector<std::string> Texts(std::uint32_t msg) const;
    int Count(std::uint32_t msg, std::uintptr_t wParam) const;
    int Count(std::uint32_t msg) const;
    // The listing of the latest WM_FTP_LIST_READY, or null.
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

}  // namespace ftptest
