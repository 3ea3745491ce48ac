/*
 * Reference-sharing, DER conversion and error-queue helpers for OpenSSL objects, returning the
 * owning pointer types declared alongside.
 */
#include "crypto/keylib/openssl_ptr.h"

#include <openssl/err.h>

namespace keystore {

X509Ptr ShareCertificate(X509* certificate) {
    // Taking the reference first lets the returned pointer's free balance it, while the caller
    // keeps its own reference.
    if (certificate == nullptr || X509_up_ref(certificate) != 1)
        return nullptr;
    return X509Ptr(certificate);
}

EvpPkeyPtr ShareKey(EVP_PKEY* key) {
    if (key == nullptr || EVP_PKEY_up_ref(key) != 1)
        return nullptr;
    return EvpPkeyPtr(key);
}

std::string CertificateDer(const X509* certificate) {
    unsigned char* der = nullptr;
    int length = i2d_X509(certificate, &der);
    if (length <= 0)
        return {};
    std::string image(reinterpret_cast<const char*>(der), static_cast<size_t>(length));
    OPENSSL_free(der);
    return image;
}

X509Ptr CertificateFromDer(const unsigned char* der, long length) {
    const unsigned char* cursor = der;
    X509Ptr certificate(d2i_X509(nullptr, &cursor, length));
    // Bytes left over after one certificate reject the whole image, so a buffer holding two
    // certificates gives nullptr.
    if (certificate && cursor != der + length)
        return nullptr;
    return certificate;
}

std::string TakeOpenSslError() {
    unsigned long code = ERR_get_error();
    std::string text;
    if (code != 0) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        text = buffer;
    }
    // Later errors in the queue are dropped too, so none of them leaks into a later message.
    ERR_clear_error();
    return text;
}

}  // namespace keystore
