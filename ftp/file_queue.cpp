/*
 * Thread-safe queues of transfer items: CFileQueue keeps shared pointers to the caller's items in
 * insertion order, and CDeleteFileQueue keeps its own copies. Every method holds the queue's mutex
 * for its whole body, so each call is atomic by itself. The batch queue matches an entry by
 * pointer identity or SameBatchItem, and the delete queue matches by SameDeleteItem. NextPending
 * in either queue leaves the entry in place, so a consumer must move it out of Pending or remove
 * it before asking again.
 */
#include "ftp/file_queue.h"

#include <algorithm>

namespace ftp {

void CFileQueue::Add(std::shared_ptr<FtpTransferItem> item) {
    // Null items are dropped, so SetState, Contains and NextPending can dereference every queued
    // pointer without a check.
    if (!item)
        return;
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
}

bool CFileQueue::SetState(const FtpTransferItem& item, ItemState state) {
    std::lock_guard lock(mutex_);
    for (auto& queued : items_) {
        // Only the first matching entry is changed, even if later entries would also match.
        if (queued.get() == &item || SameBatchItem(*queued, item)) {
            queued->state = state;
            return true;
        }
    }
    return false;
}

bool CFileQueue::Remove(const FtpTransferItem& item) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(items_.begin(), items_.end(), [&](const auto& queued) {
        return queued.get() == &item || SameBatchItem(*queued, item);
    });
    if (it == items_.end())
        return false;
    items_.erase(it);
    return true;
}

bool CFileQueue::Contains(const FtpTransferItem& item) const {
    std::lock_guard lock(mutex_);
    return std::any_of(items_.begin(), items_.end(), [&](const auto& queued) {
        return queued.get() == &item || SameBatchItem(*queued, item);
    });
}

bool CFileQueue::IsEmpty() const {
    std::lock_guard lock(mutex_);
    return items_.empty();
}

std::shared_ptr<FtpTransferItem> CFileQueue::NextPending() const {
    std::lock_guard lock(mutex_);
    for (const auto& queued : items_) {
        // Returns the first pending item in insertion order without removing it; a loop over this
        // keeps getting the same item until its state changes.
        if (queued->state == ItemState::Pending)
            return queued;
    }
    return nullptr;
}

void CFileQueue::Clear() {
    std::lock_guard lock(mutex_);
    items_.clear();
}

std::size_t CFileQueue::Size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

void CDeleteFileQueue::Add(const FtpTransferItem& item) {
    std::lock_guard lock(mutex_);
    // The item is copied, so later changes to the caller's item do not affect the queued one.
    items_.push_back(item);
}

bool CDeleteFileQueue::Remove(const FtpTransferItem& item) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(items_.begin(), items_.end(),
                           [&](const auto& queued) { return SameDeleteItem(queued, item); });
    if (it == items_.end())
        return false;
    items_.erase(it);
    return true;
}

bool CDeleteFileQueue::Contains(const FtpTransferItem& item) const {
    std::lock_guard lock(mutex_);
    return std::any_of(items_.begin(), items_.end(),
                       [&](const auto& queued) { return SameDeleteItem(queued, item); });
}

bool CDeleteFileQueue::IsEmpty() const {
    std::lock_guard lock(mutex_);
    return items_.empty();
}

bool CDeleteFileQueue::NextPending(FtpTransferItem& item) const {
    std::lock_guard lock(mutex_);
    if (items_.empty())
        return false;
    // The front entry is copied out and stays queued; the caller must Remove it, or the next call
    // returns it again.
    item = items_.front();
    return true;
}

void CDeleteFileQueue::Clear() {
    std::lock_guard lock(mutex_);
    items_.clear();
}

}  // namespace ftp
