/*
 * Copies an RSA or EC private key and its certificate onto the token a pkcs11: URI names.
 * ImportToToken parses the URI, searches the loaded modules for the first present token whose info
 * matches, opens a read-write session through WriteSession and logs in, then creates a private-key
 * object and a certificate object that share one CKA_ID. If the certificate cannot be stored, the
 * key object is destroyed again. The attribute lists only point into local buffers (SecretBytes
 * for key parts, DER strings, flags), so those buffers must stay alive until C_CreateObject
 * returns.
 */
#include "crypto/keylib/token_import.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <p11-kit/uri.h>

#include <vector>

#include "crypto/keylib/openssl_ptr.h"
#include "crypto/keylib/pkcs11_modules.h"
#include "crypto/keylib/token_identities.h"

namespace tokens {
namespace {

// Bytes that are wiped when they go out of scope (private key material on its way).
class SecretBytes {
  public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size) : bytes_(size) {}
    // Wipes whatever the vector holds; a moved-from instance has an empty vector, so its wipe
    // touches nothing.
    ~SecretBytes() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }
    // Moving a std::vector leaves the source empty, so only one instance ever owns the key bytes;
    // copies are deleted for the same reason.
    SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) {}
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    unsigned char* data() { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }

  private:
    std::vector<unsigned char> bytes_;
};

// A big number parameter of the key, big-endian, `width` bytes when given.
SecretBytes Parameter(EVP_PKEY* key, const char* name, int width = 0) {
    // Reads a BIGNUM copy of the parameter; an empty result means absent, unreadable or too wide.
    BIGNUM* number = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &number) != 1)
        return SecretBytes();
    // With `width`, the number is left-padded with zeros. For example, a P-256 scalar whose top
    // byte is zero has 31 significant bytes and becomes 32. Without `width`, a zero number has
    // size 0 and comes back empty, which callers treat as missing.
    int size = width > 0 ? width : BN_num_bytes(number);
    SecretBytes bytes(static_cast<std::size_t>(size));
    // BN_bn2binpad returns -1 when the number needs more than `size` bytes, so an oversized value
    // is refused rather than truncated.
    const bool fits = BN_bn2binpad(number, bytes.data(), size) == size;
    // The BIGNUM copy is wiped as it is freed, not just released.
    BN_clear_free(number);
    return fits ? std::move(bytes) : SecretBytes();
}

// Calls an i2d-style encoder with a null output pointer so that OpenSSL allocates the buffer. A
// result of zero or less gives an empty string.
std::string Der(int (*encode)(const void*, unsigned char**), const void* object) {
    unsigned char* out = nullptr;
    int length = encode(object, &out);
    if (length <= 0)
        return {};
    std::string der(reinterpret_cast<char*>(out), static_cast<std::size_t>(length));
    OPENSSL_free(out);
    return der;
}

// DER of a certificate name, the form CKA_SUBJECT and CKA_ISSUER take.
std::string NameDer(const X509_NAME* name) {
    return Der(
        [](const void* o, unsigned char** out) {
            return i2d_X509_NAME(static_cast<const X509_NAME*>(o), out);
        },
        name);
}

// A read-write session logged in as the user, closed (and logged out) at the end.
class WriteSession {
  public:
    // PKCS#11 requires CKF_SERIAL_SESSION on every session. If the open fails, handle_ stays
    // invalid and opened_ stays false.
    WriteSession(CK_FUNCTION_LIST* module, CK_SLOT_ID slot) : module_(module) {
        opened_ = module_->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr,
                                         nullptr, &handle_) == CKR_OK;
    }
    // Undoes only what succeeded: logout before close, and neither if the session never opened.
    ~WriteSession() {
        if (loggedIn_)
            module_->C_Logout(handle_);
        if (opened_)
            module_->C_CloseSession(handle_);
    }
    WriteSession(const WriteSession&) = delete;
    WriteSession& operator=(const WriteSession&) = delete;

    bool opened() const { return opened_; }
    // The PIN is passed with its length, so it needs no terminator; an empty string logs in with
    // length 0.
    CK_RV Login(const std::string& pin) {
        CK_RV rv = module_->C_Login(handle_, CKU_USER,
                                    reinterpret_cast<CK_UTF8CHAR*>(const_cast<char*>(pin.data())),
                                    static_cast<CK_ULONG>(pin.size()));
        // Only a successful login is undone by the destructor.
        loggedIn_ = rv == CKR_OK;
        return rv;
    }
    // The attribute vector is taken by non-const reference because C_CreateObject takes a
    // non-const template pointer.
    CK_RV Create(std::vector<CK_ATTRIBUTE>& attributes, CK_OBJECT_HANDLE& object) {
        return module_->C_CreateObject(handle_, attributes.data(),
                                       static_cast<CK_ULONG>(attributes.size()), &object);
    }
    // The return value is ignored; this is only used to roll back a key whose certificate could
    // not be stored.
    void Destroy(CK_OBJECT_HANDLE object) { module_->C_DestroyObject(handle_, object); }

  private:
    CK_FUNCTION_LIST* module_;
    CK_SESSION_HANDLE handle_ = CK_INVALID_HANDLE;
    bool opened_ = false;
    bool loggedIn_ = false;
};

