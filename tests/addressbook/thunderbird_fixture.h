// Thunderbird address-book files made by the tests with Thunderbird's own tables.
#pragma once
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace abtest {

// Thunderbird's address-book tables.
constexpr const char* kSchema =
    "CREATE TABLE properties (card TEXT, name TEXT, value TEXT);"
    "CREATE INDEX properties_card ON properties(card);"
    "CREATE TABLE lists (uid TEXT PRIMARY KEY, name TEXT, nickName TEXT, description TEXT);"
    "CREATE TABLE list_cards (list TEXT, card TEXT, PRIMARY KEY(list, card));";

// Runs one or more semicolon-separated statements and fails the test with SQLite's error text when
// the result is not SQLITE_OK. ASSERT_EQ returns only from this helper, so the caller keeps
// running after a failure.
inline void Exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "");
}

// One row of the properties table: a card id, a property name and its value. A card exists only as
// the set of rows that share its card id.
struct Property {
    std::string card, name, value;
};

// Creates the parent folders, then writes the schema and every row inside one transaction that the
// final COMMIT ends. lists holds (uid, name) pairs and members holds (list, card) pairs. A member
// card need not have any properties.
inline void MakeBook(const std::filesystem::path& path, const std::vector<Property>& properties,
                     const std::vector<std::pair<std::string, std::string>>& lists = {},
                     const std::vector<std::pair<std::string, std::string>>& members = {}) {
    std::filesystem::create_directories(path.parent_path());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    Exec(db, std::string("BEGIN;") + kSchema);
    sqlite3_stmt* insert = nullptr;
    // The statement is prepared once and reset after each row, so it serves every property.
    // SQLITE_TRANSIENT makes SQLite copy each string before the loop moves on.
    sqlite3_prepare_v2(db, "INSERT INTO properties VALUES (?, ?, ?)", -1, &insert, nullptr);
    for (const Property& p : properties) {
        sqlite3_bind_text(insert, 1, p.card.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, p.name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, p.value.c_str(), -1, SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    for (const auto& [uid, name] : lists)
        Exec(db, "INSERT INTO lists VALUES ('" + uid + "', '" + name + "', '', '')");
    for (const auto& [list, card] : members)
        Exec(db, "INSERT INTO list_cards VALUES ('" + list + "', '" + card + "')");
    Exec(db, "COMMIT");
    sqlite3_close(db);
}

}  // namespace abtest
