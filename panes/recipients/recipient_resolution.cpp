#include "panes/recipients/recipient_resolution.h"

#include "store/config_store.h"
#include "store/recipient_tokens.h"

namespace panes {

std::vector<std::string> ResolveRecipientsChecked(const std::string& tokens,
                                                  engine::CryptRequest& request) {
    store::ConfigStore config;
    config.LoadConfig();
    std::vector<std::string> refused;
    auto append = [&](const std::string& address) {
        // AddRecipient keeps RecipientCount in step with the filled slots.
        if (!request.AddRecipient(address))
            refused.push_back(address);
    };
    for (const std::string& token : store::SplitRecipientTokens(tokens)) {
        config.AddRecentRecipient(token);
        if (const auto group = store::GroupTokenName(token)) {
            if (const auto addresses = store::GroupAddresses(config, *group)) {
                for (const std::string& address : *addresses)
                    append(address);
            }
            continue;
        }
        append(token);
    }
    config.SaveConfig();
    return refused;
}

void ResolveRecipients(const std::string& tokens, engine::CryptRequest& request) {
    (void)ResolveRecipientsChecked(tokens, request);
}

}  // namespace panes
