#pragma once
#include <string>

#include "engine/crypt_request.h"

namespace app {

// Settles a request that waited in the settings sheet for an own identity: the identity goes
// in, and packing and target are decided again from the current settings the way the request
// dispatch decides them (into the encryption box when ToBox is 1, beside the first item
// otherwise; packed only when the rule is exactly 1). False when the target does not fit the
// record (the request is then unchanged apart from the identity).
bool SettlePendingRequest(engine::CryptRequest& request, const std::string& selfAddress,
                          const std::string& encryptDir, int encryptRule);

}  // namespace app
