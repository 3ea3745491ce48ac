/*
 * Serves the callbacks the crypto middleware calls for private keys. These cover unlocking a key
 * from a PKCS#12 file with a password or from a PKCS#11 token with a PIN, creating a missing
 * identity, listing identities as a table, and showing error texts. All state sits in one
 * process-wide LibraryState behind a mutex, which the Set* calls fill in. Unlocked keys are cached
 * by file path or pkcs11: URI. Each entry is held for the whole run while SetDecEnabled allows it,
 * and otherwise by the unlock scopes of tasks until EndUnlockScope. Hooks and callbacks are copied
 * out under the lock and called without it, because they show dialogs or run middleware code.
 */
#include "crypto/keylib/key_library.h"

#include <openssl/crypto.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include "crypto/keylib/cert_identity.h"
#include "crypto/keylib/kavem_error_text.h"
#include "crypto/keylib/key_store.h"
#include "crypto/keylib/pkcs11_modules.h"
#include "crypto/keylib/token_identities.h"
#include "crypto/keylib/token_key.h"
#include "platform/message_box.h"
#include "platform/paths.h"

namespace keylib {
namespace {

// The same limit is used for passwords and PINs. After this many wrong answers the unlock ends
// with a wrong-password or wrong-PIN code.
constexpr int kPasswordAttempts = 3;
// Appended to the wrong-PIN message when the failure detail names an identity in `finalPinTry`.
constexpr const char* kFinalPinTryText = "再输错一次，PIN码将被锁定！";

// OpenSSL's secure heap: locked against swapping, guarded, wiped on free. The private parts of
// every key opened or made after its creation live there. Size and smallest block are powers
// of two; a few hundred keys fit.
constexpr std::size_t kSecureHeapSize = 1 << 20;
constexpr std::size_t kSecureHeapMinimum = 32;

// call_once sets up the secure heap once per process, even if threads race on first use. A heap
// set up elsewhere beforehand is left as it is.
void EnsureSecureHeap() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (CRYPTO_secure_malloc_initialized() == 0)
            CRYPTO_secure_malloc_init(kSecureHeapSize, kSecureHeapMinimum);
    });
}

// What identifies one version of a key file: a replaced or rewritten file is another key.
struct FileStamp {
    // Device and inode tell a replaced file apart. Size and the nanosecond modification time tell
    // a file rewritten in place apart.
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedSeconds = 0;
    long modifiedNanoseconds = 0;
    // The all-zero stamp serves token entries and files that could not be stat'ed, so all such
    // entries compare equal.
    bool operator==(const FileStamp&) const = default;
};

