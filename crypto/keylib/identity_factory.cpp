/*
 * Creates a fresh identity: a new key pair and a self-signed version-3 certificate whose subject
 * and subjectAltName carry the normalized e-mail address. GenerateIdentity checks the address,
 * generates the key, fills in the certificate fields, adds the extensions and signs with SHA-256.
 * Each helper reports failure as false, so one chained condition stops at the first failing step.
 * On failure `error` gets a prefix plus the pending OpenSSL error text. The caller's result is
 * written only on success.
 */
#include "crypto/keylib/identity_factory.h"

#include <openssl/bn.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include "crypto/keylib/cert_identity.h"

namespace keystore {
namespace {

// Makes a P-256 key for KeyKind::EcP256 and an RSA key of `rsaBits` for any other kind. On failure
// the pointer is null, and GenerateIdentity checks for that.
EvpPkeyPtr GenerateKey(const NewIdentityOptions& options) {
    if (options.kind == KeyKind::EcP256)
        return EvpPkeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    return EvpPkeyPtr(
        EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(options.rsaBits)));
}

// Issuer and subject in the context are both the certificate itself, as for a self-signed
// certificate. The "hash" subject key identifier is computed from the certificate's public key, so
// the key must already be set; GenerateIdentity adds extensions only after X509_set_pubkey.
bool AddExtension(X509* certificate, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (extension == nullptr)
        return false;
    bool ok = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return ok;
}

bool SetRandomSerial(X509* certificate) {
    // The 16 random bytes become the serial. With the top bit cleared and the next bit set, the
    // first byte lies in 0x40..0x7F. The DER integer is then positive and needs neither a sign pad
    // nor trimming, so it is always 16 bytes long.
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return false;
    bytes[0] &= 0x7F;  // positive
    bytes[0] |= 0x40;  // and of full length
    BIGNUM* number = BN_bin2bn(bytes, sizeof bytes, nullptr);
    if (number == nullptr)
        return false;
    bool ok = BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate)) != nullptr;
    BN_free(number);
    return ok;
}

}  // namespace

bool GenerateIdentity(const std::string& identity, const NewIdentityOptions& options,
                      GeneratedIdentity& result, std::string& error) {
    std::string email = NormalizeIdentity(identity);
    if (!IsPlausibleIdentity(email)) {
        error = "not an e-mail address: " + identity;
        return false;
    }
    EvpPkeyPtr key = GenerateKey(options);
    X509Ptr certificate(X509_new());
    if (!key || !certificate) {
        error = "key generation: " + TakeOpenSslError();
        return false;
    }
    X509_NAME* name = X509_get_subject_name(certificate.get());
    std::string commonName = options.commonName.empty() ? email : options.commonName;
    auto bytes = [](const std::string& s) {
        return reinterpret_cast<const unsigned char*>(s.c_str());
    };
    // Version value 2 means X.509 v3, because the field counts from zero. notBefore is now minus
    // 300 seconds, and notAfter is now plus `validDays` days (3650 by default). The issuer is
    // copied from the subject only after both name entries are added, so it equals the full
    // subject.
    bool ok = X509_set_version(certificate.get(), 2) == 1 && SetRandomSerial(certificate.get()) &&
              X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -300) != nullptr &&
              X509_time_adj_ex(X509_getm_notAfter(certificate.get()), options.validDays, 0,
                               nullptr) != nullptr &&
              X509_NAME_add_entry_by_NID(name, NID_commonName, MBSTRING_UTF8, bytes(commonName), -1,
                                         -1, 0) == 1 &&
              X509_NAME_add_entry_by_NID(name, NID_pkcs9_emailAddress, MBSTRING_ASC, bytes(email),
                                         -1, -1, 0) == 1 &&
              X509_set_issuer_name(certificate.get(), name) == 1 &&
              X509_set_pubkey(certificate.get(), key.get()) == 1;
    // An EC key cannot encrypt directly, so it gets keyAgreement; an RSA key gets keyEncipherment
    // and dataEncipherment instead.
    const char* usage = options.kind == KeyKind::EcP256
                            ? "critical,digitalSignature,keyAgreement"
                            : "critical,digitalSignature,keyEncipherment,dataEncipherment";
    std::string alternativeName = "email:" + email;
    // Runs only if every earlier step succeeded. Signing comes last because it covers all the
    // fields and extensions set before it.
    ok = ok && AddExtension(certificate.get(), NID_basic_constraints, "critical,CA:FALSE") &&
         AddExtension(certificate.get(), NID_key_usage, usage) &&
         AddExtension(certificate.get(), NID_ext_key_usage, "emailProtection") &&
         AddExtension(certificate.get(), NID_subject_key_identifier, "hash") &&
         AddExtension(certificate.get(), NID_subject_alt_name, alternativeName.c_str()) &&
         X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0;
    if (!ok) {
        error = "certificate: " + TakeOpenSslError();
        return false;
    }
    result.key = std::move(key);
    result.certificate = std::move(certificate);
    return true;
}

}  // namespace keystore
