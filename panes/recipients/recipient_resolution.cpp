/*
 * Expands recipient tokens into a request's recipients and collects the addresses the request
 * refuses. The checked form does the work and saves the configuration with the new recent
 * recipients. The refusing form shows the refused addresses and returns false, and the plain form
 * ignores them.
 */
#include "panes/recipients/recipient_resolution.h"

#include "platform/message_box.h"
#include "store/config_store.h"
#include "store/recipient_tokens.h"

namespace panes {

std::vector<std::string> ResolveRecipientsChecked(const std::string& tokens,
                                                  engine::CryptRequest& request) {
    store::ConfigStore config;
    config.LoadConfig();
    std::vector<std::string> refused;
    auto append = [&](const std::string& address) {
        if (request.AddRecipient(address))
            return true;
        refused.push_back(address);
        return false;
    };
    // Only a token that went into the request in full is remembered as a recent recipient.
    for (const std::string& token : store::SplitRecipientTokens(tokens)) {
        bool fits = true;
        if (const auto group = store::GroupTokenName(token)) {
            // An unknown group adds nothing and still counts as fitting, so it is remembered.
            if (const auto addresses = store::GroupAddresses(config, *group)) {
                for (const std::string& address : *addresses)
                    fits = append(address) && fits;
            }
        } else {
            fits = append(token);
        }
        if (fits)
            config.AddRecentRecipient(token);
    }
    config.SaveConfig();
    return refused;
}

bool ResolveRecipientsOrRefuse(const std::string& tokens, engine::CryptRequest& request) {
    const std::vector<std::string> refused = ResolveRecipientsChecked(tokens, request);
    if (refused.empty())
        return true;
    std::string text = kTooManyRecipientsText;
    for (const std::string& address : refused)
        text += "\n" + address;
    platform::ShowMessageBox(text);
    return false;
}

void ResolveRecipients(const std::string& tokens, engine::CryptRequest& request) {
    (void)ResolveRecipientsChecked(tokens, request);
}

}  // namespace panes