// Returns nullopt when stat fails, for example for a missing file or missing permission.
std::optional<FileStamp> StampOf(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// A key kept unlocked: for the run (when SetDecEnabled allows it) and for the unlock scopes
// that used it. It is forgotten when neither holds it any more.
struct UnlockedKey {
    keystore::EvpPkeyPtr key;
    keystore::X509Ptr certificate;
    std::string identity;
    // The DER form is kept so recipient matching can run outside the lock without touching OpenSSL
    // objects.
    std::string certificateDer;
    FileStamp stamp;
    bool onToken = false;  // kept by its pkcs11: URI; the key's session holds the login
    // Set while SetDecEnabled allows keeping keys for the run; cleared when that is turned off or
    // the file version changes.
    bool forSession = false;
    // The tasks' unlock scopes that have used this key. The entry is erased once this set is empty
    // and `forSession` is false.
    std::set<UnlockScope> scopes;
};

struct LibraryState {
    // Because State() builds this object on first use, the secure heap exists before any key is
    // read.
    LibraryState() { EnsureSecureHeap(); }
    std::mutex mutex;
    SpecialMessageBox messageBox = nullptr;
    KavemInterface* middleware = nullptr;
    std::string dataFolder;  // "" = the data directory
    // "" means no override file is read.
    std::string promptFile;
    // Mirrors the last SetDecEnabled call.
    bool keepUnlocked = false;
    KeyLibraryHooks hooks;
    std::function<UnlockScope(std::uint32_t)> scopeSource;
    std::map<std::string, UnlockedKey> unlocked;  // by key file or token URI
    // Identities whose token said, after the last wrong PIN, that one more locks it.
    std::set<std::string> finalPinTry;
};

// A function-local static: built on first call, and the language makes that first build
// thread-safe.
LibraryState& State() {
    static LibraryState state;
    return state;
}

// Copies the folder under the lock and builds the store outside it. An empty folder falls back to
// the platform data directory.
keystore::KeyStore CurrentStore() {
    std::string folder;
    {
        std::lock_guard lock(State().mutex);
        folder = State().dataFolder;
    }
    if (folder.empty())
        folder = platform::DataDirectory();
    return keystore::KeyStore::InDataFolder(folder);
}

// Returns a copy, so callers run the hooks without holding the mutex; a hook may call back into
// this library.
KeyLibraryHooks CurrentHooks() {
    std::lock_guard lock(State().mutex);
    return State().hooks;
}

// A password that is wiped from memory when it goes out of scope.
class Secret {
  public:
    // Moving a short string can leave its bytes in the source buffer, so callers also wipe the
    // source after moving it in.
    explicit Secret(std::string value) : value_(std::move(value)) {}
    // Wipes the contents before the string frees its memory. Copying is deleted, so this class
    // makes no second copy to wipe.
    ~Secret() { OPENSSL_cleanse(value_.data(), value_.size()); }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    const std::string& value() const { return value_; }

  private:
    std::string value_;
};

// Zero-fills the field, then copies at most size-1 bytes, so the result is always NUL-terminated.
// A longer identity is cut off, possibly inside a UTF-8 character. A null `key` is ignored.
void CopyIdentity(KavemPrivateKey* key, const std::string& identity) {
    if (key == nullptr)
        return;
    std::memset(key->identity, 0, sizeof key->identity);
    std::memcpy(key->identity, identity.data(),
                std::min(identity.size(), sizeof key->identity - 1));
}

// Gives the receiver its own references to the key and certificate.
void HandOver(EVP_PKEY* privateKey, X509* certificate, const std::string& identity,
              KavemPrivateKey* key) {
    if (key == nullptr)
        return;
    // release() hands both references to the receiver, which must free them. The cached key keeps
    // its own references.
    key->key = keystore::ShareKey(privateKey).release();
    key->certificate = keystore::ShareCertificate(certificate).release();
    CopyIdentity(key, identity);
}

// No task handle, or no scope source, gives kNoUnlockScope. The source is called outside the lock.
UnlockScope ScopeOfTask(std::uint32_t taskHandle) {
    std::function<UnlockScope(std::uint32_t)> source;
    {
        std::lock_guard lock(State().mutex);
        source = State().scopeSource;
    }
    return taskHandle != 0 && source ? source(taskHandle) : kNoUnlockScope;
}

// Keeps a key just unlocked from the file `stamp` describes: for the run when that is allowed,
// and for `scope`.
void Remember(const std::string& path, const FileStamp& stamp, const std::string& identity,
              EVP_PKEY* privateKey, X509* certificate, UnlockScope scope, bool onToken = false) {
    // With keepUnlocked off and no scope, nothing is kept. Example: keepUnlocked off and scope 7
    // creates an entry whose scopes are {7} and whose `forSession` is false.
    std::lock_guard lock(State().mutex);
    const bool forSession = State().keepUnlocked;
    if (!forSession && scope == kNoUnlockScope)
        return;
    UnlockedKey& entry = State().unlocked[path];
    // A new entry has the zero stamp. For a file that stat'ed fine, any difference means another
    // version, so the old holders are dropped. Token entries always carry the zero stamp, so their
    // scopes accumulate.
    if (entry.stamp != stamp) {
        entry.forSession = false;  // what held the entry held an older version of the file
        entry.scopes.clear();
    }
    entry.key = keystore::ShareKey(privateKey);
    entry.certificate = keystore::ShareCertificate(certificate);
    entry.identity = identity;
    entry.certificateDer = keystore::CertificateDer(certificate);
    entry.stamp = stamp;
    entry.onToken = onToken;
    // The OR keeps a run-wide hold from an earlier unlock of the same file version.
    entry.forSession = entry.forSession || forSession;
    if (scope != kNoUnlockScope)
        entry.scopes.insert(scope);
}

// Hands over the key of `path` when it is unlocked for the run or for `scope` and its file is
// unchanged; the key then stays unlocked for `scope` too.
bool HandOverRemembered(const std::string& path, UnlockScope scope, KavemPrivateKey* key) {
    // Token entries are keyed by pkcs11: URIs and have no file to stat. For files, the stat runs
    // before the lock is taken.
    const bool onToken = path.rfind("pkcs11:", 0) == 0;
    std::optional<FileStamp> current = onToken ? std::nullopt : StampOf(path);
    std::lock_guard lock(State().mutex);
    auto found = State().unlocked.find(path);
    if (found == State().unlocked.end())
        return false;
    UnlockedKey& entry = found->second;
    // A token key is checked with the token. A file key is stale if the file is gone or its stamp
    // changed, for example after it was replaced or rewritten.
    const bool gone = entry.onToken ? !tokens::IsKeyUsable(entry.key.get())
                                    : (!current || *current != entry.stamp);
    if (gone) {
        State().unlocked.erase(found);  // the file or the token is gone, or another one now
        return false;
    }
    // A key held only by other scopes is not handed to this scope, nor to a call without a scope.
    if (!entry.forSession && (scope == kNoUnlockScope || entry.scopes.count(scope) == 0))
        return false;
    if (scope != kNoUnlockScope)
        entry.scopes.insert(scope);
    HandOver(entry.key.get(), entry.certificate.get(), entry.identity, key);
    return true;
}

// The usual case of a group of files: a key already unlocked for the run or for `scope` is a
// recipient. Found without reading the key folder.
bool HandOverMatchingRemembered(UnlockScope scope, KavemRecipientMatcher matcher,
                                void* matcherContext, KavemPrivateKey* key) {
    // Path and DER are copied out under the lock, so the middleware's matcher runs without holding
    // it.
    struct Candidate {
        std::string path;
        std::string der;
    };
    std::vector<Candidate> candidates;
    {
        std::lock_guard lock(State().mutex);
        for (const auto& [path, entry] : State().unlocked) {
            if (entry.forSession || (scope != kNoUnlockScope && entry.scopes.count(scope) != 0))
                candidates.push_back({path, entry.certificateDer});
        }
    }
    for (const auto& candidate : candidates) {
        // HandOverRemembered checks the entry again under the lock. If the entry was dropped in
        // between, it returns false and the next candidate is tried.
        if (!candidate.der.empty() &&
            matcher(matcherContext, reinterpret_cast<const unsigned char*>(candidate.der.data()),
                    static_cast<std::int32_t>(candidate.der.size())) == 1 &&
            HandOverRemembered(candidate.path, scope, key))
            return true;
    }
    return false;
}

// Asks the password of an own identity until it opens the key file, the user cancels, or the
// attempts are used up.
std::int32_t UnlockWithPassword(const keystore::OwnIdentity& own, const std::string& file,
                                UnlockScope scope, KavemPrivateKey* key) {
    // The identity is copied first, so the receiver has it even when unlocking fails.
    KeyLibraryHooks hooks = CurrentHooks();
    CopyIdentity(key, own.identity);
    // Without a password dialog no attempt is made.
    if (!hooks.askPassword)
        return KAVEM_E_KEY_STORE;
    bool wrong = false;
    for (int attempt = 1; attempt <= kPasswordAttempts; ++attempt) {
        std::optional<std::string> answer =
            hooks.askPassword(PasswordRequest::ForFile(own.identity, file, attempt, wrong));
        if (!answer)
            return KAVEM_E_CANCELLED;
        Secret password(std::move(*answer));
        OPENSSL_cleanse(answer->data(), answer->size());
        // Taken before the file is read: a file changed meanwhile no longer matches the key.
        const FileStamp stamp = StampOf(own.path).value_or(FileStamp{});
        keystore::UnlockedIdentity unlocked;
        // An unreadable or damaged file ends the loop at once, since another password cannot help.
        // A wrong password asks again until the attempts run out.
        switch (keystore::UnlockPkcs12(own.path, password.value(), unlocked)) {
            case keystore::UnlockStatus::Ok:
                Remember(own.path, stamp, own.identity, unlocked.key.get(),
                         unlocked.certificate.get(), scope);
                HandOver(unlocked.key.get(), unlocked.certificate.get(), own.identity, key);
                return KAVEM_S_OK;
            case keystore::UnlockStatus::WrongPassword:
                wrong = true;
                break;
            case keystore::UnlockStatus::Unreadable:
            case keystore::UnlockStatus::Damaged:
                return KAVEM_E_KEY_STORE;
        }
    }
    return KAVEM_E_WRONG_PASSWORD;
}

// Failed, and any value not listed, map to KAVEM_E_KEY_STORE.
std::int32_t CodeOfLogin(tokens::LoginResult result) {
    switch (result) {
        case tokens::LoginResult::Ok:
            return KAVEM_S_OK;
        case tokens::LoginResult::WrongPin:
            return KAVEM_E_WRONG_PIN;
        case tokens::LoginResult::PinLocked:
            return KAVEM_E_PIN_LOCKED;
        case tokens::LoginResult::TokenRemoved:
            return KAVEM_E_TOKEN_REMOVED;
        case tokens::LoginResult::NoKey:
            return KAVEM_E_NO_PRIVATE_KEY;
        case tokens::LoginResult::Failed:
            break;
    }
    return KAVEM_E_KEY_STORE;
}

// The set is keyed by identity. GetKAVEMError looks it up with the failure detail, so the warning
// appears only when the detail equals that identity.
void NoteFinalPinTry(const std::string& identity, bool finalTry) {
    std::lock_guard lock(State().mutex);
    if (finalTry)
        State().finalPinTry.insert(identity);
    else
        State().finalPinTry.erase(identity);
}

// Asks the PIN of the token holding an identity until the token accepts it, the user cancels,
// the attempts are used up or the token refuses any more (locked, removed).
std::int32_t UnlockWithPin(const tokens::TokenIdentity& own, const std::string& file,
                           UnlockScope scope, KavemPrivateKey* key) {
    KeyLibraryHooks hooks = CurrentHooks();
    CopyIdentity(key, own.identity);
    bool wrong = false;
    for (int attempt = 1; attempt <= kPasswordAttempts; ++attempt) {
        // The PIN state is read from the token before each attempt. A removed or locked token
        // stops the loop before anything is asked.
        const tokens::PinState state = tokens::ReadPinState(own);
        NoteFinalPinTry(own.identity, state.finalTry);
        if (!state.present)
            return KAVEM_E_TOKEN_REMOVED;
        if (state.locked)
            return KAVEM_E_PIN_LOCKED;
        std::optional<std::string> answer;
        // With a protected authentication path the PIN is typed on the reader, so an empty PIN is
        // passed and no dialog opens.
        if (state.protectedPath) {
            answer = std::string();  // typed on the reader's own keypad
        } else {
            if (!hooks.askPassword)
                return KAVEM_E_KEY_STORE;
            PasswordRequest request = PasswordRequest::ForFile(own.identity, file, attempt, wrong);
            // The token's label names it in the dialog; the module name is used when the label is
            // empty.
            request.token = own.tokenLabel.empty() ? own.moduleName : own.tokenLabel;
            // The dialog shows 1 when the token reports a final try. Otherwise the count is
            // unknown.
            request.triesLeft = state.finalTry ? 1 : kTriesUnknown;
            answer = hooks.askPassword(request);
        }
        if (!answer)
            return KAVEM_E_CANCELLED;
        Secret pin(std::move(*answer));
        OPENSSL_cleanse(answer->data(), answer->size());
        keystore::EvpPkeyPtr opened;
        tokens::LoginResult result = tokens::OpenPrivateKey(own, pin.value(), opened);
        if (result == tokens::LoginResult::Ok) {
            NoteFinalPinTry(own.identity, false);
            // The token's certificate is kept in the store, and the key is cached by its URI with
            // the zero stamp and onToken set.
            CurrentStore().KeepCertificate(own.identity, own.certificate.get());
            Remember(own.uri, FileStamp{}, own.identity, opened.get(), own.certificate.get(), scope,
                     true);
            HandOver(opened.get(), own.certificate.get(), own.identity, key);
            return KAVEM_S_OK;
        }
        // Any other result, such as a locked PIN, a removed token or a missing key, ends the loop
        // with its code.
        if (result != tokens::LoginResult::WrongPin)
            return CodeOfLogin(result);
        wrong = true;
    }
    // Read again after the last wrong PIN, so the final-try warning matches the token's current
    // state.
    NoteFinalPinTry(own.identity, tokens::ReadPinState(own).finalTry);
    return KAVEM_E_WRONG_PIN;
}

// The token identities a matcher accepts; when none and a module could not be loaded, `problem`
// names it.
std::vector<tokens::TokenIdentity> MatchingTokenIdentities(KavemRecipientMatcher matcher,
                                                           void* matcherContext,
                                                           std::string& problem) {
    // `problem` is set only when nothing matched, and then holds the first listing problem.
    std::vector<tokens::TokenIdentity> candidates;
    tokens::TokenListing listing = tokens::ListTokenIdentities();
    for (auto& own : listing.identities) {
        std::string der = keystore::CertificateDer(own.certificate.get());
        if (!der.empty() &&
            matcher(matcherContext, reinterpret_cast<const unsigned char*>(der.data()),
                    static_cast<std::int32_t>(der.size())) == 1)
            candidates.push_back(std::move(own));
    }
    if (candidates.empty() && !listing.problems.empty())
        problem = listing.problems.front();
    return candidates;
}

std::int32_t UnlockFromTokens(const std::string& file, UnlockScope scope,
                              KavemRecipientMatcher matcher, void* matcherContext,
                              KavemPrivateKey* key) {
    std::string problem;
    auto candidates = MatchingTokenIdentities(matcher, matcherContext, problem);
    if (candidates.empty()) {
        if (problem.empty())
            return KAVEM_E_NO_PRIVATE_KEY;
        // The module problem goes into the identity field, so the receiver has it for the error.
        CopyIdentity(key, problem);
        return KAVEM_E_TOKEN_MODULE;
    }
    for (const auto& candidate : candidates) {
        // Cached token keys are tried first, so no PIN is asked when one is already unlocked.
        if (HandOverRemembered(candidate.uri, scope, key))
            return KAVEM_S_OK;
    }
    std::int32_t result = KAVEM_E_KEY_STORE;
    for (const auto& candidate : candidates) {
        result = UnlockWithPin(candidate, file, scope, key);
        // A missing key, a locked PIN or a removed token moves on to the next matching token. The
        // last result is returned when every token fails.
        if (result == KAVEM_S_OK || result == KAVEM_E_CANCELLED || result == KAVEM_E_WRONG_PIN)
            break;  // the user answered for this token: do not ask for the next one
    }
    return result;
}

std::int32_t UnlockForEnvelope(const std::string& file, UnlockScope scope,
                               KavemRecipientMatcher matcher, void* matcherContext,
                               KavemPrivateKey* key, std::int32_t* status) {
    // The search order is: cached keys for the run or the scope, then matching own key files, then
    // tokens. Tokens are searched only when no key file matches.
    if (HandOverMatchingRemembered(scope, matcher, matcherContext, key)) {
        if (status)
            *status = 1;
        return KAVEM_S_OK;
    }
    std::vector<keystore::OwnIdentity> candidates;
    for (auto& own : CurrentStore().ListOwnIdentities()) {
        std::string der = keystore::CertificateDer(own.certificate.get());
        if (!der.empty() &&
            matcher(matcherContext, reinterpret_cast<const unsigned char*>(der.data()),
                    static_cast<std::int32_t>(der.size())) == 1)
            candidates.push_back(std::move(own));
    }
    if (candidates.empty()) {
        std::int32_t result = UnlockFromTokens(file, scope, matcher, matcherContext, key);
        // Any non-negative result counts as success for `status`.
        if (result >= 0 && status)
            *status = 1;
        return result;
    }
    for (const auto& candidate : candidates) {
        if (HandOverRemembered(candidate.path, scope, key)) {
            if (status)
                *status = 1;
            return KAVEM_S_OK;
        }
    }
    std::int32_t result = KAVEM_E_KEY_STORE;
    for (const auto& candidate : candidates) {
        result = UnlockWithPassword(candidate, file, scope, key);
        // KAVEM_E_KEY_STORE covers an unreadable file or a missing dialog, and moves on to the
        // next matching file.
        if (result != KAVEM_E_KEY_STORE)
            break;  // unlocked, cancelled or wrong password: do not try the next file
    }
    if (result >= 0 && status)
        *status = 1;
    return result;
}

std::int32_t CreateNewIdentity(const keystore::KeyStore& store, const std::string& identity,
                               KavemPrivateKey* key) {
    KeyLibraryHooks hooks = CurrentHooks();
    CopyIdentity(key, identity);
    // Without a dialog for new identities, the request ends as "no private key".
    if (!hooks.askNewIdentity)
        return KAVEM_E_NO_PRIVATE_KEY;
    std::optional<NewIdentityAnswer> answer = hooks.askNewIdentity(NewIdentityRequest{identity});
    if (!answer)
        return KAVEM_E_CANCELLED;
    Secret password(std::move(answer->password));
    // The answer's password was moved into `password`; its former buffer is wiped as well.
    OPENSSL_cleanse(answer->password.data(), answer->password.size());
    auto created = store.CreateIdentity(identity, password.value(), answer->options);
    // An identity that already exists returns KAVEM_S_OK without handing over a key.
    if (!created.ok)
        return created.alreadyExists ? KAVEM_S_OK : KAVEM_E_KEY_STORE;
    // The new key is cached and handed over under the normalized address, not the text as given.
    std::string email = keystore::NormalizeIdentity(identity);
    // No scope is passed, so the key is cached only when keepUnlocked is on. keysChanged is told
    // after the handover.
    Remember(created.path, StampOf(created.path).value_or(FileStamp{}), email, created.key.get(),
             created.certificate.get(), kNoUnlockScope);
    HandOver(created.key.get(), created.certificate.get(), email, key);
    if (hooks.keysChanged)
        hooks.keysChanged();
    return KAVEM_S_OK;
}

// Lists the tokens afresh on each call and returns the first identity whose certificate names
// `identity`.
std::optional<tokens::TokenIdentity> FindTokenIdentity(const std::string& identity) {
    for (auto& own : tokens::ListTokenIdentities().identities) {
        if (keystore::CertificateNamesIdentity(own.certificate.get(), identity))
            return std::move(own);
    }
    return std::nullopt;
}

// Tries an own key file first, then a token identity, and creates a new identity only when neither
// exists. Dialogs get "" as the file name.
std::int32_t UnlockOrCreate(const std::string& identity, KavemPrivateKey* key,
                            std::int32_t* status) {
    if (!keystore::IsPlausibleIdentity(keystore::NormalizeIdentity(identity)))
        return KAVEM_E_INVALID_ARGUMENT;
    keystore::KeyStore store = CurrentStore();
    std::int32_t result;
    if (auto own = store.FindOwnIdentity(identity)) {
        result = HandOverRemembered(own->path, kNoUnlockScope, key)
                     ? KAVEM_S_OK
                     : UnlockWithPassword(*own, "", kNoUnlockScope, key);
    } else if (auto onToken = FindTokenIdentity(identity)) {
        result = HandOverRemembered(onToken->uri, kNoUnlockScope, key)
                     ? KAVEM_S_OK
                     : UnlockWithPin(*onToken, "", kNoUnlockScope, key);
    } else {
        result = CreateNewIdentity(store, identity, key);
    }
    if (result >= 0 && status)
        *status = 1;
    return result;
}

std::string UnicodeText(const ASN1_STRING* text) {
    unsigned char* utf8 = nullptr;
    int length = ASN1_STRING_to_UTF8(&utf8, text);
    if (length < 0)
        return {};
    std::string result(reinterpret_cast<char*>(utf8), static_cast<size_t>(length));
    OPENSSL_free(utf8);
    return result;
}

std::string CommonName(const X509* certificate) {
    const X509_NAME* subject = X509_get_subject_name(certificate);
    int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (index < 0)
        return {};
    return UnicodeText(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)));
}

