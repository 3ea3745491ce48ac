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
