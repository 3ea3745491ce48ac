#pragma once
#include <memory>
#include <mutex>
#include <vector>

#include "ftp/ftp_types.h"

namespace ftp {

// The batch queue of a session. It links the callers' items (shared, so an item outlives the
// queue entry and the caller reads its final names afterwards); it never copies them.
class CFileQueue {
  public:
    void Add(std::shared_ptr<FtpTransferItem> item);
    // Sets the state of the queued item that is the same as `item`; false when none is.
    bool SetState(const FtpTransferItem& item, ItemState state);
    // Removes the queued item that is the same as `item`; false when none is.
    bool Remove(const FtpTransferItem& item);
    bool Contains(const FtpTransferItem& item) const;
    bool IsEmpty() const;
    // The first item whose state is pending, or null.
    std::shared_ptr<FtpTransferItem> NextPending() const;
    void Clear();
    std::size_t Size() const;

  private:
    mutable std::recursive_mutex mutex_;
    std::vector<std::shared_ptr<FtpTransferItem>> items_;
};

// The queue of pending remote deletions; it holds its own copies of the items.
class CDeleteFileQueue {
  public:
    void Add(const FtpTransferItem& item);
    bool Remove(const FtpTransferItem& item);
    bool Contains(const FtpTransferItem& item) const;
    bool IsEmpty() const;
    // A copy of the first queued item; false when the queue is empty.
    bool NextPending(FtpTransferItem& item) const;
    void Clear();
    // The queue's lock, for callers that must hold it across several operations.
    std::unique_lock<std::recursive_mutex> Lock() const {
        return std::unique_lock<std::recursive_mutex>(mutex_);
    }

  private:
    mutable std::recursive_mutex mutex_;
    std::vector<FtpTransferItem> items_;
};

}  // namespace ftp
