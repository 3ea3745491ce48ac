// What the Thunderbird picker offers (one row per contact address and per mailing list) and what
// the rows the user checked become: contacts of a group in the address-book window, or entries of
// the recipient list.
#pragma once
#include <string>
#include <vector>

#include "addressbook/book_session.h"
#include "addressbook/thunderbird_book.h"

namespace addressbook {

struct ThunderbirdChoice {
    enum class Kind { Contact, List };
    Kind kind = Kind::Contact;
    std::string name;                     // the contact's or the mailing list's name
    std::string address;                  // the contact's address; empty for a list
    std::vector<store::Contact> members;  // a list's members in list order
    std::string book;                     // the label of the address book it comes from
};

// The rows in book order: each book's contacts, then its mailing lists that have members.
std::vector<ThunderbirdChoice> ThunderbirdChoices(const std::vector<ThunderbirdBook>& books);

// The address-book window's import: checked contacts go to `group` (an address already in the
// address book is skipped), each checked mailing list becomes a group of its name with its
// members.
ImportCounts ImportThunderbirdChoices(BookSession& session, const std::string& group,
                                      const std::vector<ThunderbirdChoice>& checked);

// The recipient list's entries: the addresses of the checked contacts and of the checked lists'
// members, in order, each address once (letter case ignored).
std::vector<std::string> ThunderbirdRecipientEntries(const std::vector<ThunderbirdChoice>& checked);

}  // namespace addressbook
