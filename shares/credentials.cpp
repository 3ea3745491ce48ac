/*
 * Overwrites secrets with OPENSSL_cleanse before clearing them, and each Credentials wipes its
 * password when it is destroyed.
 */
#include "shares/credentials.h"

#include <openssl/crypto.h>

namespace shares {

void WipeSecret(std::string& secret) {
    if (!secret.empty())
        OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

Credentials::~Credentials() {
    WipeSecret(password);
}

}  // namespace shares
