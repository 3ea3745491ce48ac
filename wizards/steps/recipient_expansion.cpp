/*
 * Turns recipient entries into addresses in order: entries that GroupTokenName does not recognise
 * pass through, and each group is replaced by its stored members.
 */
#include "wizards/steps/recipient_expansion.h"

#include "store/recipient_tokens.h"

namespace wizards {

std::vector<std::string> ExpandRecipientEntries(const store::ConfigStore& config,
                                                const std::vector<std::string>& entries) {
    std::vector<std::string> addresses;
    for (const std::string& entry : entries) {
        const auto group = store::GroupTokenName(entry);
        if (!group) {
            addresses.push_back(entry);
            continue;
        }
        // A group GroupAddresses does not find adds nothing; "a@x" followed by a two-member group
        // gives three addresses.
        if (const auto members = store::GroupAddresses(config, *group))
            addresses.insert(addresses.end(), members->begin(), members->end());
    }
    return addresses;
}

}  // namespace wizards
