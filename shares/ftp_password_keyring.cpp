/*
 * Adapts CredentialStore to the configuration store's password keeper, keying FTP accounts by
 * host, non-default port and user. known_, guarded by lock_, caches what the keyring is known to
 * hold, so repeated saves and loads skip keyring calls. Install hands a fresh instance to the
 * store.
 */
#include "shares/ftp_password_keyring.h"

#include <memory>

#include "shares/credential_store.h"
#include "shares/credentials.h"
#include "store/config_store.h"

namespace shares {
namespace {

SecretKey KeyOf(const store::FtpAccountEntry& account) {
    std::string server = account.AccountAddress;
    // An empty port and 21 give the same key: host h with port 2121 becomes "h:2121", and with
    // port 21 just "h".
    if (!account.AccountPort.empty() && account.AccountPort != "21")
        server += ":" + account.AccountPort;
    return SecretKey{"ftp", server, account.UserName};
}

// The protocol is left out because every key here is "ftp"; a NUL separates server from user.
std::string MemoryKey(const SecretKey& key) {
    return key.server + std::string(1, '\0') + key.user;
}

}  // namespace

FtpPasswordKeyring::~FtpPasswordKeyring() {
    for (auto& [key, password] : known_)
        WipeSecret(password);
}

bool FtpPasswordKeyring::Keep(const store::FtpAccountEntry& account) {
    const SecretKey key = KeyOf(account);
    std::lock_guard guard(lock_);
    auto known = known_.find(MemoryKey(key));
    // An unchanged password that the keyring already holds needs no new store.
    if (known != known_.end() && known->second == account.PassWord)
        return true;
    if (CredentialStore::Instance().Remember(key, account.PassWord) !=
        SecretPersistence::kKeyring) {
        // Nothing durable holds it: the configuration file must keep it.
        CredentialStore::Instance().Forget(key);
        return false;
    }
    std::string& slot = known_[MemoryKey(key)];
    WipeSecret(slot);
    slot = account.PassWord;
    return true;
}

std::optional<std::string> FtpPasswordKeyring::Recall(const store::FtpAccountEntry& account) {
    const SecretKey key = KeyOf(account);
    std::lock_guard guard(lock_);
    auto known = known_.find(MemoryKey(key));
    if (known != known_.end())
        return known->second;
    auto recalled = CredentialStore::Instance().Recall(key);
    // Only found passwords are cached; a miss asks the keyring again next time.
    if (recalled)
        known_[MemoryKey(key)] = *recalled;
    return recalled;
}

void FtpPasswordKeyring::Forget(const store::FtpAccountEntry& account) {
    const SecretKey key = KeyOf(account);
    std::lock_guard guard(lock_);
    if (auto known = known_.find(MemoryKey(key)); known != known_.end()) {
        WipeSecret(known->second);
        known_.erase(known);
    }
    CredentialStore::Instance().Forget(key);
}

void FtpPasswordKeyring::Install() {
    store::SetFtpPasswordKeeper(std::make_shared<FtpPasswordKeyring>());
}

}  // namespace shares
