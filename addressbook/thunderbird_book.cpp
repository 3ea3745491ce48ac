/*
 * Reads Thunderbird's SQLite address books without writing them. ReadThunderbirdBook tries
 * ReadOnce with a read-only URI, and once more as immutable when opening fails or the file stays
 * locked. ReadInto gathers every property row per card uid in storage order, turns each card into
 * a person through PersonOf, and then reads the mailing lists and their memberships. ForEachRow
 * maps SQLite outcomes onto QueryResult. BookContacts and ListContacts flatten people into
 * store::Contact values through ContactsOf.
 */
#include "addressbook/thunderbird_book.h"

#include <sqlite3.h>

#include <map>
#include <memory>
#include <optional>

#include "addressbook/contact_text.h"
#include "addressbook/thunderbird_profiles.h"
#include "addressbook/vcard_reader.h"
#include "platform/percent_escape.h"

namespace addressbook {
namespace {

// This is the time SQLite keeps retrying a locked database before a query reports Busy.
constexpr int kBusyWaitMilliseconds = 500;

// These deleters let unique_ptr close the handle and finalize the statement on every return path.
struct DatabaseCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

enum class QueryResult { Ok, NoTable, Busy, Failed };

// "file:" URI of a path: everything but unreserved characters and "/" percent-encoded.
std::string FileUri(const std::string& path, bool immutable) {
    // Example: "/home/a b/abook.sqlite" becomes "file:/home/a%20b/abook.sqlite?mode=ro". Escaping
    // keeps a "?" or "#" in the path from being read as part of the URI query.
    return "file:" + platform::PercentEncoded(path, platform::KeepSlash::Yes) +
           (immutable ? "?mode=ro&immutable=1" : "?mode=ro");
}

std::string ColumnText(sqlite3_stmt* statement, int column) {
    const unsigned char* text = sqlite3_column_text(statement, column);
    // A NULL column reads as an empty string. The length comes from sqlite3_column_bytes, which is
    // called after sqlite3_column_text, so embedded NUL bytes are kept.
    if (!text)
        return {};
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<size_t>(sqlite3_column_bytes(statement, column)));
}

// Runs a query and hands every row to `onRow`.
template <typename OnRow>
QueryResult ForEachRow(sqlite3* db, const char* sql, OnRow onRow) {
    sqlite3_stmt* raw = nullptr;
    const int prepared = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    // The statement is owned before the result is checked, so every return finalizes whatever was
    // prepared.
    Statement statement(raw);
    if (prepared != SQLITE_OK) {
        // Masking with 0xFF reduces extended result codes to their primary code, so
        // SQLITE_BUSY_SNAPSHOT, for example, counts as Busy.
        const int code = prepared & 0xFF;
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
            return QueryResult::Busy;
        const std::string message = sqlite3_errmsg(db);
        // A missing table has no result code of its own, so it is recognised by the text of the
        // error message.
        return message.find("no such table") != std::string::npos ? QueryResult::NoTable
                                                                  : QueryResult::Failed;
    }
    while (true) {
        const int step = sqlite3_step(statement.get());
        if (step == SQLITE_ROW) {
            onRow(statement.get());
            continue;
        }
        if (step == SQLITE_DONE)
            return QueryResult::Ok;
        const int code = step & 0xFF;
        return code == SQLITE_BUSY || code == SQLITE_LOCKED ? QueryResult::Busy
                                                            : QueryResult::Failed;
    }
}

struct CardFields {
    std::map<std::string, std::string> values;  // property name -> value
};

// The name comes from DisplayName, else from the joined first and last names, else from the first
// vCard that has a name. Addresses are collected in this order: PrimaryEmail, SecondEmail, then
// the EMAILs of each vCard.
ThunderbirdPerson PersonOf(const std::string& uid, const CardFields& fields) {
    auto field = [&fields](const char* name) {
        const auto it = fields.values.find(name);
        return it == fields.values.end() ? std::string() : it->second;
    };
    ThunderbirdPerson person;
    person.card = uid;
    person.name = Trimmed(field("DisplayName"));
    if (person.name.empty())
        person.name = JoinPersonName(field("FirstName"), field("LastName"));
    for (const char* name : {"PrimaryEmail", "SecondEmail"}) {
        if (std::string address = Trimmed(field(name)); !address.empty())
            person.addresses.push_back(address);
    }
    // Thunderbird 102 and later keep the whole card, with any further addresses, as a vCard.
    if (const std::string vcard = field("_vCard"); !vcard.empty()) {
        // The name is filled only while it is still empty, so the first card with a name wins.
        for (const VCardPerson& card : ReadVCards(vcard)) {
            if (person.name.empty())
                person.name = card.name;
            person.addresses.insert(person.addresses.end(), card.addresses.begin(),
                                    card.addresses.end());
        }
    }
    return person;
}

QueryResult ReadInto(sqlite3* db, ThunderbirdBook& book) {
    std::vector<std::string> order;
    std::map<std::string, CardFields> cards;
    // Ordering by rowid keeps the order in which cards were stored. A uid enters `order` the first
    // time it is seen, and a repeated property of the same card overwrites the earlier value.
    QueryResult result = ForEachRow(db, "SELECT card, name, value FROM properties ORDER BY rowid",
                                    [&](sqlite3_stmt* row) {
                                        const std::string uid = ColumnText(row, 0);
                                        auto [it, inserted] = cards.try_emplace(uid);
                                        if (inserted)
                                            order.push_back(uid);
                                        it->second.values[ColumnText(row, 1)] = ColumnText(row, 2);
                                    });
    if (result != QueryResult::Ok)
        return result;
    for (const std::string& uid : order)
        book.people.push_back(PersonOf(uid, cards[uid]));

    std::map<std::string, size_t> listByUid;
    result =
        ForEachRow(db, "SELECT uid, name FROM lists ORDER BY name, rowid", [&](sqlite3_stmt* row) {
            listByUid[ColumnText(row, 0)] = book.lists.size();
            book.lists.push_back({ColumnText(row, 1), {}});
        });
    // With no lists table the book is still read, holding people only, and list_cards is not
    // queried.
    if (result == QueryResult::NoTable)
        return QueryResult::Ok;  // an old or collected-addresses book without lists
    if (result != QueryResult::Ok)
        return result;
    result =
        ForEachRow(db, "SELECT list, card FROM list_cards ORDER BY rowid", [&](sqlite3_stmt* row) {
            // A membership whose list is unknown is dropped. Card uids are stored unresolved, and
            // ListContacts matches them against people later.
            const auto list = listByUid.find(ColumnText(row, 0));
            if (list != listByUid.end())
                book.lists[list->second].cards.push_back(ColumnText(row, 1));
        });
    return result == QueryResult::NoTable ? QueryResult::Ok : result;
}

// nullopt means the file could not be opened at all, which is kept apart from the query outcomes.
std::optional<QueryResult> ReadOnce(const std::string& path, bool immutable,
                                    ThunderbirdBook& book) {
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(FileUri(path, immutable).c_str(), &raw,
                                       SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    // The handle is owned before the result is checked, since sqlite3_open_v2 can return a handle
    // even on failure, and that handle must still be closed.
    Database db(raw);
    if (opened != SQLITE_OK)
        return std::nullopt;
    sqlite3_busy_timeout(db.get(), kBusyWaitMilliseconds);
    // Clearing first means the immutable retry does not append to the people and lists left by a
    // partial first read.
    book.people.clear();
    book.lists.clear();
    return ReadInto(db.get(), book);
}

}  // namespace

ThunderbirdReadResult ReadThunderbirdBook(const std::string& path, const std::string& label) {
    ThunderbirdReadResult result;
    result.book.path = path;
    result.book.label = label;
    std::optional<QueryResult> read = ReadOnce(path, false, result.book);
    // The retry uses immutable=1, which makes SQLite take no locks, so a running writer cannot
    // block it.
    if (!read || *read == QueryResult::Busy)
        read = ReadOnce(path, true, result.book);
    // The default status CannotOpen is returned here, with path and label kept and any partial
    // contents dropped.
    if (!read || *read == QueryResult::Busy || *read == QueryResult::Failed) {
        result.book.people.clear();
        result.book.lists.clear();
        return result;
    }
    // NoTable can only come from the properties query at this point, because ReadInto turns a
    // missing lists or list_cards table into Ok.
    result.status = *read == QueryResult::NoTable ? ThunderbirdReadStatus::NotAnAddressBook
                                                  : ThunderbirdReadStatus::Ok;
    return result;
}

std::vector<ThunderbirdBook> ReadThunderbirdBooks(const std::string& home) {
    std::vector<ThunderbirdBook> books;
    for (const ThunderbirdBookFile& file : FindThunderbirdBooks(home)) {
        ThunderbirdReadResult read = ReadThunderbirdBook(file.path, file.label);
        // Books that cannot be opened and files that are not address books are left out without
        // notice.
        if (read.status == ThunderbirdReadStatus::Ok)
            books.push_back(std::move(read.book));
    }
    return books;
}

std::vector<store::Contact> BookContacts(const ThunderbirdBook& book) {
    std::vector<store::Contact> contacts;
    for (const ThunderbirdPerson& person : book.people) {
        for (store::Contact& contact : ContactsOf(person.name, person.addresses))
            contacts.push_back(std::move(contact));
    }
    return contacts;
}

std::vector<store::Contact> ListContacts(const ThunderbirdBook& book, const ThunderbirdList& list) {
    std::map<std::string, const ThunderbirdPerson*> byCard;
    // People come from distinct card uids. `emplace` would keep the first person if a uid ever
    // repeated.
    for (const ThunderbirdPerson& person : book.people)
        byCard.emplace(person.card, &person);
    std::vector<store::Contact> contacts;
    for (const std::string& uid : list.cards) {
        const auto person = byCard.find(uid);
        // A member whose card is not in the book is skipped. A card listed twice gives its
        // contacts twice.
        if (person == byCard.end())
            continue;
        for (store::Contact& contact : ContactsOf(person->second->name, person->second->addresses))
            contacts.push_back(std::move(contact));
    }
    return contacts;
}

}  // namespace addressbook
