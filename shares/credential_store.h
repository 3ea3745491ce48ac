#pragma once
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace shares {

// Names one remembered password: the protocol ("smb", "ftp"), the server (with its port when it
// is not the default) and the user.
struct SecretKey {
    std::string protocol;
    std::string server;
    std::string user;
};

enum class SecretPersistence {
    kKeyring,      // in the desktop's Secret Service keyring
    kSessionOnly,  // no keyring answered: kept in this process only
};

// Remembered passwords. They go to the Secret Service (libsecret) and nowhere else; where no
// keyring runs they are kept in memory for the running program only. Nothing here writes a
// password to a file, a log or a message. Safe to use from any thread.
class CredentialStore {
  public:
    // The process-wide store.
    static CredentialStore& Instance();

    SecretPersistence Remember(const SecretKey& key, const std::string& password);
    std::optional<std::string> Recall(const SecretKey& key);
    // A remembered login for `server` whatever its user (the one kept in memory first); nullopt
    // when none. `key.user` receives the user.
    std::optional<std::string> RecallAnyUser(SecretKey& key);
    void Forget(const SecretKey& key);

  private:
    CredentialStore() = default;
    bool KeyringUsable();
    static std::string MemoryKey(const SecretKey& key);

    std::mutex lock_;
    std::optional<bool> keyringAnswered_;
    std::map<std::string, std::string> sessionOnly_;
};

}  // namespace shares
