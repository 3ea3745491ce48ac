/*
 * Builds the recipient page's suggestion list from the configuration's recent recipients and
 * groups, plus caller-supplied own-key and certificate identities, and edits the recent list.
 * BuildSuggestions puts the recent addresses in first. It then inserts groups and own keys above
 * them at a moving position, so they land on top without reversing their order. Certificates go to
 * the end, and the user's own address is filtered out last. ForgetRecentRecipient renumbers the
 * remaining entries, so the lookup by "1", "2", ... still finds every entry.
 */
#include "panes/recipients/recipient_suggestions.h"

#include <algorithm>

#include "crypto/keylib/private_key_list.h"
#include "store/recipient_tokens.h"

namespace panes {
namespace {

// Folds only ASCII A to Z; every other byte, including bytes of multibyte characters, compares
// unchanged.
char Fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool Contains(const std::vector<std::string>& list, const std::string& text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

bool ContainsIgnoringCase(const std::vector<std::string>& list, const std::string& text) {
    return std::any_of(list.begin(), list.end(), [&text](const std::string& entry) {
        return EqualIgnoringCase(entry, text);
    });
}

}  // namespace

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
    // The size test must come first, because three-iterator std::equal reads as many bytes of b as
    // a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return Fold(x) == Fold(y); });
}

std::vector<std::string> BuildSuggestions(const store::ConfigStore& config,
                                          const std::vector<std::string>& ownKeys,
                                          const std::vector<std::string>& certificates) {
    std::vector<std::string> list;
    // Recent recipients by their number, each new one on top: the newest ends up first.
    for (std::size_t id = 1; id <= store::kMaxRecentRecipients; ++id) {
        const std::string key = std::to_string(id);
        const auto it =
            std::find_if(config.latelyLinkMan.begin(), config.latelyLinkMan.end(),
                         [&key](const store::RecentRecipient& r) { return r.ID == key; });
        // Missing numbers and entries with an empty address are skipped, not treated as the end.
        if (it == config.latelyLinkMan.end() || it->Accountname.empty())
            continue;
        if (!ContainsIgnoringCase(list, it->Accountname))
            list.insert(list.begin(), it->Accountname);
    }
    // Groups and own keys above them, in their own order.
    std::ptrdiff_t n = 0;
    for (const auto& [name, contacts] : config.GroupLinkMan) {
        // Groups without contacts are never offered.
        if (contacts.empty())
            continue;
        const std::string token = store::GroupToken(name);
        if (!Contains(list, token))
            list.insert(list.begin() + n++, token);
    }
    for (const std::string& identity : ownKeys) {
        if (!Contains(list, identity))
            list.insert(list.begin() + n++, identity);
    }
    // Everyone the key store can encrypt for, below the people used before.
    for (const std::string& identity : certificates) {
        // Certificates match case-insensitively, so one whose address already appears in any
        // letter case is not added twice.
        if (!ContainsIgnoringCase(list, identity))
            list.push_back(identity);
    }
    // The user is never offered to himself.
    std::erase_if(list, [&config](const std::string& entry) {
        return EqualIgnoringCase(entry, config.SelfAddress);
    });
    return list;
}

bool IsRecentRecipient(const store::ConfigStore& config, const std::string& entry) {
    return std::any_of(
        config.latelyLinkMan.begin(), config.latelyLinkMan.end(),
        [&entry](const store::RecentRecipient& r) { return r.Accountname == entry; });
}

bool ForgetRecentRecipient(store::ConfigStore& config, const std::string& address) {
    const auto removed = std::erase_if(
        config.latelyLinkMan, [&address](const auto& r) { return r.Accountname == address; });
    if (removed == 0)
        return false;
    // Numbers run 1, 2, 3 ... without gaps, "1" for the oldest, as the store writes them.
    for (std::size_t i = 0; i < config.latelyLinkMan.size(); ++i)
        config.latelyLinkMan[i].ID = std::to_string(i + 1);
    return true;
}

std::vector<std::string> OwnKeyIdentities() {
    keylib::PrivateKeyList keys;
    // Fill decides which keys the list holds; this function only copies their identities in list
    // order.
    keys.Fill();
    std::vector<std::string> identities;
    for (const keylib::PrivateKeyEntry& entry : keys)
        identities.push_back(entry.identity);
    return identities;
}

}  // namespace panes
