/*
 * Converts between group names and the group tokens that stand for them, splits ";"-joined
 * recipient text into tokens, and resolves a group name to its contacts' addresses in the address
 * book. GroupToken and GroupTokenName undo each other: GroupTokenName(GroupToken("team")) gives
 * "team".
 */
#include "store/recipient_tokens.h"

namespace store {

std::string GroupToken(const std::string& groupName) {
    return kGroupTokenPrefix + groupName;
}

std::optional<std::string> GroupTokenName(const std::string& token) {
    const std::string prefix = kGroupTokenPrefix;
    // A token shorter than the prefix compares only its own bytes here, so it counts as unequal
    // and yields nullopt instead of throwing.
    if (token.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    return token.substr(prefix.size());
}

std::optional<std::vector<std::string>> GroupAddresses(const ConfigStore& config,
                                                       const std::string& groupName) {
    const auto it = config.GroupLinkMan.find(groupName);
    if (it == config.GroupLinkMan.end())
        return std::nullopt;
    std::vector<std::string> addresses;
    addresses.reserve(it->second.size());
    for (const Contact& contact : it->second)
        addresses.push_back(contact.Accountname);
    return addresses;
}

std::vector<std::string> SplitRecipientTokens(const std::string& text) {
    std::vector<std::string> tokens;
    std::size_t start = 0;
    // The <= lets the piece after the last ";" be read. For "a;;b;" the pieces are "a", "", "b"
    // and "", and end > start drops both empty ones, giving {"a","b"}. Empty text gives no tokens.
    while (start <= text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            tokens.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return tokens;
}

}  // namespace store
