// Other people's certificates for the tests: one PEM file in a certificate folder holding a fresh
// self-signed EC certificate for each address, as a certificate import leaves them. Header only:
// a test using it links keystore.
#pragma once
#include <openssl/pem.h>

#include <filesystem>
#include <string>
#include <vector>

#include "crypto/keylib/identity_factory.h"

namespace testsupport {

// True when every certificate was written to `folder`/`fileName`.
inline bool WriteCertificates(const std::filesystem::path& folder, const std::string& fileName,
                              const std::vector<std::string>& addresses) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::string path = (folder / fileName).string();
    keystore::BioPtr file(BIO_new_file(path.c_str(), "wb"));
    if (!file)
        return false;
    keystore::NewIdentityOptions options;
    options.kind = keystore::KeyKind::EcP256;
    options.validDays = 30;
    for (const std::string& address : addresses) {
        keystore::GeneratedIdentity made;
        std::string reason;
        if (!keystore::GenerateIdentity(address, options, made, reason) ||
            PEM_write_bio_X509(file.get(), made.certificate.get()) != 1)
            return false;
    }
    return true;
}

}  // namespace testsupport
