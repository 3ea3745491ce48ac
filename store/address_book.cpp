/*
 * Keeps the recent-recipient list and the address book held in ConfigStore; every comparison is an
 * exact byte match on Accountname or group name. AddRecentRecipient appends unknown addresses and
 * keeps the list at no more than kMaxRecentRecipients entries with gapless IDs. The group and
 * contact methods change the GroupLinkMan map in memory only and return the store's result codes;
 * nothing reaches the file until SaveConfig.
 */
#include <algorithm>

#include "store/config_store.h"

namespace store {
namespace {

auto FindByAddress(std::vector<Contact>& contacts, const std::string& address) {
    return std::find_if(contacts.begin(), contacts.end(),
                        [&address](const Contact& c) { return c.Accountname == address; });
}

}  // namespace

void ConfigStore::AddRecentRecipient(const std::string& address) {
    if (address.empty())
        return;
    // An address already in the list stays where it is; it is not moved to the newest end.
    const bool known =
        std::any_of(latelyLinkMan.begin(), latelyLinkMan.end(),
                    [&address](const RecentRecipient& r) { return r.Accountname == address; });
    if (known)
        return;
    // Worked case: with 128 entries, 128 - 127 = 1 oldest entry is dropped; a loaded file with 130
    // entries loses 3. Either way the list holds exactly 128 after the push.
    if (latelyLinkMan.size() >= kMaxRecentRecipients) {
        // Drop the oldest so that the new entry makes 128.
        latelyLinkMan.erase(
            latelyLinkMan.begin(),
            latelyLinkMan.begin() +
                static_cast<std::ptrdiff_t>(latelyLinkMan.size() - (kMaxRecentRecipients - 1)));
    }
    latelyLinkMan.push_back({address, {}});
    // IDs run 1, 2, 3 ... without gaps, "1" for the oldest.
    for (size_t i = 0; i < latelyLinkMan.size(); ++i)
        latelyLinkMan[i].ID = std::to_string(i + 1);
}

bool ConfigStore::GroupExists(const std::string& name) const {
    return GroupLinkMan.find(name) != GroupLinkMan.end();
}

bool ConfigStore::AccountExists(const std::string& address) const {
    // Every group is searched, so an address may appear only once in the whole address book, not
    // just once per group.
    for (const auto& [name, contacts] : GroupLinkMan) {
        for (const Contact& contact : contacts) {
            if (contact.Accountname == address)
                return true;
        }
    }
    return false;
}

int ConfigStore::AddGroup(const std::string& name) {
    if (name.empty())
        return kStoreInvalidArgument;
    if (GroupExists(name))
        return kStoreAlreadyPresent;
    GroupLinkMan.emplace(name, std::vector<Contact>{});
    return kStoreOk;
}

int ConfigStore::RenameGroup(const std::string& oldName, const std::string& newName) {
    if (newName.empty())
        return kStoreInvalidArgument;
    // This is checked before extracting, so a clash leaves the map unchanged; renaming a group to
    // its own name also returns kStoreAlreadyPresent.
    if (GroupExists(newName))
        return kStoreAlreadyPresent;
    // extract moves the node and its contacts out of the map without copying them; an absent
    // oldName yields an empty node, and nothing changes.
    auto node = GroupLinkMan.extract(oldName);
    if (node.empty())
        return kStoreOk;
    node.key() = newName;
    GroupLinkMan.insert(std::move(node));
    return kStoreOk;
}

int ConfigStore::DeleteGroup(const std::string& name) {
    // map::erase by key removes the group with its contacts and does nothing for an unknown name,
    // so the result is always kStoreOk.
    GroupLinkMan.erase(name);
    return kStoreOk;
}

int ConfigStore::AddContact(const std::string& group, const Contact& contact) {
    if (AccountExists(contact.Accountname))
        return kStoreAlreadyPresent;
    auto it = GroupLinkMan.find(group);
    if (it != GroupLinkMan.end())
        it->second.push_back(contact);
    return kStoreOk;
}

int ConfigStore::EditContact(const std::string& group, const Contact& oldContact,
                             const Contact& newContact) {
    for (const auto& [name, contacts] : GroupLinkMan) {
        for (const Contact& contact : contacts) {
            // The entry being edited is skipped in the clash test, so saving a contact with an
            // unchanged address succeeds; the same address under another group still counts as a
            // clash.
            const bool isEdited = name == group && contact.Accountname == oldContact.Accountname;
            if (contact.Accountname == newContact.Accountname && !isEdited) {
                return kStoreAlreadyPresent;
            }
        }
    }
    auto it = GroupLinkMan.find(group);
    if (it == GroupLinkMan.end())
        return kStoreOk;
    auto contact = FindByAddress(it->second, oldContact.Accountname);
    if (contact != it->second.end())
        *contact = newContact;
    return kStoreOk;
}

int ConfigStore::DeleteContact(const std::string& group, const std::string& address) {
    auto it = GroupLinkMan.find(group);
    if (it == GroupLinkMan.end())
        return kStoreOk;
    auto contact = FindByAddress(it->second, address);
    if (contact != it->second.end())
        it->second.erase(contact);
    return kStoreOk;
}

}  // namespace store
