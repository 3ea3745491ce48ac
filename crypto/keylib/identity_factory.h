// Makes a new identity from nothing: a key pair and a self-signed certificate that names the
// e-mail address (subjectAltName rfc822Name and subject emailAddress).
#pragma once
#include <string>

#include "crypto/keylib/openssl_ptr.h"

namespace keystore {

enum class KeyKind { Rsa, EcP256 };

struct NewIdentityOptions {
    KeyKind kind = KeyKind::Rsa;
    int rsaBits = 3072;
    int validDays = 3650;
    std::string commonName;  // "" = the e-mail address
};

struct GeneratedIdentity {
    EvpPkeyPtr key;
    X509Ptr certificate;
};

// False with a reason in `error`.
bool GenerateIdentity(const std::string& identity, const NewIdentityOptions& options,
                      GeneratedIdentity& result, std::string& error);

}  // namespace keystore
