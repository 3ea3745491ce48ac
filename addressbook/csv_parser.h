// The address-book CSV grammar: one header row that fixes the column count, then data rows.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace addressbook {

// Rows of a parsed CSV text. Every row has the header's column count: missing fields read as
// empty, surplus fields are cut. Rows keep only the fields the text had, so a wide header over
// many short lines costs no memory.
class CsvTable {
  public:
    size_t ColumnCount() const { return columnCount_; }
    size_t RowCount() const { return rows_.size(); }
    // Field `column` of row `row` (row 0 is the header); empty outside the row's fields.
    const std::string& Field(size_t row, size_t column) const;

    void AddRow(std::vector<std::string> fields);

  private:
    size_t columnCount_ = 0;
    std::vector<std::vector<std::string>> rows_;
};

// Parses UTF-8 text. Outside quoting a comma ends a field, a line feed ends a field and its row,
// and a carriage return is dropped. A double quote is an ordinary character inside a field's
// text (after a byte other than a comma or line feed, and before a byte other than a comma,
// carriage return or line feed); elsewhere it opens quoting, or, inside quoting, closes it before
// a comma, carriage return or line feed, so a quoted last field closes in files with bare line
// feeds as in files with CR LF. Inside quoting two double quotes stand for one (RFC 4180), so
// values quoted by spreadsheet programs and by this program's export read back unchanged. A last
// line without a line feed is a row too.
CsvTable ParseCsv(std::string_view text);

}  // namespace addressbook
