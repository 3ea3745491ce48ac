/*
 * Replaces the platform message-box hook for the object's lifetime and restores the previous hook
 * when the object is destroyed. Each box is recorded and answered from a queue of codes that the
 * test fills through Answer. The hook lambda and the accessors share both lists under one mutex.
 */
#include "tests/support/scripted_message_box.h"

namespace testsupport {

ScriptedMessageBoxes::ScriptedMessageBoxes() {
    previous_ = platform::SetMessageBoxHook([this](const std::string& text,
                                                   const std::string& title, unsigned flags,
                                                   const platform::MessageBoxParams& params) {
        std::lock_guard lock(mutex_);
        shown_.push_back(Shown{text, title, flags, params});
        // Once the script is used up, every further box gets IDOK.
        if (answers_.empty())
            return platform::IDOK;
        int code = answers_.front();
        answers_.pop_front();
        return code;
    });
}

ScriptedMessageBoxes::~ScriptedMessageBoxes() {
    // Restoring the earlier hook lets these objects nest, provided they are destroyed in reverse
    // order.
    platform::SetMessageBoxHook(std::move(previous_));
}

void ScriptedMessageBoxes::Answer(int code) {
    std::lock_guard lock(mutex_);
    answers_.push_back(code);
}

// A copy is returned so that the caller can read it without holding the lock.
std::vector<ScriptedMessageBoxes::Shown> ScriptedMessageBoxes::shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

std::vector<std::string> ScriptedMessageBoxes::texts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> result;
    for (const auto& s : shown_)
        result.push_back(s.text);
    return result;
}

}  // namespace testsupport
