// Reading contacts from CSV files and writing a group to one.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "store/config_store.h"

namespace addressbook {

enum class CsvReadStatus {
    Ok,
    BadFormat,  // 3 bytes or less, or no address or name column: "文件格式不对！"
    NoData,     // fewer than two rows: "文件数据为空！"
};

struct CsvReadResult {
    CsvReadStatus status = CsvReadStatus::BadFormat;
    std::vector<store::Contact> contacts;  // in file order; only rows with a name and an address
};

// Decodes (byte-order mark, UTF-8, GBK), parses and maps the columns. Under the own headers a
// name is surname followed directly by given name (whichever exists), the address is taken as it
// stands, and a row needs both. Under foreign headers the display name is used, else given name
// and surname; each usable address of the row gives a contact (Google's "a ::: b" lists too), and
// a row without a name is named by its address.
CsvReadResult ReadCsvContacts(std::string_view bytes);

// The export: UTF-8 with a byte-order mark, the line "姓,电子邮件地址", then name and address of
// each contact; every line ends with a line feed. A field holding a comma, a double quote or a
// line break is quoted with its double quotes doubled (RFC 4180).
std::string CsvExportText(const std::vector<store::Contact>& contacts);

// A field as the export writes it.
std::string CsvField(std::string_view value);

}  // namespace addressbook
