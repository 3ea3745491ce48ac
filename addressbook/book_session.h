// The address-book window's data and operations, without the window: what a dialog calls when
// the user creates, renames or deletes groups and contacts, imports, picks and saves.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "store/config_store.h"

namespace addressbook {

// The entry-dialog field a refusal puts the focus back on.
enum class EntryField { None, First, Second };

// What an entry dialog does after OK: close (accepted), or show `message` and keep the dialog
// open with the focus on `focus`.
struct EntryOutcome {
    bool accepted = false;
    std::string message;
    EntryField focus = EntryField::None;

    static EntryOutcome Accepted() { return {true, {}, EntryField::None}; }
    static EntryOutcome Refused(std::string text, EntryField field) {
        return {false, std::move(text), field};
    }
};

// Counts of an import into a group.
struct ImportCounts {
    size_t added = 0;
    size_t skipped = 0;  // address already in the address book, or the group is missing
};

// One opening of the address-book window: a copy of the configuration, changed in memory and
// written back by Save. Every change is also kept as a step, and Save applies those steps to the
// configuration file as it is at that moment, so what other parts of the program saved
// meanwhile (recent recipients, settings, FTP accounts, other address-book changes) stays.
class BookSession {
  public:
    // Loads the configuration file; the result of LoadConfig (a missing file gives defaults).
    int Open();

    const store::ConfigStore& Config() const { return config_; }
    bool Modified() const { return !steps_.empty(); }
    std::vector<std::string> GroupNames() const;
    // The contacts of a group in list order; empty for a missing group.
    std::vector<store::Contact> GroupContacts(const std::string& group) const;

    // Entry-dialog OK in mode 0 ("新建组") and mode 1 ("编辑组").
    EntryOutcome NewGroup(const std::string& name);
    EntryOutcome RenameGroup(const std::string& oldName, const std::string& newName);
    void DeleteGroup(const std::string& name);

    // Entry-dialog OK in mode 2 ("新建联系人") and mode 3 ("编辑联系人").
    EntryOutcome NewContact(const std::string& group, const std::string& name,
                            const std::string& address);
    EntryOutcome EditContact(const std::string& group, const store::Contact& oldContact,
                             const std::string& name, const std::string& address);
    void DeleteContacts(const std::string& group, const std::vector<std::string>& addresses);
    // Moves the contacts with these addresses from one group to the end of another, keeping
    // their names; nothing moves when either group is missing or they are the same. Returns how
    // many moved.
    size_t MoveContacts(const std::string& fromGroup, const std::vector<std::string>& addresses,
                        const std::string& toGroup);

    // Adds imported contacts to a group; addresses already in the address book are skipped.
    ImportCounts AddContacts(const std::string& group, const std::vector<store::Contact>& contacts);
    // Adds a mailing list of another program as a group of that name (created when missing).
    ImportCounts AddList(const std::string& listName, const std::vector<store::Contact>& members);

    // Writes the address-book changes onto the configuration file as it is now. 0, or -1 when
    // the file could not be written (the changes stay pending).
    int Save();

  private:
    enum class StepKind {
        AddGroup,
        RenameGroup,
        DeleteGroup,
        AddContact,
        EditContact,
        DeleteContact,
        MoveContact
    };
    struct Step {
        StepKind kind;
        std::string group;
        std::string newGroup;
        store::Contact contact;
        store::Contact newContact;
    };
    void Apply(const Step& step, store::ConfigStore& target) const;
    void Record(Step step);

    store::ConfigStore config_;
    std::vector<Step> steps_;
};

// Adds a picked address or group token to the recipient list unless an entry equal to it
// (letter case ignored) is there; true when it was added.
bool AddPickedEntry(std::vector<std::string>& list, const std::string& entry);

// Picker mode "选择": the selected rows' addresses, else the selected group's token. An empty
// result with `refusal` set means the root alone was selected ("请选择组或联系人！").
struct PickResult {
    std::vector<std::string> entries;
    std::optional<std::string> refusal;
};
PickResult PickEntries(const std::vector<std::string>& selectedAddresses,
                       const std::optional<std::string>& selectedGroup);

}  // namespace addressbook
