#pragma once
#include <string>

#include "engine/crypt_request.h"

namespace app {

// Settles a request that waited in the settings sheet for an own identity: only the identity
// goes in. Target, packing, place and recipients stay as the gesture that made the request
// decided them, so the same gesture gives the same result whether or not it had to wait. False
// (request unchanged) when the identity does not fit the record.
bool SettlePendingRequest(engine::CryptRequest& request, const std::string& selfAddress);

}  // namespace app