// Prints the issuer in RFC 2253 order. ASN1_STRFLGS_ESC_MSB is cleared so non-ASCII UTF-8 stays
// readable instead of escaped. The memory BIO is not NUL-terminated, so its length is used.
// Returns "" on failure.
std::string IssuerText(const X509* certificate) {
    keystore::BioPtr memory(BIO_new(BIO_s_mem()));
    if (!memory || X509_NAME_print_ex(memory.get(), X509_get_issuer_name(certificate), 0,
                                      XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0)
        return {};
    char* data = nullptr;
    long length = BIO_get_mem_data(memory.get(), &data);
    return std::string(data, static_cast<size_t>(std::max(0L, length)));
}

// timegm reads the broken-down time as UTC. Example: 1970-01-02 00:00 gives 86400 / 86400 = 1. An
// unparsable time gives 0.
std::int32_t DaysSince1970(const ASN1_TIME* time) {
    struct tm parts {};
    if (ASN1_TIME_to_tm(time, &parts) != 1)
        return 0;
    return static_cast<std::int32_t>(timegm(&parts) / 86400);
}

// 1 for RSA, 2 for EC, and 0 for any other key type or no key.
std::int32_t KeyKindCode(const X509* certificate) {
    EVP_PKEY* key = X509_get0_pubkey(certificate);
    if (key == nullptr)
        return 0;
    if (EVP_PKEY_is_a(key, "RSA"))
        return 1;
    if (EVP_PKEY_is_a(key, "EC"))
        return 2;
    return 0;
}

}  // namespace

