// Logging in to a token and the private key that stays on it: an EVP_PKEY whose RSA decryption
// and ECDH agreement are carried out by the token (C_Decrypt, C_DeriveKey) while OpenSSL does
// everything around them, so CMS code takes it like any other key.
#pragma once
#include <string>

#include "crypto/keylib/openssl_ptr.h"
#include "crypto/keylib/token_identities.h"

namespace tokens {

enum class LoginResult {
    Ok,
    WrongPin,
    PinLocked,
    TokenRemoved,
    NoKey,  // logged in, but no private key with the certificate's id
    Failed,
};

// What the token tells about its PIN before it is asked.
struct PinState {
    bool present = true;  // the token is still in its slot
    bool locked = false;
    bool finalTry = false;       // one wrong PIN more locks it
    bool countLow = false;       // a wrong PIN was given since the last right one
    bool protectedPath = false;  // the PIN is typed on the reader, not asked by us
};
PinState ReadPinState(const TokenIdentity& identity);

// Logs in with `pin` (ignored with a protected authentication path) and makes the key. The
// session stays open as long as the key lives; when it is freed the session is closed, and with
// the last one the login ends.
LoginResult OpenPrivateKey(const TokenIdentity& identity, const std::string& pin,
                           keystore::EvpPkeyPtr& key);

// Whether a key made by OpenPrivateKey can still be used: false once the token was found
// removed. True for every other key.
bool IsKeyUsable(EVP_PKEY* key);
// Whether the key lives on a token.
bool IsTokenKey(EVP_PKEY* key);

}  // namespace tokens
