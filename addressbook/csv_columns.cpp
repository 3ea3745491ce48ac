/*
 * Decides from a CSV header row which columns hold names and addresses. FindCsvColumns first looks
 * for this program's own exact headers. Any one of them sends the table to FindOwnColumns, with no
 * fallback to the foreign search even when that fails. Otherwise FindForeignColumns normalises
 * each header with HeaderKey and ranks the address columns with AddressRank.
 */
#include "addressbook/csv_columns.h"

#include <algorithm>
#include <string>

#include "addressbook/book_texts.h"

namespace addressbook {
namespace {

// Lower-case ASCII letters and digits only: "E-mail 1 - Value" becomes "email1value".
std::string HeaderKey(const std::string& header) {
    std::string key;
    for (char c : header) {
        if (c >= 'A' && c <= 'Z') {
            key += static_cast<char>(c - 'A' + 'a');
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            key += c;
        } else if (static_cast<unsigned char>(c) >= 0x80) {
            key += c;
        }
    }
    return key;
}

// Rank of an address column among a person's addresses; nullopt for other columns. Matches
// "Primary Email", "Secondary Email", "E-mail Address", "E-mail 2 Address", "E-mail 1 - Value",
// "Email", "Email Address" and the like.
std::optional<int> AddressRank(const std::string& key) {
    std::string rest = key;
    int rank = 1;
    // "secondary" is tested before "second", which is its prefix, so it loses nine letters rather
    // than six.
    if (rest.starts_with("primary")) {
        rest.erase(0, 7);
    } else if (rest.starts_with("secondary")) {
        rest.erase(0, 9);
        rank = 2;
    } else if (rest.starts_with("second")) {
        rest.erase(0, 6);
        rank = 2;
    }
    if (!rest.starts_with("email"))
        return std::nullopt;
    rest.erase(0, 5);
    // A single digit sets the rank, so "email2address" gives 2. A digit followed by another digit,
    // as in "email12", stays in rest and the column is refused.
    if (!rest.empty() && rest[0] >= '1' && rest[0] <= '9' &&
        (rest.size() == 1 || rest[1] < '0' || rest[1] > '9')) {
        rank = rest[0] - '0';
        rest.erase(0, 1);
    }
    // After the optional digit, only nothing, "address" or "value" may remain, so "emailtype" is
    // not an address column.
    if (rest.empty() || rest == "address" || rest == "value")
        return rank;
    return std::nullopt;
}

std::optional<CsvColumns> FindOwnColumns(const CsvTable& table) {
    CsvColumns columns;
    columns.kind = HeaderKind::Own;
    std::optional<size_t> address;
    for (size_t c = 0; c < table.ColumnCount(); ++c) {
        const std::string& header = table.Field(0, c);
        if (header == kSurnameHeader)
            columns.surname = c;
        else if (header == kGivenNameHeader)
            columns.givenName = c;
        else if (header == kAddressHeader)
            address = c;
    }
    // An own header row needs the address column and at least one name column.
    if (!address || (!columns.surname && !columns.givenName))
        return std::nullopt;
    columns.addresses.push_back(*address);
    return columns;
}

std::optional<CsvColumns> FindForeignColumns(const CsvTable& table) {
    CsvColumns columns;
    columns.kind = HeaderKind::Foreign;
    std::vector<std::pair<int, size_t>> ranked;
    for (size_t c = 0; c < table.ColumnCount(); ++c) {
        const std::string key = HeaderKey(table.Field(0, c));
        if (key == "displayname" || key == "name" || key == "fullname") {
            // The first matching column wins for each name field.
            if (!columns.displayName)
                columns.displayName = c;
        } else if (key == "firstname" || key == "givenname") {
            if (!columns.givenName)
                columns.givenName = c;
        } else if (key == "lastname" || key == "familyname" || key == "surname") {
            if (!columns.surname)
                columns.surname = c;
        } else if (auto rank = AddressRank(key)) {
            ranked.emplace_back(*rank, c);
        }
    }
    if (ranked.empty())
        return std::nullopt;
    // stable_sort keeps header order among equal ranks. "Email" at column 5, "E-mail 2 Address" at
    // 3 and "Primary Email" at 7 end up ordered 5, 7, 3.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [rank, column] : ranked)
        columns.addresses.push_back(column);
    return columns;
}

}  // namespace

std::optional<CsvColumns> FindCsvColumns(const CsvTable& table) {
    const bool hasOwnHeader = [&table] {
        for (size_t c = 0; c < table.ColumnCount(); ++c) {
            const std::string& header = table.Field(0, c);
            if (header == kSurnameHeader || header == kGivenNameHeader || header == kAddressHeader)
                return true;
        }
        return false;
    }();
    return hasOwnHeader ? FindOwnColumns(table) : FindForeignColumns(table);
}

}  // namespace addressbook
