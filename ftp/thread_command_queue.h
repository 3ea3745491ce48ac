#pragma once
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ftp/ftp_types.h"

namespace ftp {

// One request to the FTP thread (kWmFtpThreadCommand): its code and what it owns.
struct ThreadCommand {
    int code = 0;
    std::string line;                       // code 1: the raw command line
    std::unique_ptr<FtpTransferItem> item;  // code 5: the item to delete
};

// The FTP thread's request queue: any thread posts, the FTP thread takes without waiting.
class ThreadCommandQueue {
  public:
    void Post(ThreadCommand command);
    std::optional<ThreadCommand> TryTake();
    void Clear();
    bool IsEmpty() const;

  private:
    mutable std::mutex mutex_;
    std::deque<ThreadCommand> commands_;
};

}  // namespace ftp
