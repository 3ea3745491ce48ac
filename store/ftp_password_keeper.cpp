/*
 * Holds the process-wide FtpPasswordKeeper behind one mutex that both functions take.
 */
#include "store/ftp_password_keeper.h"

#include <mutex>

namespace store {
namespace {

std::mutex& KeeperLock() {
    static std::mutex lock;
    return lock;
}

std::shared_ptr<FtpPasswordKeeper>& Keeper() {
    static std::shared_ptr<FtpPasswordKeeper> keeper;
    return keeper;
}

}  // namespace

void SetFtpPasswordKeeper(std::shared_ptr<FtpPasswordKeeper> keeper) {
    std::lock_guard guard(KeeperLock());
    Keeper() = std::move(keeper);
}

std::shared_ptr<FtpPasswordKeeper> CurrentFtpPasswordKeeper() {
    std::lock_guard guard(KeeperLock());
    // The returned copy keeps the keeper alive for the caller even if another keeper is installed
    // meanwhile.
    return Keeper();
}

}  // namespace store
