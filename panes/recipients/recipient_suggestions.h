// What the recipient page offers: groups with contacts, own key identities and recent
// recipients, never the user himself. Toolkit-free.
#pragma once
#include <string>
#include <vector>

#include "store/config_store.h"

namespace panes {

// The suggestion list top to bottom: groups (store order) that have contacts, then the
// identities of `ownKeys` (their order), then the recent recipients from the newest to the
// oldest. Groups and own keys are dropped when already listed exactly; recent addresses when
// listed in any letter case. Entries equal to config.SelfAddress in any letter case are removed.
std::vector<std::string> BuildSuggestions(const store::ConfigStore& config,
                                          const std::vector<std::string>& ownKeys);

// The identities of the usable private keys on this machine; empty when the key library fails.
std::vector<std::string> OwnKeyIdentities();

// ASCII letter case folded comparison (identities are e-mail addresses).
bool EqualIgnoringCase(const std::string& a, const std::string& b);

}  // namespace panes
