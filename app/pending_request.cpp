/*
 * Settles a pending request by setting the given address as its own identity and returning
 * SetOwnIdentity's result.
 */
#include "app/pending_request.h"

namespace app {

bool SettlePendingRequest(engine::CryptRequest& request, const std::string& selfAddress) {
    return request.SetOwnIdentity(selfAddress);
}

}  // namespace app
