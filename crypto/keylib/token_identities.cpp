/*
 * Finds identities held on PKCS#11 tokens by walking each slot with a token in every loaded
 * module. It reads the X.509 certificates and keeps those that name an identity and either have a
 * private key with the same id or sit on a token that requires a login. Each entry holds the
 * module set, so its module stays loaded while the entry lives. Entries are sorted and
 * deduplicated by URI, and FindByUri later matches a pkcs11: URI back to an entry through the
 * token fields and the object id.
 */
#include "crypto/keylib/token_identities.h"

#include <p11-kit/uri.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "crypto/keylib/cert_identity.h"

namespace tokens {
namespace {

// Batch size for C_FindObjects; FindObjects keeps calling until a call returns none, so any number
// of objects is collected.
constexpr CK_ULONG kObjectsPerFind = 64;

// A read-only session closed when it goes out of scope.
class Session {
  public:
    Session(CK_FUNCTION_LIST* module, CK_SLOT_ID slot) : module_(module) {
        rv_ = module_->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &handle_);
    }
    ~Session() {
        if (rv_ == CKR_OK)
            module_->C_CloseSession(handle_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    bool ok() const { return rv_ == CKR_OK; }
    CK_SESSION_HANDLE handle() const { return handle_; }

  private:
    CK_FUNCTION_LIST* module_;
    CK_SESSION_HANDLE handle_ = CK_INVALID_HANDLE;
    CK_RV rv_ = CKR_GENERAL_ERROR;
};

std::vector<CK_OBJECT_HANDLE> FindObjects(CK_FUNCTION_LIST* module, CK_SESSION_HANDLE session,
                                          CK_ATTRIBUTE* pattern, CK_ULONG count) {
    std::vector<CK_OBJECT_HANDLE> found;
    // If the search cannot start, the list is empty. Once it has started, C_FindObjectsFinal is
    // always called, so the session can search again.
    if (module->C_FindObjectsInit(session, pattern, count) != CKR_OK)
        return found;
    for (;;) {
        CK_OBJECT_HANDLE batch[kObjectsPerFind];
        CK_ULONG got = 0;
        if (module->C_FindObjects(session, batch, kObjectsPerFind, &got) != CKR_OK || got == 0)
            break;
        found.insert(found.end(), batch, batch + got);
    }
    module->C_FindObjectsFinal(session);
    return found;
}

std::string Attribute(CK_FUNCTION_LIST* module, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                      CK_ATTRIBUTE_TYPE type) {
    CK_ATTRIBUTE attribute{type, nullptr, 0};
    // The first call, with a null buffer, only asks for the length; an attribute that cannot be
    // read or is unavailable gives an empty string.
    if (module->C_GetAttributeValue(session, object, &attribute, 1) != CKR_OK ||
        attribute.ulValueLen == CK_UNAVAILABLE_INFORMATION)
        return {};
    std::string value(attribute.ulValueLen, '\0');
    attribute.pValue = value.data();
    if (module->C_GetAttributeValue(session, object, &attribute, 1) != CKR_OK)
        return {};
    // The second call may report a shorter length, so the string is cut to it.
    value.resize(attribute.ulValueLen);
    return value;
}

// A key matches by class and by a CKA_ID equal to the certificate's; the session here is never
// logged in.
bool HasPrivateKey(CK_FUNCTION_LIST* module, CK_SESSION_HANDLE session, const std::string& id) {
    CK_OBJECT_CLASS keyClass = CKO_PRIVATE_KEY;
    CK_ATTRIBUTE pattern[] = {
        {CKA_CLASS, &keyClass, sizeof keyClass},
        {CKA_ID, const_cast<char*>(id.data()), id.size()},
    };
    return !FindObjects(module, session, pattern, 2).empty();
}

void ListSlot(const LoadedModule& loaded, CK_SLOT_ID slot,
              const std::shared_ptr<ModuleSet>& modules, TokenListing& listing) {
    CK_FUNCTION_LIST* module = loaded.functions;
    CK_TOKEN_INFO info{};
    // A slot whose token info cannot be read, or whose token is not initialised, adds nothing.
    if (module->C_GetTokenInfo(slot, &info) != CKR_OK)
        return;
    if ((info.flags & CKF_TOKEN_INITIALIZED) == 0)
        return;
    Session session(module, slot);
    if (!session.ok())
        return;
    CK_OBJECT_CLASS certificateClass = CKO_CERTIFICATE;
    CK_CERTIFICATE_TYPE certificateType = CKC_X_509;
    CK_ATTRIBUTE pattern[] = {
        {CKA_CLASS, &certificateClass, sizeof certificateClass},
        {CKA_CERTIFICATE_TYPE, &certificateType, sizeof certificateType},
    };
    // Private keys are usually hidden until the PIN is given: on such a token a certificate
    // with an id stands for its key, which the login then has to find.
    const bool keysHidden = (info.flags & CKF_LOGIN_REQUIRED) != 0;
    for (CK_OBJECT_HANDLE object : FindObjects(module, session.handle(), pattern, 2)) {
        std::string der = Attribute(module, session.handle(), object, CKA_VALUE);
        std::string id = Attribute(module, session.handle(), object, CKA_ID);
        // Certificates without a value or an id are skipped, because the id is what ties the
        // certificate to its key and to the URI.
        if (der.empty() || id.empty())
            continue;
        keystore::X509Ptr certificate = keystore::CertificateFromDer(
            reinterpret_cast<const unsigned char*>(der.data()), static_cast<long>(der.size()));
        if (!certificate)
            continue;
        std::string identity = keystore::PrimaryIdentity(certificate.get());
        if (identity.empty())
            continue;
        // The certificate is kept when a key with the same id is visible, or on the certificate
        // alone when the token requires a login.
        if (!HasPrivateKey(module, session.handle(), id) && !keysHidden)
            continue;
        TokenIdentity entry;
        entry.identity = identity;
        entry.tokenLabel = PaddedText(info.label, sizeof info.label);
        // The URI names the private key object (class private key, with the certificate's id), not
        // the certificate itself.
        entry.uri = FormatUri(info, id, CKO_PRIVATE_KEY);
        entry.moduleName = loaded.name;
        entry.certificate = std::move(certificate);
        entry.objectId = id;
        entry.modules = modules;
        entry.module = module;
        entry.slot = slot;
        entry.tokenSerial = PaddedText(info.serialNumber, sizeof info.serialNumber);
        listing.identities.push_back(std::move(entry));
    }
}

}  // namespace

// The copy shares the certificate by reference count and the module set by shared_ptr, so it stays
// usable after the original is freed.
TokenIdentity TokenIdentity::Copy() const {
    TokenIdentity copy;
    copy.identity = identity;
    copy.tokenLabel = tokenLabel;
    copy.uri = uri;
    copy.moduleName = moduleName;
    copy.certificate = keystore::ShareCertificate(certificate.get());
    copy.objectId = objectId;
    copy.modules = modules;
    copy.module = module;
    copy.slot = slot;
    copy.tokenSerial = tokenSerial;
    return copy;
}

TokenListing ListTokenIdentities() {
    TokenListing listing;
    std::shared_ptr<ModuleSet> modules = CurrentModules();
    listing.problems = modules->problems();
    for (const LoadedModule& loaded : modules->modules()) {
        CK_ULONG count = 0;
        // CK_TRUE lists only slots that have a token present; this first call only asks for the
        // count.
        if (loaded.functions->C_GetSlotList(CK_TRUE, nullptr, &count) != CKR_OK) {
            listing.problems.push_back(loaded.name + ": the slots cannot be listed");
            continue;
        }
        std::vector<CK_SLOT_ID> slots(count);
        // The second call may lower count, so the vector is trimmed to it; a failure here skips
        // the module without adding a problem entry.
        if (count > 0 && loaded.functions->C_GetSlotList(CK_TRUE, slots.data(), &count) != CKR_OK)
            continue;
        slots.resize(count);
        for (CK_SLOT_ID slot : slots)
            ListSlot(loaded, slot, modules, listing);
    }
    // Clears OpenSSL errors left by certificate decoding, so they do not reach later callers.
    keystore::TakeOpenSslError();
    // The sort is stable, so entries with an equal identity and label keep their module order. The
    // registered modules come before the configured one, so their entry is the one the
    // deduplication below keeps.
    std::stable_sort(listing.identities.begin(), listing.identities.end(),
                     [](const TokenIdentity& a, const TokenIdentity& b) {
                         return a.identity != b.identity ? a.identity < b.identity
                                                         : a.tokenLabel < b.tokenLabel;
                     });
    // A token reached through two modules (registered and configured) is listed once.
    std::vector<TokenIdentity> unique;
    for (auto& identity : listing.identities) {
        bool seen = std::any_of(unique.begin(), unique.end(), [&](const TokenIdentity& kept) {
            return kept.uri == identity.uri;
        });
        if (!seen)
            unique.push_back(std::move(identity));
    }
    listing.identities = std::move(unique);
    return listing;
}

std::string FormatUri(const CK_TOKEN_INFO& info, const std::string& objectId,
                      CK_OBJECT_CLASS objectClass) {
    P11KitUri* uri = p11_kit_uri_new();
    if (uri == nullptr)
        return {};
    // Only the label, manufacturer, model and serial are copied, so the URI names the token by
    // these four fields and not by slot or module.
    CK_TOKEN_INFO* tokenInfo = p11_kit_uri_get_token_info(uri);
    std::memcpy(tokenInfo->label, info.label, sizeof info.label);
    std::memcpy(tokenInfo->manufacturerID, info.manufacturerID, sizeof info.manufacturerID);
    std::memcpy(tokenInfo->model, info.model, sizeof info.model);
    std::memcpy(tokenInfo->serialNumber, info.serialNumber, sizeof info.serialNumber);
    // Without an object id the URI names just the token; with one, it names the object of
    // objectClass that holds that id.
    if (!objectId.empty()) {
        CK_ATTRIBUTE id{CKA_ID, const_cast<char*>(objectId.data()), objectId.size()};
        p11_kit_uri_set_attribute(uri, &id);
        CK_ATTRIBUTE type{CKA_CLASS, &objectClass, sizeof objectClass};
        p11_kit_uri_set_attribute(uri, &type);
    }
    char* text = nullptr;
    std::string result;
    P11KitUriType what = objectId.empty() ? P11_KIT_URI_FOR_TOKEN : P11_KIT_URI_FOR_OBJECT_ON_TOKEN;
    if (p11_kit_uri_format(uri, what, &text) == P11_KIT_URI_OK && text != nullptr)
        result = text;
    free(text);
    p11_kit_uri_free(uri);
    return result;
}

const TokenIdentity* FindByUri(const std::vector<TokenIdentity>& identities,
                               const std::string& text) {
    P11KitUri* uri = p11_kit_uri_new();
    if (uri == nullptr)
        return nullptr;
    const TokenIdentity* found = nullptr;
    if (p11_kit_uri_parse(text.c_str(), P11_KIT_URI_FOR_ANY, uri) == P11_KIT_URI_OK) {
        for (const auto& identity : identities) {
            P11KitUri* own = p11_kit_uri_new();
            bool parsed =
                own != nullptr &&
                p11_kit_uri_parse(identity.uri.c_str(), P11_KIT_URI_FOR_ANY, own) == P11_KIT_URI_OK;
            // Token fields absent from the searched URI match anything, so a URI giving only a
            // label selects the first entry on a token with that label.
            bool matches =
                parsed && p11_kit_uri_match_token_info(uri, p11_kit_uri_get_token_info(own)) == 1;
            if (matches) {
                // If the searched URI has no id, any object on the matching token qualifies; if it
                // has one, the id must equal objectId byte for byte.
                CK_ATTRIBUTE* wantedId = p11_kit_uri_get_attribute(uri, CKA_ID);
                matches =
                    wantedId == nullptr || std::string(static_cast<const char*>(wantedId->pValue),
                                                       wantedId->ulValueLen) == identity.objectId;
            }
            if (own != nullptr)
                p11_kit_uri_free(own);
            if (matches) {
                // The result points into identities and is valid only while that vector is
                // unchanged.
                found = &identity;
                break;
            }
        }
    }
    p11_kit_uri_free(uri);
    return found;
}

}  // namespace tokens

namespace tokens {

std::string TokenLabelOfUri(const std::string& text) {
    P11KitUri* uri = p11_kit_uri_new();
    if (uri == nullptr)
        return {};
    std::string label;
    // A text that does not parse gives an empty label.
    if (p11_kit_uri_parse(text.c_str(), P11_KIT_URI_FOR_ANY, uri) == P11_KIT_URI_OK) {
        const CK_TOKEN_INFO* info = p11_kit_uri_get_token_info(uri);
        label = PaddedText(info->label, sizeof info->label);
    }
    p11_kit_uri_free(uri);
    return label;
}

}  // namespace tokens
