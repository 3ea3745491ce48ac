#pragma once
#include <atomic>

namespace ftp {

// The process-wide FTP state shared by the session thread, the workers and the windows. Single
// flags, read and written without a lock.
struct FtpState {
    // Set when the user cancels a transfer; the data loops poll it.
    std::atomic<bool> TransferCancel{false};
    // True while the control link works; cleared only by a failed send or data-loop failure.
    std::atomic<bool> LinkHealthy{true};
    // True when no transfer batch runs.
    std::atomic<bool> FtpIdle{true};
};

FtpState& GlobalFtpState();

}  // namespace ftp
