/*
 * Reads contacts out of CSV bytes and writes contacts as CSV. ReadCsvContacts decodes the bytes
 * and parses them into a table whose first row is the header. It then finds the columns and feeds
 * each later row to AddOwnRow or AddForeignRow according to the header kind. Export writes the
 * name under the surname header and the address after it, which an own-header import reads back as
 * the surname alone.
 */
#include "addressbook/csv_file.h"

#include "addressbook/book_texts.h"
#include "addressbook/contact_text.h"
#include "addressbook/csv_columns.h"
#include "addressbook/csv_parser.h"
#include "addressbook/import_text.h"

namespace addressbook {
namespace {

constexpr size_t kShortestFile = 4;
constexpr std::string_view kGoogleListSeparator = ":::";

std::vector<std::string> SplitAddressList(const std::string& field) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        // When no separator is left, next is npos and substr takes the rest of the field.
        // "a@x:::b@y" gives "a@x" and "b@y", and a field without ":::" gives itself.
        const size_t next = field.find(kGoogleListSeparator, start);
        parts.push_back(field.substr(start, next - start));
        if (next == std::string::npos)
            return parts;
        start = next + kGoogleListSeparator.size();
    }
}

void AddOwnRow(const CsvTable& table, const CsvColumns& columns, size_t row,
               std::vector<store::Contact>& out) {
    // Surname and given name are joined without a space and without trimming. Rows missing a name
    // or an address are dropped, and the address does not pass through CleanAddress.
    std::string name;
    if (columns.surname)
        name += table.Field(row, *columns.surname);
    if (columns.givenName)
        name += table.Field(row, *columns.givenName);
    const std::string& address = table.Field(row, columns.addresses.front());
    if (!name.empty() && !address.empty())
        out.push_back({name, address});
}

void AddForeignRow(const CsvTable& table, const CsvColumns& columns, size_t row,
                   std::vector<store::Contact>& out) {
    std::string name;
    // A display name is preferred, and JoinPersonName is used only when it is missing or blank.
    if (columns.displayName)
        name = Trimmed(table.Field(row, *columns.displayName));
    if (name.empty()) {
        name = JoinPersonName(columns.givenName ? table.Field(row, *columns.givenName) : "",
                              columns.surname ? table.Field(row, *columns.surname) : "");
    }
    std::vector<std::string> addresses;
    for (size_t column : columns.addresses) {
        for (std::string& part : SplitAddressList(table.Field(row, column)))
            addresses.push_back(std::move(part));
    }
    // ContactsOf cleans, deduplicates and names the split addresses from all columns, so one row
    // can give several contacts.
    for (store::Contact& contact : ContactsOf(name, addresses))
        out.push_back(std::move(contact));
}

}  // namespace

CsvReadResult ReadCsvContacts(std::string_view bytes) {
    CsvReadResult result;
    // Short files return without a status being set, the same as a header with no usable columns
    // below.
    if (bytes.size() < kShortestFile)
        return result;
    const CsvTable table = ParseCsv(DecodeImportText(bytes).utf8);
    // The header alone is not data, so fewer than two rows give NoData.
    if (table.RowCount() < 2) {
        result.status = CsvReadStatus::NoData;
        return result;
    }
    const auto columns = FindCsvColumns(table);
    if (!columns)
        return result;
    for (size_t row = 1; row < table.RowCount(); ++row) {
        if (columns->kind == HeaderKind::Own)
            AddOwnRow(table, *columns, row, result.contacts);
        else
            AddForeignRow(table, *columns, row, result.contacts);
    }
    result.status = CsvReadStatus::Ok;
    return result;
}

std::string CsvField(std::string_view value) {
    // Only fields holding a comma, a quote or a line break are quoted, and inner quotes are
    // doubled, so a"b,c becomes "a""b,c".
    if (value.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(value);
    std::string quoted = "\"";
    for (char c : value) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string CsvExportText(const std::vector<store::Contact>& contacts) {
    std::string text = "\xEF\xBB\xBF";
    text += std::string(kSurnameHeader) + "," + kAddressHeader + "\n";
    for (const store::Contact& contact : contacts)
        text += CsvField(contact.LinkManname) + "," + CsvField(contact.Accountname) + "\n";
    return text;
}

}  // namespace addressbook
