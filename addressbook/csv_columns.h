// Which columns of a CSV header hold names and addresses.
#pragma once
#include <optional>
#include <vector>

#include "addressbook/csv_parser.h"

namespace addressbook {

enum class HeaderKind {
    Own,      // "姓", "名", "电子邮件地址": what this program writes
    Foreign,  // headers of Thunderbird, Outlook and Google Contacts exports
};

struct CsvColumns {
    HeaderKind kind = HeaderKind::Own;
    std::optional<size_t> displayName;  // foreign headers only
    std::optional<size_t> surname;
    std::optional<size_t> givenName;
    std::vector<size_t> addresses;  // in the order the person's addresses are taken
};

// Finds the columns in the header row. The own headers are compared exactly and, when one occurs
// twice, the later column counts; only when none of them is present are the foreign headers
// looked for (letter case, spaces and punctuation ignored). nullopt when there is no address
// column, or, under the own headers, neither a surname nor a given-name column (foreign rows
// without a name are named by their address).
std::optional<CsvColumns> FindCsvColumns(const CsvTable& table);

}  // namespace addressbook
