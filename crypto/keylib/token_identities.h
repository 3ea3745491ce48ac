// The identities on the tokens present: a certificate naming an e-mail address and a private key
// with the same CKA_ID in the same slot. An identity is written down as an RFC 7512 pkcs11: URI
// (token label, manufacturer, model, serial and the object id).
#pragma once
#include <p11-kit/p11-kit.h>

#include <memory>
#include <string>
#include <vector>

#include "crypto/keylib/openssl_ptr.h"
#include "crypto/keylib/pkcs11_modules.h"

namespace tokens {

struct TokenIdentity {
    std::string identity;    // the certificate's first e-mail address
    std::string tokenLabel;  // where it lives, as the user knows the token
    std::string uri;         // pkcs11:token=...;id=...;type=private
    std::string moduleName;
    keystore::X509Ptr certificate;
    std::string objectId;  // CKA_ID
    std::shared_ptr<ModuleSet> modules;
    CK_FUNCTION_LIST* module = nullptr;
    CK_SLOT_ID slot = 0;
    std::string tokenSerial;

    TokenIdentity Copy() const;
};

struct TokenListing {
    std::vector<TokenIdentity> identities;  // ordered by identity, then token
    std::vector<std::string> problems;      // modules that could not be loaded or read
};

// Every identity on every token present now.
TokenListing ListTokenIdentities();

// The identity a pkcs11: URI names (token and object id), among those listed.
const TokenIdentity* FindByUri(const std::vector<TokenIdentity>& identities,
                               const std::string& uri);

// The token label a pkcs11: URI names ("" when it names none).
std::string TokenLabelOfUri(const std::string& uri);

// The URI of an object on a token: token attributes from `info`, and id and type when given.
std::string FormatUri(const CK_TOKEN_INFO& info, const std::string& objectId,
                      CK_OBJECT_CLASS objectClass);

}  // namespace tokens