// The attribute points at the caller's memory rather than a copy; that memory must outlive the
// C_CreateObject call that uses it.
CK_ATTRIBUTE Bytes(CK_ATTRIBUTE_TYPE type, const void* data, std::size_t size) {
    return CK_ATTRIBUTE{type, const_cast<void*>(data), static_cast<CK_ULONG>(size)};
}

CK_ATTRIBUTE Bytes(CK_ATTRIBUTE_TYPE type, const std::string& text) {
    return Bytes(type, text.data(), text.size());
}

CK_ATTRIBUTE Bytes(CK_ATTRIBUTE_TYPE type, SecretBytes& bytes) {
    return Bytes(type, bytes.data(), bytes.size());
}

// The uri stays empty on every failure.
TokenImportResult Failure(TokenImportStatus status, std::string error) {
    TokenImportResult result;
    result.status = status;
    result.error = std::move(error);
    return result;
}

}  // namespace

// The checks run cheapest first: arguments, key type, URI, token, session, login. Nothing is
// written to the token before the key object is created.
TokenImportResult ImportToToken(const std::string& tokenUri, EVP_PKEY* key, X509* certificate,
                                const std::string& label, const std::string& pin) {
    if (key == nullptr || certificate == nullptr)
        return Failure(TokenImportStatus::Failed, "no key or certificate");
    const bool rsa = EVP_PKEY_is_a(key, "RSA");
    const bool ec = EVP_PKEY_is_a(key, "EC");
    if (!rsa && !ec)
        return Failure(TokenImportStatus::Unsupported, "only RSA and EC keys go onto a token");

    // The token the URI names.
    P11KitUri* wanted = p11_kit_uri_new();
    // P11_KIT_URI_FOR_TOKEN matches on token attributes only, so an id or type in the URI is
    // ignored. The URI object is freed on a parse failure too.
    if (wanted == nullptr ||
        p11_kit_uri_parse(tokenUri.c_str(), P11_KIT_URI_FOR_TOKEN, wanted) != P11_KIT_URI_OK) {
        if (wanted != nullptr)
            p11_kit_uri_free(wanted);
        return Failure(TokenImportStatus::NoSuchToken, "not a pkcs11: URI: " + tokenUri);
    }
    std::shared_ptr<ModuleSet> modules = CurrentModules();
    CK_FUNCTION_LIST* module = nullptr;
    CK_SLOT_ID slot = 0;
    CK_TOKEN_INFO info{};
    for (const LoadedModule& loaded : modules->modules()) {
        CK_ULONG count = 0;
        // This is the usual two-call pattern: count first, then fill. CK_TRUE lists only slots
        // with a token inserted, and a module with none is skipped.
        if (loaded.functions->C_GetSlotList(CK_TRUE, nullptr, &count) != CKR_OK || count == 0)
            continue;
        std::vector<CK_SLOT_ID> slots(count);
        // The count can change between the calls. If the list grew, this call fails and the module
        // is skipped; if it shrank, count is lowered.
        if (loaded.functions->C_GetSlotList(CK_TRUE, slots.data(), &count) != CKR_OK)
            continue;
        // The search stops at the first match. With several matching tokens, module order and then
        // slot order decide which one is used.
        for (CK_ULONG i = 0; i < count && module == nullptr; ++i) {
            CK_TOKEN_INFO candidate{};
            if (loaded.functions->C_GetTokenInfo(slots[i], &candidate) == CKR_OK &&
                p11_kit_uri_match_token_info(wanted, &candidate) == 1) {
                module = loaded.functions;
                slot = slots[i];
                info = candidate;
            }
        }
        if (module != nullptr)
            break;
    }
    // Freed here because every later return no longer needs the parsed URI.
    p11_kit_uri_free(wanted);
    if (module == nullptr)
        return Failure(TokenImportStatus::NoSuchToken, "no token present matches " + tokenUri);

    // From here on, every return logs out and closes the session through the destructor.
    WriteSession session(module, slot);
    if (!session.opened())
        return Failure(TokenImportStatus::Failed, "the token cannot be opened for writing");
    CK_RV rv = session.Login(pin);
    // All three PIN errors count as a wrong PIN. Any other non-OK value,
    // CKR_USER_ALREADY_LOGGED_IN included, is a plain failure.
    if (rv == CKR_PIN_INCORRECT || rv == CKR_PIN_INVALID || rv == CKR_PIN_LEN_RANGE)
        return Failure(TokenImportStatus::WrongPin, "wrong PIN");
    if (rv == CKR_PIN_LOCKED)
        return Failure(TokenImportStatus::PinLocked, "the PIN is locked");
    if (rv != CKR_OK)
        return Failure(TokenImportStatus::Failed, std::string("login: ") + p11_kit_strerror(rv));

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    // X509_pubkey_digest hashes the certificate's public key bits with SHA-1, giving a 20-byte
    // CKA_ID shared by both objects.
    if (X509_pubkey_digest(certificate, EVP_sha1(), digest, &digestLength) != 1)
        return Failure(TokenImportStatus::Failed, "the certificate's key cannot be read");
    const std::string id(reinterpret_cast<char*>(digest), digestLength);
    const std::string subject = NameDer(X509_get_subject_name(certificate));
    const std::string issuer = NameDer(X509_get_issuer_name(certificate));
    // DER of the serial INTEGER, tag and length included, for CKA_SERIAL_NUMBER.
    const std::string serial = Der(
        [](const void* o, unsigned char** out) {
            return i2d_ASN1_INTEGER(static_cast<const ASN1_INTEGER*>(o), out);
        },
        X509_get0_serialNumber(certificate));
    const std::string value = keystore::CertificateDer(certificate);

    CK_OBJECT_CLASS keyClass = CKO_PRIVATE_KEY;
    CK_KEY_TYPE keyType = rsa ? CKK_RSA : CKK_EC;
    // One flag variable is pointed at by every true attribute, so it must live until both objects
    // are created.
    CK_BBOOL yes = CK_TRUE;
    // The attributes common to both key types. Type-specific usage flags and the key material are
    // appended below.
    std::vector<CK_ATTRIBUTE> keyAttributes = {
        Bytes(CKA_CLASS, &keyClass, sizeof keyClass),
        Bytes(CKA_KEY_TYPE, &keyType, sizeof keyType),
        Bytes(CKA_TOKEN, &yes, sizeof yes),
        Bytes(CKA_PRIVATE, &yes, sizeof yes),
        Bytes(CKA_SENSITIVE, &yes, sizeof yes),
        Bytes(CKA_SIGN, &yes, sizeof yes),
        Bytes(CKA_ID, id),
        Bytes(CKA_LABEL, label),
        Bytes(CKA_SUBJECT, subject),
    };
    // Kept alive until the object is made.
    std::vector<SecretBytes> parts;
    // Room for the eight RSA parts, the largest number this function stores.
    parts.reserve(8);
    std::string curve;
    if (rsa) {
        keyAttributes.push_back(Bytes(CKA_DECRYPT, &yes, sizeof yes));
        keyAttributes.push_back(Bytes(CKA_UNWRAP, &yes, sizeof yes));
        const std::pair<CK_ATTRIBUTE_TYPE, const char*> names[] = {
            {CKA_MODULUS, OSSL_PKEY_PARAM_RSA_N},
            {CKA_PUBLIC_EXPONENT, OSSL_PKEY_PARAM_RSA_E},
            {CKA_PRIVATE_EXPONENT, OSSL_PKEY_PARAM_RSA_D},
            {CKA_PRIME_1, OSSL_PKEY_PARAM_RSA_FACTOR1},
            {CKA_PRIME_2, OSSL_PKEY_PARAM_RSA_FACTOR2},
            {CKA_EXPONENT_1, OSSL_PKEY_PARAM_RSA_EXPONENT1},
            {CKA_EXPONENT_2, OSSL_PKEY_PARAM_RSA_EXPONENT2},
            {CKA_COEFFICIENT, OSSL_PKEY_PARAM_RSA_COEFFICIENT1},
        };
        // Each part is read before anything is stored. A missing or zero part aborts the import
        // with nothing written.
        for (const auto& [type, name] : names) {
            parts.push_back(Parameter(key, name));
            if (parts.back().size() == 0)
                return Failure(TokenImportStatus::Failed, "the RSA key is incomplete");
            keyAttributes.push_back(Bytes(type, parts.back()));
        }
    } else {
        keyAttributes.push_back(Bytes(CKA_DERIVE, &yes, sizeof yes));
        // A curve name longer than 63 bytes makes the read fail and is reported as having no named
        // curve.
        char group[64] = {};
        std::size_t groupLength = 0;
        if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group,
                                           &groupLength) != 1)
            return Failure(TokenImportStatus::Unsupported, "the EC key has no named curve");
        // The curve short name is turned into its OID, whose DER is what CKA_EC_PARAMS holds. A
        // name that yields no encoding leaves `curve` empty.
        ASN1_OBJECT* oid = OBJ_nid2obj(OBJ_sn2nid(group));
        curve = oid ? Der(
                          [](const void* o, unsigned char** out) {
                              return i2d_ASN1_OBJECT(static_cast<const ASN1_OBJECT*>(o), out);
                          },
                          oid)
                    : std::string();
        if (curve.empty())
            return Failure(TokenImportStatus::Unsupported, std::string("unknown curve ") + group);
        keyAttributes.push_back(Bytes(CKA_EC_PARAMS, curve));
        // The scalar is padded to the field width, for example (256 + 7) / 8 = 32 bytes for P-256
        // and (521 + 7) / 8 = 66 for P-521.
        parts.push_back(Parameter(key, OSSL_PKEY_PARAM_PRIV_KEY, (EVP_PKEY_get_bits(key) + 7) / 8));
        if (parts.back().size() == 0)
            return Failure(TokenImportStatus::Failed, "the EC key is incomplete");
        keyAttributes.push_back(Bytes(CKA_VALUE, parts.back()));
    }
    CK_OBJECT_HANDLE keyObject = CK_INVALID_HANDLE;
    // A failure here leaves the token unchanged. After success, the key exists and must be removed
    // if the certificate step fails.
    if ((rv = session.Create(keyAttributes, keyObject)) != CKR_OK)
        return Failure(TokenImportStatus::Failed,
                       std::string("the key was not stored: ") + p11_kit_strerror(rv));

    CK_OBJECT_CLASS certificateClass = CKO_CERTIFICATE;
    CK_CERTIFICATE_TYPE certificateType = CKC_X_509;
    // The certificate is not private, so it can be read without logging in.
    CK_BBOOL no = CK_FALSE;
    std::vector<CK_ATTRIBUTE> certificateAttributes = {
        Bytes(CKA_CLASS, &certificateClass, sizeof certificateClass),
        Bytes(CKA_CERTIFICATE_TYPE, &certificateType, sizeof certificateType),
        Bytes(CKA_TOKEN, &yes, sizeof yes),
        Bytes(CKA_PRIVATE, &no, sizeof no),
        Bytes(CKA_ID, id),
        Bytes(CKA_LABEL, label),
        Bytes(CKA_SUBJECT, subject),
        Bytes(CKA_ISSUER, issuer),
        Bytes(CKA_SERIAL_NUMBER, serial),
        Bytes(CKA_VALUE, value),
    };
    CK_OBJECT_HANDLE certificateObject = CK_INVALID_HANDLE;
    if ((rv = session.Create(certificateAttributes, certificateObject)) != CKR_OK) {
        session.Destroy(keyObject);  // a key without its certificate is no identity
        return Failure(TokenImportStatus::Failed,
                       std::string("the certificate was not stored: ") + p11_kit_strerror(rv));
    }
    TokenImportResult result;
    result.status = TokenImportStatus::Ok;
    // The URI is built from the matched token's info, the shared id and the private-key class,
    // naming the key just stored.
    result.uri = FormatUri(info, id, CKO_PRIVATE_KEY);
    return result;
}

}  // namespace tokens
