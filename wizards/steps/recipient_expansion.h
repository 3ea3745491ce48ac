// The wizard's recipient entries turned into addresses.
#pragma once
#include <string>
#include <vector>

#include "store/config_store.h"

namespace wizards {

// Each entry in order: a group token ("(组)" followed by the group's name) becomes the
// addresses of the group's contacts in their stored order (an unknown group gives none); any
// other entry is an address and stays as it is.
std::vector<std::string> ExpandRecipientEntries(const store::ConfigStore& config,
                                                const std::vector<std::string>& entries);

}  // namespace wizards
