/*
 * Reads, unlocks and writes single-identity PKCS#12 files with OpenSSL. Every reader goes through
 * LoadPkcs12, which caps the size and tells files that cannot be opened apart from files that do
 * not decode. ProbePkcs12 and ReadPublicCertificate look only at the unencrypted parts, so they
 * need no password. UnlockPkcs12 checks the MAC before parsing, so that a wrong password can be
 * told apart from a damaged file. WritePkcs12 never overwrites: it writes a temporary file and
 * hard-links it into place.
 */
#include "crypto/keylib/pkcs12_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "crypto/keylib/cert_identity.h"

namespace keystore {
namespace {

// 1 << 20 is 1,048,576 bytes; a larger file is refused without decoding and reported like one that
// does not decode.
constexpr long kMaxPkcs12Size = 1 << 20;

using SafeStackPtr =
    std::unique_ptr<STACK_OF(PKCS7),
                    decltype([](STACK_OF(PKCS7) * s) { sk_PKCS7_pop_free(s, PKCS7_free); })>;
using BagStackPtr =
    std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), decltype([](STACK_OF(PKCS12_SAFEBAG) * s) {
                        sk_PKCS12_SAFEBAG_pop_free(s, PKCS12_SAFEBAG_free);
                    })>;

// unreadable is set only when the open fails. A file that opens but is not a regular file, is too
// large, or does not decode returns nullptr with unreadable false.
Pkcs12Ptr LoadPkcs12(const std::string& path, bool& unreadable) {
    unreadable = false;
    BioPtr file(BIO_new_file(path.c_str(), "rb"));
    if (!file) {
        unreadable = true;
        return nullptr;
    }
    struct stat st {};
    // The stat runs after the open, so a missing file counts as unreadable rather than as a file
    // of the wrong kind.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxPkcs12Size)
        return nullptr;
    return Pkcs12Ptr(d2i_PKCS12_bio(file.get(), nullptr));
}

std::string LocalKeyId(const PKCS12_SAFEBAG* bag) {
    // Only an OCTET STRING localKeyID is accepted; any other type, or none, reads as the empty
    // string.
    const ASN1_TYPE* attribute = PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID);
    if (attribute == nullptr || attribute->type != V_ASN1_OCTET_STRING)
        return {};
    const ASN1_OCTET_STRING* id = attribute->value.octet_string;
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(id)),
                       static_cast<size_t>(ASN1_STRING_length(id)));
}

}  // namespace

Pkcs12FileKind ProbePkcs12(const std::string& path) {
    struct stat st {};
    // A failing stat (such as a missing file) is Unreadable; a directory or device is NotPkcs12
    // without any attempt to open it.
    if (stat(path.c_str(), &st) != 0)
        return Pkcs12FileKind::Unreadable;
    if (!S_ISREG(st.st_mode))
        return Pkcs12FileKind::NotPkcs12;
    bool unreadable = false;
    Pkcs12Ptr p12 = LoadPkcs12(path, unreadable);
    if (!p12) {
        TakeOpenSslError();
        return unreadable ? Pkcs12FileKind::Unreadable : Pkcs12FileKind::NotPkcs12;
    }
    // The outer structure decodes; its contents must too (they are read before the password).
    SafeStackPtr safes(PKCS12_unpack_authsafes(p12.get()));
    TakeOpenSslError();
    return safes ? Pkcs12FileKind::Pkcs12 : Pkcs12FileKind::NotPkcs12;
}

X509Ptr ReadPublicCertificate(const std::string& path) {
    bool unreadable = false;
    Pkcs12Ptr p12 = LoadPkcs12(path, unreadable);
    if (!p12)
        return nullptr;
    SafeStackPtr safes(PKCS12_unpack_authsafes(p12.get()));
    if (!safes)
        return nullptr;
    // keyId takes the localKeyID of the first key bag met in a plain safe; the certificates in the
    // same plain safes are gathered with their own ids.
    std::string keyId;
    struct Candidate {
        X509Ptr certificate;
        std::string keyId;
    };
    std::vector<Candidate> candidates;
    for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
        PKCS7* safe = sk_PKCS7_value(safes.get(), i);
        if (OBJ_obj2nid(safe->type) != NID_pkcs7_data)
            continue;  // encrypted safe: needs the password
        BagStackPtr bags(PKCS12_unpack_p7data(safe));
        if (!bags)
            continue;
        for (int j = 0; j < sk_PKCS12_SAFEBAG_num(bags.get()); ++j) {
            const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags.get(), j);
            int nid = PKCS12_SAFEBAG_get_nid(bag);
            if (nid == NID_pkcs8ShroudedKeyBag || nid == NID_keyBag) {
                if (keyId.empty())
                    keyId = LocalKeyId(bag);
            } else if (nid == NID_certBag &&
                       PKCS12_SAFEBAG_get_bag_nid(bag) == NID_x509Certificate) {
                X509Ptr certificate(PKCS12_SAFEBAG_get1_cert(bag));
                if (certificate)
                    candidates.push_back({std::move(certificate), LocalKeyId(bag)});
            }
        }
    }
    // The choice goes in order: the certificate whose localKeyID equals the key's, then the first
    // one that names an identity, then the first of all. Example: with no id match and only the
    // second certificate naming an e-mail address, the second is returned.
    if (!keyId.empty()) {
        for (auto& candidate : candidates) {
            if (candidate.keyId == keyId)
                return std::move(candidate.certificate);
        }
    }
    for (auto& candidate : candidates) {
        if (!IdentitiesOfCertificate(candidate.certificate.get()).empty())
            return std::move(candidate.certificate);
    }
    return candidates.empty() ? nullptr : std::move(candidates.front().certificate);
}

