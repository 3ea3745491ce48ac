/*
 * Records every message a session posts and lets test threads block until a recorded message
 * matches. Enqueue runs on the posting thread: it calls the optional hook first, then appends the
 * message under the mutex and wakes all waiters. The wait helpers re-scan the whole record on each
 * wake-up, and the readers copy results out under the same mutex. Clear empties the record, so
 * waits and counts after it see only later messages.
 */
#include "tests/ftp/recording_target.h"

#include <chrono>

#include "ftp/ftp_messages.h"

namespace ftptest {

std::shared_ptr<RecordingTarget> RecordingTarget::Create() {
    auto target = std::make_shared<RecordingTarget>();
    // From here on the router holds the shared pointer. The id stored here is what unregistering
    // needs.
    target->id_ = platform::Router::Instance().Register(target);
    return target;
}

void RecordingTarget::SetHook(std::function<void(const platform::Message&)> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

void RecordingTarget::Enqueue(platform::Message message) {
    // The hook is copied out and called without the lock held, so a hook may call SetHook or the
    // readers without deadlocking on the non-recursive mutex. The message is recorded only after
    // the hook returns, so no waiter sees it before its hook has run.
    std::function<void(const platform::Message&)> hook;
    {
        std::lock_guard lock(mutex_);
        hook = hook_;
    }
    if (hook)
        hook(message);
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
    changed_.notify_all();
}

bool RecordingTarget::WaitFor(const std::function<bool(const platform::Message&)>& match,
                              int milliseconds) {
    std::unique_lock lock(mutex_);
    // wait_for with a predicate checks once before sleeping, so a match already recorded returns
    // true at once. False means the time ran out without a match.
    return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] {
        for (const auto& message : messages_) {
            if (match(message))
                return true;
        }
        return false;
    });
}

bool RecordingTarget::WaitForCount(std::uint32_t msg, std::uintptr_t wParam, int count,
                                   int milliseconds) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] {
        int seen = 0;
        for (const auto& message : messages_) {
            if (message.msg == msg && message.wParam == wParam)
                ++seen;
        }
        // Each wake-up counts over the whole record, so messages recorded before the call count
        // too. Call Clear first for a fresh count.
        return seen >= count;
    });
}

bool RecordingTarget::WaitForText(std::uint32_t msg, const std::string& part, int milliseconds) {
    return WaitFor(
        [&](const platform::Message& message) {
            // A message without a string payload gives null and never matches.
            const std::string* text = message.PayloadAs<std::string>();
            return message.msg == msg && text && text->find(part) != std::string::npos;
        },
        milliseconds);
}

std::vector<std::string> RecordingTarget::Texts(std::uint32_t msg) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> texts;
    for (const auto& message : messages_) {
        const std::string* text = message.PayloadAs<std::string>();
        if (message.msg == msg && text)
            texts.push_back(*text);
    }
    return texts;
}

int RecordingTarget::Count(std::uint32_t msg, std::uintptr_t wParam) const {
    std::lock_guard lock(mutex_);
    int count = 0;
    for (const auto& message : messages_) {
        if (message.msg == msg && message.wParam == wParam)
            ++count;
    }
    return count;
}

int RecordingTarget::Count(std::uint32_t msg) const {
    std::lock_guard lock(mutex_);
    int count = 0;
    for (const auto& message : messages_) {
        if (message.msg == msg)
            ++count;
    }
    return count;
}

std::unique_ptr<ftp::RemoteList> RecordingTarget::LatestList() {
    std::lock_guard lock(mutex_);
    // Walks from the newest message back, skipping list messages whose payload is not a
    // RemoteList. It returns a copy the caller owns apart from the record.
    for (auto it = messages_.rbegin(); it != messages_.rend(); ++it) {
        if (it->msg != ftp::kWmFtpListReady)
            continue;
        if (const auto* list = it->PayloadAs<ftp::RemoteList>()) {
            return std::make_unique<ftp::RemoteList>(*list);
        }
    }
    return nullptr;
}

std::string RecordingTarget::AllText() const {
    std::lock_guard lock(mutex_);
    std::string all;
    for (const auto& message : messages_) {
        if (const std::string* text = message.PayloadAs<std::string>())
            all += *text;
    }
    return all;
}

void RecordingTarget::Clear() {
    std::lock_guard lock(mutex_);
    messages_.clear();
}

}  // namespace ftptest
