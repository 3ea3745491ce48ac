/*
 * A mutex-guarded FIFO of ThreadCommand: each method holds the lock for its whole body, so posting
 * threads and the taking thread never see a half-changed deque, and commands come out in the order
 * they were posted.
 */
#include "ftp/thread_command_queue.h"

namespace ftp {

void ThreadCommandQueue::Post(ThreadCommand command) {
    std::lock_guard lock(mutex_);
    commands_.push_back(std::move(command));
}

std::optional<ThreadCommand> ThreadCommandQueue::TryTake() {
    std::lock_guard lock(mutex_);
    if (commands_.empty())
        return std::nullopt;
    // The command is moved out before pop_front, so the item it owns passes to the caller instead
    // of being destroyed.
    ThreadCommand command = std::move(commands_.front());
    commands_.pop_front();
    return command;
}

void ThreadCommandQueue::Clear() {
    std::lock_guard lock(mutex_);
    commands_.clear();
}

bool ThreadCommandQueue::IsEmpty() const {
    std::lock_guard lock(mutex_);
    return commands_.empty();
}

}  // namespace ftp
