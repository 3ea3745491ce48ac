// The dialogs of the key library. The application fills these with its windows; tests fill
// them with scripted answers. A missing hook means "the user cannot be asked".
#pragma once
#include <functional>
#include <optional>
#include <string>

#include "crypto/keylib/identity_factory.h"

namespace keylib {

inline constexpr int kTriesUnknown = -1;

struct PasswordRequest {
    std::string identity;  // whose key is to be unlocked
    std::string file;      // the encrypted file, "" when not unlocking for a file
    int attempt = 1;       // 1 for the first question
    bool previousWasWrong = false;
    std::string token;              // not empty: the key is on this token and its PIN is asked
    int triesLeft = kTriesUnknown;  // PIN tries before the token locks, when it tells

    bool forPin() const { return !token.empty(); }

    static PasswordRequest ForFile(std::string identity, std::string file, int attempt,
                                   bool previousWasWrong) {
        PasswordRequest request;
        request.identity = std::move(identity);
        request.file = std::move(file);
        request.attempt = attempt;
        request.previousWasWrong = previousWasWrong;
        return request;
    }
};

struct NewIdentityRequest {
    std::string identity;
};

struct NewIdentityAnswer {
    std::string password;  // protects the new key file
    keystore::NewIdentityOptions options;
};

struct KeyLibraryHooks {
    // The password, or nullopt when the user cancels.
    std::function<std::optional<std::string>(const PasswordRequest&)> askPassword;
    // Offers to create an identity; nullopt when the user declines.
    std::function<std::optional<NewIdentityAnswer>(const NewIdentityRequest&)> askNewIdentity;
    // The key management window (PrivateSetup); returns its result.
    std::function<int()> keyManagement;
    // Opens the maker's page for the user (GotoTarnwickLink).
    std::function<int(const std::string& application, const std::string& page,
                      const std::string& identity)>
        openLink;
    // An own identity was created or removed.
    std::function<void()> keysChanged;
};

// Replaces all hooks; returns the previous ones.
KeyLibraryHooks SetKeyLibraryHooks(KeyLibraryHooks hooks);

}  // namespace keylib
