/*
 * Turns the key library's cell table into a list of identities with private keys. DecodeKeyTable
 * validates the whole table and picks out the usable flag, the identity and the key column.
 * PrivateKeyList::Fill then keeps the usable rows, with shortened text and a location the user
 * recognises.
 */
#include "crypto/keylib/private_key_list.h"

#include "crypto/keylib/key_library.h"
#include "crypto/keylib/token_identities.h"
#include "platform/text_codec.h"

namespace keylib {
namespace {

constexpr long kColumns = 11;
constexpr std::size_t kMaxTextBytes = 259;

// Columns 0 and 4 to 9 hold numbers and the rest hold text; DecodeKeyTable rejects a cell of any
// other type.
CellType ColumnType(long column) {
    switch (column) {
        case 0:
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:
            return CellType::Int32;
        default:
            return CellType::Text;
    }
}

}  // namespace

std::string KeyLocationText(const std::string& keyColumn) {
    // rfind at position 0 is a prefix test: only text starting with pkcs11: is treated as a token
    // URI, and a key file path is returned unchanged.
    if (keyColumn.rfind("pkcs11:", 0) != 0)
        return keyColumn;
    return "令牌“" + tokens::TokenLabelOfUri(keyColumn) + "”";
}

bool DecodeKeyTable(const Cell& table, std::vector<KeyTableRow>& rows) {
    rows.clear();
    if (table.type != CellType::CellArray || !table.array || table.array->dimensions() != 2)
        return false;
    const CellArray& array = *table.array;
    // Dimension 0 counts the columns and dimension 1 the rows; both are walked from their own
    // lower bounds.
    const CellArray::Bound columns = array.bound(0);
    const CellArray::Bound rowBound = array.bound(1);
    if (columns.elements != kColumns)
        return false;
    std::vector<KeyTableRow> decoded;
    for (long row = rowBound.lowerBound; row < rowBound.lowerBound + rowBound.elements; ++row) {
        KeyTableRow current;
        for (long column = 0; column < kColumns; ++column) {
            const Cell* cell = array.At({columns.lowerBound + column, row});
            if (cell == nullptr || cell->type != ColumnType(column))
                return false;
            if (cell->type == CellType::Text && !platform::IsValidUtf8(cell->text))
                return false;
            if (column == 0)
                current.usable = cell->number;
            else if (column == 1)
                current.identity = cell->text;
            else if (column == 3)
                current.key = cell->text;
        }
        decoded.push_back(std::move(current));
    }
    // rows is replaced only once every row has decoded, so any failure leaves it empty from the
    // clear above.
    rows = std::move(decoded);
    return true;
}

int PrivateKeyList::Fill(const KeyTableSource& source) {
    Clear();
    Cell table;
    if (source)
        source(256, 0, &table);
    else
        GetAllSpecPrivates(256, 0, &table);
    std::vector<KeyTableRow> rows;
    if (!DecodeKeyTable(table, rows))
        return 0;
    for (const auto& row : rows) {
        if (row.usable == 0)
            continue;
        std::string text = platform::TruncateUtf8(row.identity, kMaxTextBytes);
        entries_.push_back({text, text, 0, KeyLocationText(row.key)});
    }
    // The count includes rows skipped because their usable column is 0.
    return static_cast<int>(rows.size());
}

}  // namespace keylib