// Swapping returns the previous hooks, so a caller can put them back later.
KeyLibraryHooks SetKeyLibraryHooks(KeyLibraryHooks hooks) {
    std::lock_guard lock(State().mutex);
    std::swap(State().hooks, hooks);
    return hooks;
}

int SetSpecialMessageBox(SpecialMessageBox function) {
    std::lock_guard lock(State().mutex);
    State().messageBox = function;
    return 0;
}

int InitModual(int, KavemInterface* middleware) {
    std::lock_guard lock(State().mutex);
    State().middleware = middleware;
    return 0;
}

// Keys cached for the old folder are dropped. The folder is stored even when creating it failed,
// in which case the result is -1. An empty folder means the platform data directory.
int SetComonseFilePath(const std::string& folder) {
    std::error_code ec;
    if (!folder.empty())
        std::filesystem::create_directories(folder, ec);
    std::lock_guard lock(State().mutex);
    State().dataFolder = folder;
    State().unlocked.clear();
    return ec ? -1 : 0;
}

void SetTokenModulePath(const std::string& path) {
    tokens::SetExtraModulePath(path);
}

// The file is read again on each GetKAVEMError, so edits take effect without a restart.
int SetConfigFilePath(const std::string& path) {
    std::lock_guard lock(State().mutex);
    State().promptFile = path;
    return 0;
}