UnlockStatus UnlockPkcs12(const std::string& path, const std::string& password,
                          UnlockedIdentity& identity) {
    bool unreadable = false;
    Pkcs12Ptr p12 = LoadPkcs12(path, unreadable);
    if (!p12) {
        TakeOpenSslError();
        return unreadable ? UnlockStatus::Unreadable : UnlockStatus::Damaged;
    }
    // With a MAC present, a failed check is reported as WrongPassword before any parsing is tried;
    // a file without a MAC skips this step.
    if (PKCS12_mac_present(p12.get()) &&
        PKCS12_verify_mac(p12.get(), password.data(), static_cast<int>(password.size())) != 1) {
        TakeOpenSslError();
        return UnlockStatus::WrongPassword;
    }
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    STACK_OF(X509)* others = nullptr;
    int parsed = PKCS12_parse(p12.get(), password.c_str(), &key, &certificate, &others);
    // The extra chain certificates are not used and are freed at once; the key and the certificate
    // get owners before any return.
    sk_X509_pop_free(others, X509_free);
    EvpPkeyPtr keyOwner(key);
    X509Ptr certificateOwner(certificate);
    TakeOpenSslError();
    // If the MAC already matched, a parse failure means damage; without a MAC the password could
    // not be checked earlier, so the failure is taken as a wrong password.
    if (parsed != 1)
        return PKCS12_mac_present(p12.get()) ? UnlockStatus::Damaged : UnlockStatus::WrongPassword;
    // A missing key or certificate, or a key that does not match the certificate, counts as
    // Damaged even though the password opened the file.
    if (!keyOwner || !certificateOwner || X509_check_private_key(certificate, key) != 1) {
        TakeOpenSslError();
        return UnlockStatus::Damaged;
    }
    // identity is written only on Ok; with any other status it keeps what it held.
    identity.key = std::move(keyOwner);
    identity.certificate = std::move(certificateOwner);
    return UnlockStatus::Ok;
}

bool WritePkcs12(const std::string& path, EVP_PKEY* key, X509* certificate,
                 const std::string& password, const std::string& friendlyName,
                 const Pkcs12WriteOptions& options, std::string& error, int& errorNumber) {
    errorNumber = 0;
    // The key is encrypted with AES-256-CBC. A certificate algorithm of -1 leaves the certificate
    // bag unencrypted, so it can be read without the password. A MAC iteration count of -1 adds no
    // MAC here; PKCS12_set_mac then adds the SHA-256 MAC with options.macIterations.
    Pkcs12Ptr p12(PKCS12_create_ex(password.c_str(), friendlyName.c_str(), key, certificate,
                                   nullptr, NID_aes_256_cbc, -1, options.keyIterations, -1, 0,
                                   nullptr, nullptr));
    if (!p12 || PKCS12_set_mac(p12.get(), password.data(), static_cast<int>(password.size()),
                               nullptr, 0, options.macIterations, EVP_sha256()) != 1) {
        error = "PKCS#12: " + TakeOpenSslError();
        return false;
    }
    unsigned char* der = nullptr;
    int length = i2d_PKCS12(p12.get(), &der);
    if (length <= 0) {
        error = "PKCS#12: " + TakeOpenSslError();
        return false;
    }
    // From here on image owns der, so every return below frees it.
    std::unique_ptr<unsigned char, decltype([](unsigned char* p) { OPENSSL_free(p); })> image(der);

    // mkstemp replaces the six X's in place. The temporary file sits beside path, so the later
    // link stays within one file system.
    std::string temporary = path + ".new-XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) {
        errorNumber = errno;
        error = "cannot create " + temporary + ": " + std::strerror(errorNumber);
        return false;
    }
    // The mode is set on the descriptor before any key bytes are written.
    bool ok = fchmod(fd, 0600) == 0;
    size_t written = 0;
    while (ok && written < static_cast<size_t>(length)) {
        ssize_t n = write(fd, der + written, static_cast<size_t>(length) - written);
        // An interrupted write is retried; any other failure, including a write of zero bytes,
        // stops the loop.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        written += static_cast<size_t>(n);
    }
    // The data is flushed to disk before the name appears, so path never refers to bytes that are
    // not yet stored.
    ok = ok && fsync(fd) == 0;
    if (!ok)
        errorNumber = errno;
    // A close error counts only when every earlier step succeeded, so the first errno is the one
    // reported.
    if (close(fd) != 0 && ok) {
        ok = false;
        errorNumber = errno;
    }
    // link fails with EEXIST when path already exists, which is how an existing identity is never
    // replaced.
    if (ok && link(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        errorNumber = errno;
    }
    // The temporary name is removed in every case; after a successful link the data stays
    // reachable through path.
    unlink(temporary.c_str());
    if (!ok)
        error = "cannot write " + path + ": " + std::strerror(errorNumber);
    return ok;
}

}  // namespace keystore
