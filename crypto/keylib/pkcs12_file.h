// Password-protected PKCS#12 files holding one identity: the private key in a shrouded key bag
// (PBES2, AES-256-CBC, PBKDF2-HMAC-SHA256), the certificate in a plain bag so that it can be
// read without the password, and an HMAC-SHA256 integrity check.
#pragma once
#include <string>

#include "crypto/keylib/openssl_ptr.h"

namespace keystore {

enum class UnlockStatus {
    Ok,
    WrongPassword,
    Unreadable,  // missing or not readable
    Damaged,     // not a PKCS#12 file, or it holds no key and certificate
};

struct UnlockedIdentity {
    EvpPkeyPtr key;
    X509Ptr certificate;
};

enum class Pkcs12FileKind {
    Pkcs12,      // a complete PKCS#12 structure: worth asking its password
    Unreadable,  // missing or not readable
    NotPkcs12,   // truncated, or a file of another kind
};

// What `path` holds, found without the password, so that nobody is asked a password for a file
// that cannot be opened with any.
Pkcs12FileKind ProbePkcs12(const std::string& path);

// The certificate that belongs to the key, read without the password; nullptr when the file
// cannot be read or keeps its certificates encrypted.
X509Ptr ReadPublicCertificate(const std::string& path);

// Opens the file with the password.
UnlockStatus UnlockPkcs12(const std::string& path, const std::string& password,
                          UnlockedIdentity& identity);

struct Pkcs12WriteOptions {
    int keyIterations = 200000;
    int macIterations = 10000;
};

// Writes a new file (mode 0600) without replacing an existing one: the bytes go to a private
// temporary file in the same folder, which is then linked to `path`. False with a reason in
// `error` (errno in `errorNumber` when the system refused).
bool WritePkcs12(const std::string& path, EVP_PKEY* key, X509* certificate,
                 const std::string& password, const std::string& friendlyName,
                 const Pkcs12WriteOptions& options, std::string& error, int& errorNumber);

}  // namespace keystore
