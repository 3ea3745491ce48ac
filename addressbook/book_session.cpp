/*
 * Keeps an in-memory ConfigStore for the address-book window and records each accepted change as a
 * Step. Entry methods check the text first, then call Record, which applies the step to config_
 * through Apply and appends it to steps_. Save replays the same steps through the same Apply onto
 * a freshly loaded ConfigStore, so the changes land on the file as it is at save time. Only after
 * a successful write does Save adopt that store and clear the steps. Open must run first to load
 * config_, and Modified is true whenever any step is pending.
 */
#include "addressbook/book_session.h"

#include <algorithm>

#include "addressbook/book_texts.h"
#include "addressbook/contact_text.h"
#include "store/recipient_tokens.h"

namespace addressbook {
namespace {

// Commas are refused here and in addresses, as CleanAddress does for imports, since a comma would
// split a recipient list.
bool IsValidContactName(const std::string& name) {
    return !name.empty() && name.find(',') == std::string::npos;
}

bool IsValidContactAddress(const std::string& address) {
    return !address.empty() && address.find(',') == std::string::npos &&
           address.find('@') != std::string::npos;
}

std::optional<EntryOutcome> GroupNameRefusal(const store::ConfigStore& config,
                                             const std::string& name) {
    // The empty check comes first, so an empty name gets the empty-name text without an existence
    // lookup.
    if (name.empty())
        return EntryOutcome::Refused(kGroupNameEmptyText, EntryField::First);
    if (config.GroupExists(name))
        return EntryOutcome::Refused(kGroupNameTakenText, EntryField::First);
    return std::nullopt;
}

std::optional<EntryOutcome> ContactTextRefusal(const std::string& name,
                                               const std::string& address) {
    // The name is checked before the address, so when both are bad the focus goes to the first
    // field.
    if (!IsValidContactName(name))
        return EntryOutcome::Refused(kContactNameInvalidText, EntryField::First);
    if (!IsValidContactAddress(address))
        return EntryOutcome::Refused(kContactAddressInvalidText, EntryField::Second);
    return std::nullopt;
}

// Moves the first contact of `from` with this address to the end of `to`; false when there is
// no such contact or either group is missing.
bool MoveContact(store::ConfigStore& config, const std::string& from, const std::string& address,
                 const std::string& to) {
    auto source = config.GroupLinkMan.find(from);
    auto target = config.GroupLinkMan.find(to);
    // A move within one group is refused because the pushed copy would land in the same vector,
    // and growing that vector can invalidate `contact` before the erase.
    if (source == config.GroupLinkMan.end() || target == config.GroupLinkMan.end() ||
        source == target)
        return false;
    auto& contacts = source->second;
    const auto contact =
        std::find_if(contacts.begin(), contacts.end(),
                     [&address](const store::Contact& c) { return c.Accountname == address; });
    if (contact == contacts.end())
        return false;
    // The copy is appended before erasing, because erase invalidates the iterator that points at
    // the contact.
    target->second.push_back(*contact);
    contacts.erase(contact);
    return true;
}

}  // namespace

int BookSession::Open() {
    // Pending steps are dropped before loading, so a reopened session starts unmodified whatever
    // LoadConfig returns.
    steps_.clear();
    return config_.LoadConfig();
}

std::vector<std::string> BookSession::GroupNames() const {
    std::vector<std::string> names;
    // Names come out in the iteration order of GroupLinkMan.
    for (const auto& [name, contacts] : config_.GroupLinkMan)
        names.push_back(name);
    return names;
}

std::vector<store::Contact> BookSession::GroupContacts(const std::string& group) const {
    const auto it = config_.GroupLinkMan.find(group);
    return it == config_.GroupLinkMan.end() ? std::vector<store::Contact>{} : it->second;
}

// Record uses this on config_ and Save uses it on a freshly loaded store, so both see each step's
// identical effect. The results of the store calls are not checked here.
void BookSession::Apply(const Step& step, store::ConfigStore& target) const {
    switch (step.kind) {
        case StepKind::AddGroup:
            target.AddGroup(step.group);
            break;
        case StepKind::RenameGroup:
            target.RenameGroup(step.group, step.newGroup);
            break;
        case StepKind::DeleteGroup:
            target.DeleteGroup(step.group);
            break;
        case StepKind::AddContact:
            target.AddContact(step.group, step.contact);
            break;
        case StepKind::EditContact:
            target.EditContact(step.group, step.contact, step.newContact);
            break;
        case StepKind::DeleteContact:
            target.DeleteContact(step.group, step.contact.Accountname);
            break;
        case StepKind::MoveContact:
            MoveContact(target, step.group, step.contact.Accountname, step.newGroup);
            break;
    }
}

void BookSession::Record(Step step) {
    // The step is applied before it is stored, so later checks in the same session (GroupExists,
    // AccountExists) already see it.
    Apply(step, config_);
    steps_.push_back(std::move(step));
}

EntryOutcome BookSession::NewGroup(const std::string& name) {
    if (auto refusal = GroupNameRefusal(config_, name))
        return *refusal;
    Record({StepKind::AddGroup, name, {}, {}, {}});
    return EntryOutcome::Accepted();
}

EntryOutcome BookSession::RenameGroup(const std::string& oldName, const std::string& newName) {
    if (auto refusal = GroupNameRefusal(config_, newName)) {
        // The refusal from GroupNameRefusal points at the first field, so it is redirected to the
        // second, where the rename dialog takes the new name.
        refusal->focus = EntryField::Second;
        return *refusal;
    }
    Record({StepKind::RenameGroup, oldName, newName, {}, {}});
    return EntryOutcome::Accepted();
}

void BookSession::DeleteGroup(const std::string& name) {
    // A missing group records nothing, so asking to delete it leaves the session unmodified.
    if (config_.GroupExists(name))
        Record({StepKind::DeleteGroup, name, {}, {}, {}});
}

EntryOutcome BookSession::NewContact(const std::string& group, const std::string& name,
                                     const std::string& address) {
    if (auto refusal = ContactTextRefusal(name, address))
        return *refusal;
    if (config_.AccountExists(address))
        return EntryOutcome::Refused(kContactAddressTakenText, EntryField::Second);
    Record({StepKind::AddContact, group, {}, {name, address}, {}});
    return EntryOutcome::Accepted();
}

EntryOutcome BookSession::EditContact(const std::string& group, const store::Contact& oldContact,
                                      const std::string& name, const std::string& address) {
    if (auto refusal = ContactTextRefusal(name, address))
        return *refusal;
    // An unchanged address skips the check, so an edit that keeps the address is not refused as a
    // clash with the contact itself.
    if (address != oldContact.Accountname && config_.AccountExists(address))
        return EntryOutcome::Refused(kEditedAddressTakenText, EntryField::Second);
    // The old contact is stored whole so that Apply can hand it to EditContact again when Save
    // replays the step.
    Record({StepKind::EditContact, group, {}, oldContact, {name, address}});
    return EntryOutcome::Accepted();
}

void BookSession::DeleteContacts(const std::string& group,
                                 const std::vector<std::string>& addresses) {
    for (const std::string& address : addresses)
        Record({StepKind::DeleteContact, group, {}, {{}, address}, {}});
}

size_t BookSession::MoveContacts(const std::string& fromGroup,
                                 const std::vector<std::string>& addresses,
                                 const std::string& toGroup) {
    size_t moved = 0;
    // A missing target group, or a move onto the same group, returns 0 before any step is
    // recorded.
    if (fromGroup == toGroup || !config_.GroupExists(toGroup))
        return moved;
    for (const std::string& address : addresses) {
        // The source group is looked up again for each address because each recorded move changes
        // its contact vector. A source group that has disappeared ends the loop.
        const auto contacts = config_.GroupLinkMan.find(fromGroup);
        if (contacts == config_.GroupLinkMan.end())
            break;
        const bool present =
            std::any_of(contacts->second.begin(), contacts->second.end(),
                        [&address](const store::Contact& c) { return c.Accountname == address; });
        // Addresses not in the source group are skipped without a step, so `moved` counts only
        // real moves: three addresses with one absent return 2.
        if (!present)
            continue;
        Record({StepKind::MoveContact, fromGroup, toGroup, {{}, address}, {}});
        ++moved;
    }
    return moved;
}

ImportCounts BookSession::AddContacts(const std::string& group,
                                      const std::vector<store::Contact>& contacts) {
    ImportCounts counts;
    for (const store::Contact& contact : contacts) {
        // The group check is repeated for each contact. The address check runs on config_ after
        // the earlier contacts of this call were applied. Each refusal counts as skipped.
        if (!config_.GroupExists(group) || config_.AccountExists(contact.Accountname)) {
            ++counts.skipped;
            continue;
        }
        Record({StepKind::AddContact, group, {}, contact, {}});
        ++counts.added;
    }
    return counts;
}

ImportCounts BookSession::AddList(const std::string& listName,
                                  const std::vector<store::Contact>& members) {
    // Without a list name nothing is added, so five members give {0, 5}.
    if (listName.empty())
        return {0, members.size()};
    // The group is created through a step, so Save creates it in the file too before adding the
    // contacts.
    if (!config_.GroupExists(listName))
        Record({StepKind::AddGroup, listName, {}, {}, {}});
    return AddContacts(listName, members);
}

int BookSession::Save() {
    // Steps are replayed on the file as loaded now rather than writing config_, so what others
    // saved since Open is kept.
    store::ConfigStore current;
    current.LoadConfig();
    for (const Step& step : steps_)
        Apply(step, current);
    // On a failed write, config_ and steps_ stay as they were, so the changes remain pending and
    // Modified stays true.
    if (current.SaveConfig() != store::kStoreOk)
        return store::kStoreFailed;
    // After success the replayed store becomes config_, which also picks up the other changes it
    // loaded.
    config_ = std::move(current);
    steps_.clear();
    return store::kStoreOk;
}

bool AddPickedEntry(std::vector<std::string>& list, const std::string& entry) {
    const std::string folded = AsciiLower(entry);
    const bool present = std::any_of(list.begin(), list.end(), [&folded](const std::string& e) {
        return AsciiLower(e) == folded;
    });
    if (present)
        return false;
    list.push_back(entry);
    return true;
}

PickResult PickEntries(const std::vector<std::string>& selectedAddresses,
                       const std::optional<std::string>& selectedGroup) {
    PickResult result;
    // Selected addresses win over a selected group, and the group token is used only when no
    // address is selected.
    if (!selectedAddresses.empty()) {
        result.entries = selectedAddresses;
    } else if (selectedGroup) {
        result.entries.push_back(store::GroupToken(*selectedGroup));
    } else {
        result.refusal = kPickNothingText;
    }
    return result;
}

}  // namespace addressbook
