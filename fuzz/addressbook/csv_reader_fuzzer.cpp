// libFuzzer target for the CSV import: decodes, parses and maps arbitrary bytes, checks the
// table's shape, and checks that any contacts written by the export read back unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "addressbook/csv_file.h"
#include "addressbook/csv_parser.h"
#include "addressbook/import_text.h"
#include "fuzz/addressbook/fuzz_contacts.h"

using fuzzsupport::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const auto read = addressbook::ReadCsvContacts(input);
    if (read.status != addressbook::CsvReadStatus::Ok)
        Check(read.contacts.empty());
    for (const store::Contact& contact : read.contacts)
        Check(!contact.LinkManname.empty() && !contact.Accountname.empty());

    const addressbook::CsvTable table = addressbook::ParseCsv(input);
    Check(table.RowCount() <= size);
    for (size_t r = 0; r < table.RowCount() && r < 64; ++r)
        (void)table.Field(r, table.ColumnCount());

    // Export then import: names and addresses come back field for field.
    const auto pieces = fuzzsupport::Pieces(input);
    std::vector<store::Contact> contacts;
    for (size_t i = 0; i + 1 < pieces.size(); i += 2) {
        if (!pieces[i].empty() && !pieces[i + 1].empty())
            contacts.push_back({pieces[i], pieces[i + 1]});
    }
    const auto back = addressbook::ReadCsvContacts(addressbook::CsvExportText(contacts));
    if (contacts.empty()) {
        Check(back.status == addressbook::CsvReadStatus::NoData);
    } else {
        Check(back.status == addressbook::CsvReadStatus::Ok);
        Check(back.contacts == contacts);
    }
    return 0;
}
