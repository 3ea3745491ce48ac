// Installs key-library hooks that answer from a script and record every question, for the
// lifetime of the object.
#pragma once
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "crypto/keylib/key_library_hooks.h"

namespace cryptotest {

class ScriptedKeyDialogs {
  public:
    ScriptedKeyDialogs();
    ~ScriptedKeyDialogs();
    ScriptedKeyDialogs(const ScriptedKeyDialogs&) = delete;
    ScriptedKeyDialogs& operator=(const ScriptedKeyDialogs&) = delete;

    // Next password answers; nullopt = the user cancels. An empty script cancels.
    void AnswerPassword(std::optional<std::string> password);
    // Next answer to "create a new identity?"; nullopt = the user declines.
    void AnswerNewIdentity(std::optional<keylib::NewIdentityAnswer> answer);

    std::vector<keylib::PasswordRequest> passwordRequests() const;
    std::vector<std::string> newIdentityRequests() const;
    int keysChangedCount() const;

  private:
    mutable std::mutex mutex_;
    std::deque<std::optional<std::string>> passwords_;
    std::deque<std::optional<keylib::NewIdentityAnswer>> newIdentities_;
    std::vector<keylib::PasswordRequest> passwordRequests_;
    std::vector<std::string> newIdentityRequests_;
    int keysChanged_ = 0;
    keylib::KeyLibraryHooks previous_;
};

// A quick new-identity answer: EC P-256 with the password.
keylib::NewIdentityAnswer EcIdentity(const std::string& password);

}  // namespace cryptotest
