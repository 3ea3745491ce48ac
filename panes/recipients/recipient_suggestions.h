// What the recipient page offers: groups with contacts, own key identities and recent
// recipients, never the user himself. Toolkit-free.
#pragma once
#include <string>
#include <vector>

#include "store/config_store.h"

namespace panes {

// The suggestion list top to bottom: groups (store order) that have contacts, then the
// identities of `ownKeys` (their order), then the recent recipients from the newest to the
// oldest, then the identities of other people's `certificates` (their order). Groups and own keys
// are dropped when already listed exactly; recent addresses and certificates when listed in any
// letter case. Entries equal to config.SelfAddress in any letter case are removed.
std::vector<std::string> BuildSuggestions(const store::ConfigStore& config,
                                          const std::vector<std::string>& ownKeys,
                                          const std::vector<std::string>& certificates = {});

// True when `entry` is one of the recent recipients (exact comparison).
bool IsRecentRecipient(const store::ConfigStore& config, const std::string& entry);

// Removes `address` from the recent recipients (exact comparison) and numbers the rest again
// from 1 for the oldest; true when it was there. The caller saves the configuration.
bool ForgetRecentRecipient(store::ConfigStore& config, const std::string& address);

// The identities of the usable private keys on this machine; empty when the key library fails.
std::vector<std::string> OwnKeyIdentities();

// ASCII letter case folded comparison (identities are e-mail addresses).
bool EqualIgnoringCase(const std::string& a, const std::string& b);

}  // namespace panes
