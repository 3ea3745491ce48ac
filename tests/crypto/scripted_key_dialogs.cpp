/*
 * Implements ScriptedKeyDialogs. The constructor installs key-library hooks that work under one
 * mutex: each hook records its request and answers from the front of a queue that AnswerPassword
 * or AnswerNewIdentity fills, and a third hook counts key changes. The constructor keeps the hooks
 * it replaced so the destructor can put them back. The accessors return copies taken under the
 * lock.
 */
#include "tests/crypto/scripted_key_dialogs.h"

namespace cryptotest {

ScriptedKeyDialogs::ScriptedKeyDialogs() {
    keylib::KeyLibraryHooks hooks;
    hooks.askPassword = [this](const keylib::PasswordRequest& request) {
        std::lock_guard lock(mutex_);
        passwordRequests_.push_back(request);
        // An empty script returns nullopt, the same answer as a queued cancel; the request has
        // already been recorded.
        if (passwords_.empty())
            return std::optional<std::string>();
        auto answer = passwords_.front();
        passwords_.pop_front();
        return answer;
    };
    hooks.askNewIdentity = [this](const keylib::NewIdentityRequest& request) {
        std::lock_guard lock(mutex_);
        // Only the identity from the request is kept.
        newIdentityRequests_.push_back(request.identity);
        if (newIdentities_.empty())
            return std::optional<keylib::NewIdentityAnswer>();
        auto answer = newIdentities_.front();
        newIdentities_.pop_front();
        return answer;
    };
    hooks.keysChanged = [this] {
        std::lock_guard lock(mutex_);
        ++keysChanged_;
    };
    // SetKeyLibraryHooks returns the hooks that were in place before; the destructor restores
    // them.
    previous_ = keylib::SetKeyLibraryHooks(std::move(hooks));
}

ScriptedKeyDialogs::~ScriptedKeyDialogs() {
    keylib::SetKeyLibraryHooks(std::move(previous_));
}

void ScriptedKeyDialogs::AnswerPassword(std::optional<std::string> password) {
    std::lock_guard lock(mutex_);
    passwords_.push_back(std::move(password));
}

void ScriptedKeyDialogs::AnswerNewIdentity(std::optional<keylib::NewIdentityAnswer> answer) {
    std::lock_guard lock(mutex_);
    newIdentities_.push_back(std::move(answer));
}

std::vector<keylib::PasswordRequest> ScriptedKeyDialogs::passwordRequests() const {
    std::lock_guard lock(mutex_);
    return passwordRequests_;
}

std::vector<std::string> ScriptedKeyDialogs::newIdentityRequests() const {
    std::lock_guard lock(mutex_);
    return newIdentityRequests_;
}

int ScriptedKeyDialogs::keysChangedCount() const {
    std::lock_guard lock(mutex_);
    return keysChanged_;
}

keylib::NewIdentityAnswer EcIdentity(const std::string& password) {
    keylib::NewIdentityAnswer answer;
    answer.password = password;
    answer.options.kind = keystore::KeyKind::EcP256;
    return answer;
}

}  // namespace cryptotest