// Turning it off drops every run-wide hold. Entries still held by a scope stay until
// EndUnlockScope.
int SetDecEnabled(int enabled) {
    std::lock_guard lock(State().mutex);
    State().keepUnlocked = enabled != 0;
    if (State().keepUnlocked)
        return 0;
    auto& unlocked = State().unlocked;
    for (auto it = unlocked.begin(); it != unlocked.end();) {
        it->second.forSession = false;
        it = it->second.scopes.empty() ? unlocked.erase(it) : std::next(it);
    }
    return 0;
}

void SetUnlockScopeSource(std::function<UnlockScope(std::uint32_t taskHandle)> source) {
    std::lock_guard lock(State().mutex);
    State().scopeSource = std::move(source);
}

// Removes the scope from every entry and erases entries that nothing holds any more. Ending
// kNoUnlockScope does nothing.
void EndUnlockScope(UnlockScope scope) {
    if (scope == kNoUnlockScope)
        return;
    std::lock_guard lock(State().mutex);
    auto& unlocked = State().unlocked;
    for (auto it = unlocked.begin(); it != unlocked.end();) {
        it->second.scopes.erase(scope);
        bool held = it->second.forSession || !it->second.scopes.empty();
        it = held ? std::next(it) : unlocked.erase(it);
    }
}

