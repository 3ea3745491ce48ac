// Copies an identity (private key and certificate) onto a token, for a user who moves from key
// files to a token. The key is stored private and sensitive: once there it never leaves.
#pragma once
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>

namespace tokens {

enum class TokenImportStatus {
    Ok,
    NoSuchToken,  // no token present matches the URI
    WrongPin,
    PinLocked,
    Unsupported,  // neither an RSA nor an EC key
    Failed,       // the token refused to store it
};

struct TokenImportResult {
    TokenImportStatus status = TokenImportStatus::Failed;
    std::string uri;    // the new identity's pkcs11: URI
    std::string error;  // what went wrong, in words
};

// Writes `key` and `certificate` to the token `tokenUri` names (its token attributes: label,
// serial, ...) after logging in with `pin`. The objects get the SHA-1 of the public key as id.
TokenImportResult ImportToToken(const std::string& tokenUri, EVP_PKEY* key, X509* certificate,
                                const std::string& label, const std::string& pin);

}  // namespace tokens
