// RSA_METHOD and EC_KEY_METHOD are OpenSSL's way to put a key's private operation elsewhere
// without writing a provider; they are marked deprecated in OpenSSL 3 but fully supported.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "crypto/keylib/token_key.h"

#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/rsa.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "crypto/keylib/token_failure.h"

namespace tokens {
namespace {

// These are the return values treated as loss of the token or its session. A session that has lost
// its login counts as removed as well. Both Fail and LoginResultOf use this mapping.
bool MeansRemoved(CK_RV rv) {
    switch (rv) {
        case CKR_DEVICE_REMOVED:
        case CKR_TOKEN_NOT_PRESENT:
        case CKR_SESSION_HANDLE_INVALID:
        case CKR_SESSION_CLOSED:
        case CKR_SLOT_ID_INVALID:
        case CKR_TOKEN_NOT_RECOGNIZED:
        case CKR_USER_NOT_LOGGED_IN:
        case CKR_DEVICE_ERROR:
            return true;
        default:
            return false;
    }
}

// The token side of one key: its session and object. Operations are serialised, as a session
// serves one operation at a time.
struct TokenKeyContext {
    // Each key made by OpenPrivateKey holds this context, so the module stays loaded while any
    // such key exists.
    std::shared_ptr<ModuleSet> modules;  // keeps the module loaded
    CK_FUNCTION_LIST* module = nullptr;
    // Closed by the destructor, which runs when the last ContextHolder is released through
    // FreeHolder.
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
    // Set by MakeEcKey before the context is shared, and read by TokenEcdh as the length of the
    // derived secret.
    std::size_t secretBytes = 0;  // ECDH: the field size
    std::mutex mutex;
    // Atomic because IsKeyUsable reads it without taking the mutex. Once set, it is never cleared.
    std::atomic<bool> removed{false};

    ~TokenKeyContext() {
        if (session != CK_INVALID_HANDLE)
            module->C_CloseSession(session);
    }