std::int32_t CallRequirePrivateKey(std::uint32_t taskHandle, const char* text,
                                   KavemRecipientMatcher matcher, void* matcherContext,
                                   std::int32_t, KavemPrivateKey* key, std::int32_t* status) {
    // The outputs are cleared first, so a failed call never leaves stale pointers or a stale
    // identity.
    if (status)
        *status = 0;
    if (key) {
        key->key = nullptr;
        key->certificate = nullptr;
        CopyIdentity(key, "");
    }
    // With a matcher, the key must fit an envelope's recipients. Without one, a text and no task
    // handle name an identity to unlock or create. Anything else is an invalid argument.
    if (matcher != nullptr)
        return UnlockForEnvelope(text ? text : "", ScopeOfTask(taskHandle), matcher, matcherContext,
                                 key, status);
    if (taskHandle == 0 && text != nullptr)
        return UnlockOrCreate(text, key, status);
    return KAVEM_E_INVALID_ARGUMENT;
}

std::int32_t CallDefinePrivateKey(std::uint32_t, const char* identity, const char* keyFolder,
                                  const char* certificateFolder, intptr_t, intptr_t, intptr_t,
                                  intptr_t, std::int32_t* status) {
    if (status)
        *status = 0;
    if (identity == nullptr ||
        !keystore::IsPlausibleIdentity(keystore::NormalizeIdentity(identity)))
        return KAVEM_E_INVALID_ARGUMENT;
    // A non-empty key folder makes a store on the given folders. Otherwise the current store is
    // used.
    bool ownFolders = keyFolder != nullptr && *keyFolder != '\0';
    keystore::KeyStore store =
        ownFolders ? keystore::KeyStore(keyFolder, certificateFolder ? certificateFolder : "")
                   : CurrentStore();
    // An existing identity succeeds without any dialog. A null key means a new key is cached but
    // handed to nobody.
    std::int32_t result =
        store.FindOwnIdentity(identity) ? KAVEM_S_OK : CreateNewIdentity(store, identity, nullptr);
    if (result >= 0 && status)
        *status = 1;
    return result;
}

