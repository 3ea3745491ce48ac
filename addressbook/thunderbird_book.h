// Reads one Thunderbird address book (abook.sqlite and its kind) without ever writing it.
#pragma once
#include <string>
#include <vector>

#include "store/config_store.h"

namespace addressbook {

struct ThunderbirdPerson {
    std::string card;  // the card's uid
    std::string name;  // DisplayName, else first and last name, else the vCard's FN or N
    std::vector<std::string> addresses;  // PrimaryEmail, SecondEmail, then the vCard's EMAILs
};

struct ThunderbirdList {
    std::string name;
    std::vector<std::string> cards;  // member card uids in list order
};

struct ThunderbirdBook {
    std::string path;
    std::string label;
    std::vector<ThunderbirdPerson> people;  // in the order the cards were stored
    std::vector<ThunderbirdList> lists;     // mailing lists, by name
};

enum class ThunderbirdReadStatus {
    Ok,
    CannotOpen,        // missing, unreadable, not an SQLite database or locked beyond waiting
    NotAnAddressBook,  // no properties table
};

struct ThunderbirdReadResult {
    ThunderbirdReadStatus status = ThunderbirdReadStatus::CannotOpen;
    ThunderbirdBook book;
};

// Opens the file read-only through an SQLite URI (mode=ro) and reads cards and mailing lists.
// When a writer (Thunderbird running) holds a lock longer than a short wait, the file is read
// once more as immutable, which takes no lock at all; the file is never written either way.
ThunderbirdReadResult ReadThunderbirdBook(const std::string& path, const std::string& label = {});

// Every address book of every Thunderbird profile below `home` ($HOME when empty) that could be
// read, in the order of FindThunderbirdBooks: what the Thunderbird picker offers.
std::vector<ThunderbirdBook> ReadThunderbirdBooks(const std::string& home = {});

// One contact per usable address of each person (see ContactsOf).
std::vector<store::Contact> BookContacts(const ThunderbirdBook& book);
// The contacts of a mailing list's members, in list order.
std::vector<store::Contact> ListContacts(const ThunderbirdBook& book, const ThunderbirdList& list);

}  // namespace addressbook
