// Turning a recipient text into a request's recipients. Toolkit-free.
#pragma once
#include <string>
#include <vector>

#include "engine/crypt_request.h"

namespace panes {

// Shown, followed by the addresses, when chosen recipients do not fit into a request.
inline constexpr const char* kTooManyRecipientsText =
    "以下解密人无法加入本次加密（解密人超过260个或地址过长），请减少解密人后重试：";

// Records each token as a recent recipient, expands "(组)"+name groups into their contacts'
// addresses (a group not found adds nothing), appends them to the request's recipients, saves
// the configuration.
void ResolveRecipients(const std::string& tokens, engine::CryptRequest& request);

// The same, returning the addresses that did not fit into the request (more than 260
// recipients, or an address of PATH_MAX bytes or more), so that a caller can refuse to encrypt for
// fewer people than the user chose.
std::vector<std::string> ResolveRecipientsChecked(const std::string& tokens,
                                                  engine::CryptRequest& request);

// The same; when an address does not fit, shows kTooManyRecipientsText with the addresses and
// returns false: encrypting for fewer people than the user chose would lock the others out.
bool ResolveRecipientsOrRefuse(const std::string& tokens, engine::CryptRequest& request);

}  // namespace panes
