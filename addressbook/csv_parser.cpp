/*
 * Splits CSV text into rows in a single pass over the bytes, tracking only whether it is inside
 * quoting. RowBuilder collects the current field and row and hands each finished row to CsvTable.
 * The table's first row fixes the column count, and Field reads any missing position as one shared
 * empty string.
 */
#include "addressbook/csv_parser.h"

namespace addressbook {
namespace {

// These are the bytes that may follow a double quote for it to close quoting, or that stop it from
// counting as a literal character inside text.
bool EndsFieldOrRow(char c) {
    return c == ',' || c == '\r' || c == '\n';
}

// Collects fields and rows while the text is walked.
class RowBuilder {
  public:
    explicit RowBuilder(CsvTable& table) : table_(table) {}

    void Append(char c) {
        field_ += c;
        // Marks the field as started. Finish then emits a last row even when that row is a single
        // field.
        pending_ = true;
    }
    // A quoted field can be empty. A final line holding only `""` therefore still counts as a row,
    // although no character was appended.
    void OpenQuote() { pending_ = true; }
    void EndField() {
        // The field is cleared after the move because a moved-from string's content is
        // unspecified.
        row_.push_back(std::move(field_));
        field_.clear();
        pending_ = false;
    }
    void EndRow() {
        EndField();
        table_.AddRow(std::move(row_));
        row_.clear();
    }
    // A last line without a line feed still counts when it holds anything.
    void Finish() {
        if (pending_ || !row_.empty())
            EndRow();
    }

  private:
    CsvTable& table_;
    std::string field_;
    std::vector<std::string> row_;
    bool pending_ = false;
};

}  // namespace

const std::string& CsvTable::Field(size_t row, size_t column) const {
    // A function-local static gives out-of-range reads a reference that stays valid after the call
    // returns.
    static const std::string kEmpty;
    if (row >= rows_.size() || column >= rows_[row].size())
        return kEmpty;
    return rows_[row][column];
}

void CsvTable::AddRow(std::vector<std::string> fields) {
    // The first row (the header) fixes the width. A header of 3 fields and a later row "a,b,c,d"
    // keeps a, b and c. A shorter row is stored short, and Field fills in the gaps.
    if (rows_.empty()) {
        columnCount_ = fields.size();
    } else if (fields.size() > columnCount_) {
        fields.resize(columnCount_);
    }
    rows_.push_back(std::move(fields));
}

CsvTable ParseCsv(std::string_view text) {
    CsvTable table;
    RowBuilder builder(table);
    const size_t n = text.size();
    bool quoting = false;
    for (size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c == '"') {
            const bool hasNext = i + 1 < n;
            // Inside quoting, `""` yields one quote, and the second quote is skipped so it cannot
            // close the field.
            if (quoting && hasNext && text[i + 1] == '"') {
                builder.Append('"');
                ++i;
                continue;
            }
            // Example: in `ab"c`, the quote sits after b and before c, so it is kept as a literal
            // character. In `a,"b"` the first quote follows a comma and opens quoting, and the
            // last quote closes nothing because it ends the text.
            const bool insideText = i != 0 && text[i - 1] != ',' && text[i - 1] != '\n' &&
                                    hasNext && !EndsFieldOrRow(text[i + 1]);
            if (insideText) {
                builder.Append('"');
            } else if (!quoting) {
                quoting = true;
                builder.OpenQuote();
            } else if (!hasNext) {
                // A quote as the very last byte ends the walk while still quoting. Finish then
                // emits the pending row.
                break;
            } else if (EndsFieldOrRow(text[i + 1])) {
                quoting = false;
            }
            continue;
        }
        if (quoting) {
            // Inside quoting, commas, carriage returns and line feeds are kept as field text.
            builder.Append(c);
        } else if (c == ',') {
            builder.EndField();
        } else if (c == '\n') {
            builder.EndRow();
        } else if (c != '\r') {
            builder.Append(c);
        }
    }
    builder.Finish();
    return table;
}

}  // namespace addressbook
