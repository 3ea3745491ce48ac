/*
 * Builds the Thunderbird picker rows from books that have already been read, and turns the rows
 * the user checked into BookSession imports or recipient entries. Member contacts of each list are
 * resolved when the rows are built, so the later steps need only the rows, not the books.
 */
#include "addressbook/thunderbird_choices.h"

namespace addressbook {

std::vector<ThunderbirdChoice> ThunderbirdChoices(const std::vector<ThunderbirdBook>& books) {
    std::vector<ThunderbirdChoice> choices;
    for (const ThunderbirdBook& book : books) {
        for (store::Contact& contact : BookContacts(book)) {
            // BookContacts returns a new vector, so each contact's name and address can be moved
            // into the row.
            choices.push_back({ThunderbirdChoice::Kind::Contact,
                               std::move(contact.LinkManname),
                               std::move(contact.Accountname),
                               {},
                               book.label});
        }
        for (const ThunderbirdList& list : book.lists) {
            std::vector<store::Contact> members = ListContacts(book, list);
            // A list without a name, or whose members match no card, is not offered.
            if (list.name.empty() || members.empty())
                continue;
            choices.push_back(
                {ThunderbirdChoice::Kind::List, list.name, {}, std::move(members), book.label});
        }
    }
    return choices;
}

ImportCounts ImportThunderbirdChoices(BookSession& session, const std::string& group,
                                      const std::vector<ThunderbirdChoice>& checked) {
    ImportCounts total;
    // Counts are summed over every AddList and AddContacts call.
    const auto add = [&total](const ImportCounts& counts) {
        total.added += counts.added;
        total.skipped += counts.skipped;
    };
    for (const ThunderbirdChoice& choice : checked) {
        if (choice.kind == ThunderbirdChoice::Kind::List)
            add(session.AddList(choice.name, choice.members));
        else
            add(session.AddContacts(group, {{choice.name, choice.address}}));
    }
    return total;
}

std::vector<std::string> ThunderbirdRecipientEntries(
    const std::vector<ThunderbirdChoice>& checked) {
    std::vector<std::string> entries;
    for (const ThunderbirdChoice& choice : checked) {
        if (choice.kind == ThunderbirdChoice::Kind::Contact) {
            // Contacts contribute their single address, and lists contribute their members'
            // addresses in list order. Every address passes through AddPickedEntry in the order
            // the rows were checked.
            AddPickedEntry(entries, choice.address);
            continue;
        }
        for (const store::Contact& member : choice.members)
            AddPickedEntry(entries, member.Accountname);
    }
    return entries;
}

}  // namespace addressbook