    // Records a failed call and raises it in OpenSSL's error queue.
    void Fail(CK_RV rv) {
        if (MeansRemoved(rv)) {
            // Sticky: after one removal-like failure, the key stays marked unusable even if the
            // token comes back.
            removed = true;
            keystore::RaiseTokenFailure(keystore::TokenFailure::Removed);
        } else {
            keystore::RaiseTokenFailure(keystore::TokenFailure::OperationFailed);
        }
    }
};

using ContextHolder = std::shared_ptr<TokenKeyContext>;

// Each RSA or EC_KEY owns one heap-allocated ContextHolder; deleting it drops one reference to the
// shared context.
void FreeHolder(void*, void* pointer, CRYPTO_EX_DATA*, int, long, void*) {
    delete static_cast<ContextHolder*>(pointer);
}

// EC_KEY_dup (used by OpenSSL for cofactor ECDH) copies the extra data: give the copy its own
// reference.
int DupHolder(CRYPTO_EX_DATA*, const CRYPTO_EX_DATA*, void** pointer, int, long, void*) {
    // On entry, the slot holds the source's holder pointer. Replacing it with a new holder that
    // shares the context means each key frees its own holder, not the same one twice.
    auto** holder = reinterpret_cast<ContextHolder**>(pointer);
    if (*holder != nullptr)
        *holder = new ContextHolder(**holder);
    return 1;
}

int RsaIndex() {
    // A function-local static registers the index once, and initialisation is thread-safe. The
    // same index is used for every token RSA key.
    static const int index = RSA_get_ex_new_index(0, nullptr, nullptr, DupHolder, FreeHolder);
    return index;
}

int EcIndex() {
    static const int index = EC_KEY_get_ex_new_index(0, nullptr, nullptr, DupHolder, FreeHolder);
    return index;
}

TokenKeyContext* ContextOf(const RSA* rsa) {
    auto* holder = static_cast<ContextHolder*>(RSA_get_ex_data(rsa, RsaIndex()));
    return holder ? holder->get() : nullptr;
}

TokenKeyContext* ContextOf(const EC_KEY* ec) {
    auto* holder = static_cast<ContextHolder*>(EC_KEY_get_ex_data(ec, EcIndex()));
    return holder ? holder->get() : nullptr;
}

// OAEP undone by the token itself, for tokens that refuse the raw operation: with SHA-1 and
// MGF1-SHA-1, the parameters CMS uses by default. OpenSSL checks the padding of the block this
// returns, so the recovered key is wrapped into a fresh OAEP block of the same parameters (an
// envelope made with other parameters fails the token's check first).
int TokenOaepDecrypt(TokenKeyContext* context, int length, const unsigned char* from,
                     unsigned char* to, CK_ULONG modulusBytes) {
    // The empty label matches the empty label used when re-wrapping below, so OpenSSL's check of
    // the block succeeds.
    CK_RSA_PKCS_OAEP_PARAMS parameters{CKM_SHA_1, CKG_MGF1_SHA1, CKZ_DATA_SPECIFIED, nullptr, 0};
    CK_MECHANISM mechanism{CKM_RSA_PKCS_OAEP, &parameters, sizeof parameters};
    // The caller already holds the context mutex, and its own raw init failed with
    // CKR_MECHANISM_INVALID, so no operation is active on the session.
    CK_RV rv = context->module->C_DecryptInit(context->session, &mechanism, context->key);
    // The recovered key cannot be longer than the modulus, so a modulus-sized buffer is enough;
    // keyLength tells the token its capacity.
    std::vector<unsigned char> key(modulusBytes);
    CK_ULONG keyLength = modulusBytes;
    if (rv == CKR_OK)
        rv = context->module->C_Decrypt(context->session, const_cast<unsigned char*>(from),
                                        static_cast<CK_ULONG>(length), key.data(), &keyLength);
    if (rv != CKR_OK) {
        context->Fail(rv);
        return -1;
    }
    // A fresh random seed is used. For example, with a 2048-bit key, a 32-byte content key becomes
    // a new 256-byte OAEP block that OpenSSL then unpads.
    int wrapped = RSA_padding_add_PKCS1_OAEP_mgf1(to, static_cast<int>(modulusBytes), key.data(),
                                                  static_cast<int>(keyLength), nullptr, 0,
                                                  EVP_sha1(), EVP_sha1());
    OPENSSL_cleanse(key.data(), key.size());
    return wrapped == 1 ? static_cast<int>(modulusBytes) : -1;
}

// RSA private decryption on the token. PKCS#1 v1.5 is undone by the token; for OAEP OpenSSL
// asks for the raw operation and checks the padding itself.
int TokenRsaDecrypt(int length, const unsigned char* from, unsigned char* to, RSA* rsa,
                    int padding) {
    // Only keys made by MakeRsaKey carry a context. Any other key, or an empty input, fails at
    // once.
    TokenKeyContext* context = ContextOf(rsa);
    if (context == nullptr || length <= 0)
        return -1;
    CK_MECHANISM mechanism{};
    // PKCS#1 v1.5 maps to the token's padded mechanism and no padding to the raw one; every other
    // padding mode is refused.
    if (padding == RSA_PKCS1_PADDING)
        mechanism.mechanism = CKM_RSA_PKCS;
    else if (padding == RSA_NO_PADDING)
        mechanism.mechanism = CKM_RSA_X_509;
    else
        return -1;
    const CK_ULONG modulusBytes = static_cast<CK_ULONG>(RSA_size(rsa));
    // The lock covers init and decrypt together, since one session runs one operation at a time.
    std::lock_guard lock(context->mutex);
    CK_RV rv = context->module->C_DecryptInit(context->session, &mechanism, context->key);
    // Only the raw mechanism has a fallback. A token without raw RSA gets the OAEP path, which
    // still returns a full padded block.
    if (padding == RSA_NO_PADDING && rv == CKR_MECHANISM_INVALID)
        return TokenOaepDecrypt(context, length, from, to, modulusBytes);
    if (rv != CKR_OK) {
        context->Fail(rv);
        return -1;
    }
    // The output buffer is assumed to be modulus-sized, which is what OpenSSL passes for private
    // decryption.
    CK_ULONG produced = modulusBytes;
    rv = context->module->C_Decrypt(context->session, const_cast<unsigned char*>(from),
                                    static_cast<CK_ULONG>(length), to, &produced);
    if (rv != CKR_OK) {
        context->Fail(rv);
        return -1;
    }
    if (padding == RSA_NO_PADDING && produced < modulusBytes) {
        // The raw result as a number: put back the leading zero bytes.
        std::memmove(to + (modulusBytes - produced), to, produced);
        std::memset(to, 0, modulusBytes - produced);
        produced = modulusBytes;
    }
    return static_cast<int>(produced);
}

// ECDH on the token: the shared secret (the x coordinate) comes back as a generic secret that
// may be read.
int TokenEcdh(unsigned char** secret, size_t* secretLength, const EC_POINT* peer,
              const EC_KEY* ec) {
    TokenKeyContext* context = ContextOf(ec);
    const EC_GROUP* group = EC_KEY_get0_group(ec);
    if (context == nullptr || group == nullptr)
        return 0;
    unsigned char* point = nullptr;
    // The peer point is sent uncompressed, and the buffer comes from OpenSSL, so it is freed with
    // OPENSSL_free.
    size_t pointLength =
        EC_POINT_point2buf(group, peer, POINT_CONVERSION_UNCOMPRESSED, &point, nullptr);
    if (pointLength == 0)
        return 0;
    // CKD_NULL means no key derivation function, so the token returns the raw shared x coordinate.
    CK_ECDH1_DERIVE_PARAMS parameters{CKD_NULL, 0, nullptr, static_cast<CK_ULONG>(pointLength),
                                      point};
    CK_MECHANISM mechanism{CKM_ECDH1_DERIVE, &parameters, sizeof parameters};
    CK_OBJECT_CLASS secretClass = CKO_SECRET_KEY;
    CK_KEY_TYPE secretType = CKK_GENERIC_SECRET;
    CK_BBOOL no = CK_FALSE;
    CK_BBOOL yes = CK_TRUE;
    // The field size, for example 32 bytes for P-256 or 66 for P-521, is the length asked of the
    // derived secret.
    CK_ULONG valueLength = static_cast<CK_ULONG>(context->secretBytes);
    // A session object that is neither sensitive nor non-extractable, so its CKA_VALUE may be read
    // back right away.
    CK_ATTRIBUTE wanted[] = {
        {CKA_CLASS, &secretClass, sizeof secretClass},
        {CKA_KEY_TYPE, &secretType, sizeof secretType},
        {CKA_TOKEN, &no, sizeof no},
        {CKA_SENSITIVE, &no, sizeof no},
        {CKA_EXTRACTABLE, &yes, sizeof yes},
        {CKA_VALUE_LEN, &valueLength, sizeof valueLength},
    };
    std::lock_guard lock(context->mutex);
    CK_OBJECT_HANDLE derived = CK_INVALID_HANDLE;
    CK_RV rv = context->module->C_DeriveKey(context->session, &mechanism, context->key, wanted,
                                            sizeof wanted / sizeof wanted[0], &derived);
    // The point buffer is freed before the result is checked, so no path leaks it.
    OPENSSL_free(point);
    if (rv != CKR_OK) {
        context->Fail(rv);
        return 0;
    }
    // OpenSSL frees the secret with OPENSSL_clear_free: it must come from OPENSSL_malloc.
    unsigned char* value = static_cast<unsigned char*>(OPENSSL_malloc(valueLength));
    CK_ATTRIBUTE read{CKA_VALUE, value, valueLength};
    rv = value ? context->module->C_GetAttributeValue(context->session, derived, &read, 1)
               : CKR_HOST_MEMORY;
    // The derived object is destroyed whether or not its value was read.
    context->module->C_DestroyObject(context->session, derived);
    // A short read counts as failure too. Since rv is then CKR_OK, it is reported as a general
    // error and not as removal.
    if (rv != CKR_OK || read.ulValueLen != valueLength) {
        OPENSSL_clear_free(value, valueLength);
        context->Fail(rv == CKR_OK ? CKR_GENERAL_ERROR : rv);
        return 0;
    }
    *secret = value;
    *secretLength = valueLength;
    // OpenSSL's compute_key convention: 1 with an allocated secret, 0 on failure.
    return 1;
}

const RSA_METHOD* TokenRsaMethod() {
    // Built once and never freed. It starts as a copy of OpenSSL's default method, so public-key
    // operations run in software on n and e; only private decryption is replaced.
    static RSA_METHOD* method = [] {
        RSA_METHOD* made = RSA_meth_dup(RSA_PKCS1_OpenSSL());
        RSA_meth_set1_name(made, "orvo token RSA");
        RSA_meth_set_priv_dec(made, TokenRsaDecrypt);
        return made;
    }();
    return method;
}

const EC_KEY_METHOD* TokenEcMethod() {
    // Built once and never freed. Only shared-key computation is routed to the token; the rest is
    // inherited from OpenSSL's default EC method.
    static EC_KEY_METHOD* method = [] {
        EC_KEY_METHOD* made = EC_KEY_METHOD_new(EC_KEY_OpenSSL());
        EC_KEY_METHOD_set_compute_key(made, TokenEcdh);
        return made;
    }();
    return method;
}

keystore::EvpPkeyPtr MakeRsaKey(EVP_PKEY* publicKey, ContextHolder context) {
    const RSA* source = EVP_PKEY_get0_RSA(publicKey);
    if (source == nullptr)
        return nullptr;
    const BIGNUM* n = nullptr;
    const BIGNUM* e = nullptr;
    // Only n and e are copied, so the new RSA holds no private exponent.
    RSA_get0_key(source, &n, &e, nullptr);
    RSA* rsa = RSA_new();
    if (rsa == nullptr)
        return nullptr;
    if (RSA_set_method(rsa, TokenRsaMethod()) != 1 ||
        RSA_set0_key(rsa, BN_dup(n), BN_dup(e), nullptr) != 1 ||
        RSA_set_ex_data(rsa, RsaIndex(), new ContextHolder(std::move(context))) != 1) {
        RSA_free(rsa);
        return nullptr;
    }
    keystore::EvpPkeyPtr key(EVP_PKEY_new());
    // After a successful assign, the EVP_PKEY owns the RSA, so RSA_free is needed only when the
    // assign fails.
    if (!key || EVP_PKEY_assign_RSA(key.get(), rsa) != 1) {
        RSA_free(rsa);
        return nullptr;
    }
    return key;
}

keystore::EvpPkeyPtr MakeEcKey(EVP_PKEY* publicKey, ContextHolder context) {
    const EC_KEY* source = EVP_PKEY_get0_EC_KEY(publicKey);
    if (source == nullptr)
        return nullptr;
    const EC_GROUP* group = EC_KEY_get0_group(source);
    // Computed before the context is moved into the key. For example, P-384 has degree 384, giving
    // (384 + 7) / 8 = 48 bytes.
    context->secretBytes = static_cast<std::size_t>((EC_GROUP_get_degree(group) + 7) / 8);
    EC_KEY* ec = EC_KEY_new();
    if (ec == nullptr)
        return nullptr;
    if (EC_KEY_set_method(ec, TokenEcMethod()) != 1 || EC_KEY_set_group(ec, group) != 1 ||
        EC_KEY_set_public_key(ec, EC_KEY_get0_public_key(source)) != 1 ||
        EC_KEY_set_ex_data(ec, EcIndex(), new ContextHolder(std::move(context))) != 1) {
        EC_KEY_free(ec);
        return nullptr;
    }
    keystore::EvpPkeyPtr key(EVP_PKEY_new());
    if (!key || EVP_PKEY_assign_EC_KEY(key.get(), ec) != 1) {
        EC_KEY_free(ec);
        return nullptr;
    }
    return key;
}

LoginResult LoginResultOf(CK_RV rv) {
    switch (rv) {
        case CKR_OK:
        // PKCS#11 keeps login state per token for the application, so an existing login is as good
        // as a new one.
        case CKR_USER_ALREADY_LOGGED_IN:
            return LoginResult::Ok;
        case CKR_PIN_INCORRECT:
        case CKR_PIN_INVALID:
        case CKR_PIN_LEN_RANGE:
            return LoginResult::WrongPin;
        case CKR_PIN_LOCKED:
            return LoginResult::PinLocked;
        default:
            return MeansRemoved(rv) ? LoginResult::TokenRemoved : LoginResult::Failed;
    }
}

}  // namespace

PinState ReadPinState(const TokenIdentity& identity) {
    PinState state;
    CK_TOKEN_INFO info{};
    // A missing module or a failing token-info call reads as no token present.
    if (identity.module == nullptr ||
        identity.module->C_GetTokenInfo(identity.slot, &info) != CKR_OK) {
        state.present = false;
        return state;
    }
    state.locked = (info.flags & CKF_USER_PIN_LOCKED) != 0;
    state.finalTry = (info.flags & CKF_USER_PIN_FINAL_TRY) != 0;
    state.countLow = (info.flags & CKF_USER_PIN_COUNT_LOW) != 0;
    // A protected authentication path means the PIN is entered on the reader itself;
    // OpenPrivateKey then sends no PIN.
    state.protectedPath = (info.flags & CKF_PROTECTED_AUTHENTICATION_PATH) != 0;
    return state;
}

LoginResult OpenPrivateKey(const TokenIdentity& identity, const std::string& pin,
                           keystore::EvpPkeyPtr& key) {
    // The key is cleared first, so every failing return leaves it empty.
    key.reset();
    if (identity.module == nullptr || !identity.certificate)
        return LoginResult::Failed;
    EVP_PKEY* publicKey = X509_get0_pubkey(identity.certificate.get());
    if (publicKey == nullptr)
        return LoginResult::Failed;
    auto context = std::make_shared<TokenKeyContext>();
    context->modules = identity.modules;
    context->module = identity.module;
    CK_RV rv = identity.module->C_OpenSession(identity.slot, CKF_SERIAL_SESSION, nullptr, nullptr,
                                              &context->session);
    if (rv != CKR_OK) {
        // The handle is reset so the context destructor does not close a session that never
        // opened. Since rv is not CKR_OK here, the only value LoginResultOf maps to Ok is
        // CKR_USER_ALREADY_LOGGED_IN, which is reported as a failure.
        context->session = CK_INVALID_HANDLE;
        return LoginResultOf(rv) == LoginResult::Ok ? LoginResult::Failed : LoginResultOf(rv);
    }
    const bool protectedPath = ReadPinState(identity).protectedPath;
    // With a protected path, a null PIN of length 0 lets the reader collect it.
    rv = protectedPath ? identity.module->C_Login(context->session, CKU_USER, nullptr, 0)
                       : identity.module->C_Login(
                             context->session, CKU_USER,
                             reinterpret_cast<CK_UTF8CHAR*>(const_cast<char*>(pin.data())),
                             static_cast<CK_ULONG>(pin.size()));
    // Any early return drops the context, whose destructor closes the session.
    if (LoginResult result = LoginResultOf(rv); result != LoginResult::Ok)
        return result;
    CK_OBJECT_CLASS keyClass = CKO_PRIVATE_KEY;
    CK_ATTRIBUTE pattern[] = {
        {CKA_CLASS, &keyClass, sizeof keyClass},
        {CKA_ID, const_cast<char*>(identity.objectId.data()), identity.objectId.size()},
    };
    CK_ULONG found = 0;
    // The search matches private keys with the identity's CKA_ID only.
    if ((rv = identity.module->C_FindObjectsInit(context->session, pattern, 2)) != CKR_OK)
        return MeansRemoved(rv) ? LoginResult::TokenRemoved : LoginResult::Failed;
    // At most one handle is asked for, written straight into the context; found is 0 or 1.
    rv = identity.module->C_FindObjects(context->session, &context->key, 1, &found);
    // The search is finished even when C_FindObjects failed, so the session is free for later
    // operations.
    identity.module->C_FindObjectsFinal(context->session);
    if (rv != CKR_OK)
        return MeansRemoved(rv) ? LoginResult::TokenRemoved : LoginResult::Failed;
    if (found != 1)
        return LoginResult::NoKey;
    // A key that is neither RSA nor EC leaves `key` empty, which returns Failed.
    if (EVP_PKEY_is_a(publicKey, "RSA"))
        key = MakeRsaKey(publicKey, std::move(context));
    else if (EVP_PKEY_is_a(publicKey, "EC"))
        key = MakeEcKey(publicKey, std::move(context));
    // Errors queued by OpenSSL while building the key are dropped; the result value reports the
    // outcome.
    ERR_clear_error();
    return key ? LoginResult::Ok : LoginResult::Failed;
}

namespace {

// Token keys are legacy keys (their methods are ours); keys read from files are provider keys
// and never touched here.
TokenKeyContext* ContextOfKey(EVP_PKEY* key) {
    // Provider keys are never token keys, nor is a legacy key without our holder; those give
    // nullptr.
    if (key == nullptr || EVP_PKEY_get0_provider(key) != nullptr)
        return nullptr;
    if (EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA)
        return ContextOf(EVP_PKEY_get0_RSA(key));
    if (EVP_PKEY_get_base_id(key) == EVP_PKEY_EC)
        return ContextOf(EVP_PKEY_get0_EC_KEY(key));
    return nullptr;
}

}  // namespace

bool IsTokenKey(EVP_PKEY* key) {
    return ContextOfKey(key) != nullptr;
}

bool IsKeyUsable(EVP_PKEY* key) {
    TokenKeyContext* context = ContextOfKey(key);
    // Keys that are not token keys always count as usable; a token key counts as usable until a
    // removal-like failure is seen.
    return context == nullptr || !context->removed.load();
}

}  // namespace tokens