int DoDeviceChange(int, intptr_t) {
    // Tokens may have come or gone too: the next listing asks the modules afresh.
    tokens::ReloadModules();
    std::lock_guard lock(State().mutex);
    // File entries are checked only for existence here; HandOverRemembered checks their stamp
    // later. Token entries ask the token.
    for (auto it = State().unlocked.begin(); it != State().unlocked.end();) {
        const bool gone = it->second.onToken ? !tokens::IsKeyUsable(it->second.key.get())
                                             : access(it->first.c_str(), F_OK) != 0;
        if (gone)
            it = State().unlocked.erase(it);
        else
            ++it;
    }
    return 0;
}

std::int32_t GetAllSpecPrivates(std::int32_t maxRows, std::int32_t, Cell* table) {
    if (table == nullptr)
        return KAVEM_E_INVALID_ARGUMENT;
    *table = Cell{};
    // One row per identity: (identity, certificate, where the key lives).
    struct Row {
        std::string identity;
        const X509* certificate;
        std::string location;  // the key file, or the token identity's pkcs11: URI
    };
    // Key files come first and token identities after, so the stable sort keeps a file before a
    // token for the same identity.
    auto files = CurrentStore().ListOwnIdentities();
    // Envelopes for a token identity are made with its certificate, kept beside the others.
    auto onTokens = tokens::ListTokenIdentities().identities;
    std::vector<Row> all;
    for (const auto& own : files)
        all.push_back({own.identity, own.certificate.get(), own.path});
    const keystore::KeyStore store = CurrentStore();
    for (const auto& own : onTokens) {
        store.KeepCertificate(own.identity, own.certificate.get());
        all.push_back({own.identity, own.certificate.get(), own.uri});
    }
    std::stable_sort(all.begin(), all.end(),
                     [](const Row& a, const Row& b) { return a.identity < b.identity; });
    // Rows are cut to `maxRows`, and a negative value gives none. Example: five identities with
    // maxRows 3 keep the first three by identity.
    long rows = std::min<long>(static_cast<long>(all.size()), std::max(0, maxRows));
    // Eleven columns by `rows` rows. Column 0 says whether the identity can receive an envelope.
    // Columns 1 to 3 hold the identity, the common name and the location. Columns 4 and 5 hold the
    // key kind code and the key size in bits. Column 6 says whether the key is cached. Columns 7
    // and 8 hold the validity start and end in days since 1970. Column 9 says whether the
    // certificate is valid now, and column 10 holds the issuer.
    auto array = std::make_shared<CellArray>(std::vector<CellArray::Bound>{{11, 0}, {rows, 0}});
    // A snapshot of the cached paths and URIs. Any cached entry counts, whatever its scope or
    // stamp.
    std::map<std::string, bool> unlocked;
    {
        std::lock_guard lock(State().mutex);
        for (const auto& [path, key] : State().unlocked)
            unlocked[path] = true;
    }
    for (long row = 0; row < rows; ++row) {
        const auto& own = all[static_cast<size_t>(row)];
        const X509* certificate = own.certificate;
        EVP_PKEY* publicKey = X509_get0_pubkey(certificate);
        *array->At({0, row}) = Cell::Int32(keystore::CanReceiveEnvelope(certificate) ? 1 : 0);
        *array->At({1, row}) = Cell::Text(own.identity);
        *array->At({2, row}) = Cell::Text(CommonName(certificate));
        *array->At({3, row}) = Cell::Text(own.location);
        *array->At({4, row}) = Cell::Int32(KeyKindCode(certificate));
        *array->At({5, row}) = Cell::Int32(publicKey ? EVP_PKEY_get_bits(publicKey) : 0);
        *array->At({6, row}) = Cell::Int32(unlocked.count(own.location) ? 1 : 0);
        *array->At({7, row}) = Cell::Int32(DaysSince1970(X509_get0_notBefore(certificate)));
        *array->At({8, row}) = Cell::Int32(DaysSince1970(X509_get0_notAfter(certificate)));
        *array->At({9, row}) = Cell::Int32(keystore::IsCurrentlyValid(certificate) ? 1 : 0);
        *array->At({10, row}) = Cell::Text(IssuerText(certificate));
    }
    *table = Cell::Array(std::move(array));
    return KAVEM_S_OK;
}

