#pragma once
#include <memory>
#include <string>
#include <vector>

#include "cli/ftp_target.h"
#include "ftp/ftp_object.h"
#include "ftp/remote_listing.h"
#include "platform/queue_target.h"

namespace cli {

// One logged-in FTP session for a command-line run. Its log and listings arrive on the calling
// thread, which pumps them while it waits for a job.
class FtpConnection {
  public:
    FtpConnection();
    ~FtpConnection();
    FtpConnection(const FtpConnection&) = delete;
    FtpConnection& operator=(const FtpConnection&) = delete;

    // Connects, logs in and enters the target's folder; false with `error` set otherwise.
    bool Open(const FtpTarget& target, std::string& error);
    // The listing of the current folder; null with `error` set when it cannot be had.
    std::unique_ptr<ftp::RemoteList> List(std::string& error);
    // Handles the session's log messages that arrived.
    void Pump();
    // The last failure the server or the session reported, for a message.
    std::string LastFailure() const;

    ftp::CFtpObject& session() { return *session_; }
    const FtpTarget& target() const { return target_; }

  private:
    void OnMessage(const platform::Message& message);

    FtpTarget target_;
    std::shared_ptr<platform::QueueTarget> log_;
    std::unique_ptr<ftp::CFtpObject> session_;
    std::vector<std::string> notices_;
    std::string lastErrorReply_;
    bool ready_ = false;
    std::unique_ptr<ftp::RemoteList> listing_;
};

}  // namespace cli