// Returns -1 when no key management hook is set.
int PrivateSetup(int, int) {
    KeyLibraryHooks hooks = CurrentHooks();
    return hooks.keyManagement ? hooks.keyManagement() : -1;
}

// Returns -1 when no link hook is set.
int GotoTarnwickLink(const std::string& application, const std::string& page,
                     const std::string& identity) {
    KeyLibraryHooks hooks = CurrentHooks();
    return hooks.openLink ? hooks.openLink(application, page, identity) : -1;
}

int GetKAVEMError(std::int32_t code, int, int) {
    // Success codes and a cancelled request show nothing.
    if (code >= 0 || code == KAVEM_E_CANCELLED)
        return 0;
    SpecialMessageBox messageBox;
    KavemInterface* middleware;
    std::string promptFile;
    {
        std::lock_guard lock(State().mutex);
        messageBox = State().messageBox;
        middleware = State().middleware;
        promptFile = State().promptFile;
    }
    std::string detail;
    // The middleware's detail is used only when its last failure has the same code as the one
    // being shown.
    if (middleware != nullptr && middleware->vtbl->GetLastFailure != nullptr) {
        std::int32_t lastCode = 0;
        char buffer[KAVEM_PATH_SIZE] = {};
        if (middleware->vtbl->GetLastFailure(middleware, &lastCode, buffer, sizeof buffer) >= 0 &&
            lastCode == code)
            detail = buffer;
    }
    std::string text;
    // Override texts win over the built-in ones. An override whose filled-in text is empty, such
    // as "%s" with no detail, falls back to the built-in text.
    if (!promptFile.empty()) {
        auto overrides = ReadPromptOverrides(promptFile);
        if (auto found = overrides.find(code); found != overrides.end())
            text = FillPrompt(found->second, detail);
    }
    if (text.empty())
        text = KavemErrorText(code, detail);
    if (code == KAVEM_E_WRONG_PIN) {
        std::lock_guard lock(State().mutex);
        if (State().finalPinTry.count(detail) != 0)
            text += kFinalPinTryText;
    }
    // A message box function set by SetSpecialMessageBox replaces the platform dialog.
    unsigned flags = platform::MB_OK | platform::MB_ICONERROR;
    if (messageBox != nullptr)
        return messageBox(text.c_str(), platform::kMessageBoxTitle, flags);
    return platform::ShowMessageBox(text, flags);
}

}  // namespace keylib
