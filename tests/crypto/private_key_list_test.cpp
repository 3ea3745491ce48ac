/*
 * Checks how PrivateKeyList::Fill turns a table of cells into entries. Fill calls a source
 * callback that hands back one cell. A two-dimensional array of 11 columns, with numbers in column
 * 0 and columns 4 to 9 and text in the others, gives one entry per row whose column 0 is nonzero.
 * Each malformed shape tried here leaves the list empty, and Fill returns 0. The helpers
 * GoodTable, WithColumns and WithCell build these arrays, and Returning wraps one as the source. A
 * last test fills with no source and reads an identity just created in a temporary key store.
 */
#include "crypto/keylib/private_key_list.h"

#include <gtest/gtest.h>

#include "crypto/keylib/key_library.h"
#include "crypto/keylib/key_store.h"
#include "tests/support/temp_dir.h"

namespace {

using keylib::Cell;
using keylib::CellArray;

// A well-formed table of `rows` rows whose column 0 holds `usable[row]`.
std::shared_ptr<CellArray> GoodTable(const std::vector<std::pair<int, std::string>>& rows,
                                     long columnLower = 0, long rowLower = 0) {
    // Each Bound pairs an element count with the first index, as the At calls below use it: the
    // first dimension holds the 11 columns starting at columnLower, the second the rows starting
    // at rowLower.
    auto array = std::make_shared<CellArray>(std::vector<CellArray::Bound>{
        {11, columnLower}, {static_cast<long>(rows.size()), rowLower}});
    for (size_t r = 0; r < rows.size(); ++r) {
        long row = rowLower + static_cast<long>(r);
        for (long c = 0; c < 11; ++c) {
            // Columns 0 and 4 to 9 get numbers and the rest get text, the types a well-formed row
            // needs; columns 0 and 1 are then overwritten with the row's flag and identity.
            bool number = c == 0 || (c >= 4 && c <= 9);
            *array->At({columnLower + c, row}) = number ? Cell::Int32(0) : Cell::Text("x");
        }
        *array->At({columnLower, row}) = Cell::Int32(rows[r].first);
        *array->At({columnLower + 1, row}) = Cell::Text(rows[r].second);
    }
    return array;
}

// Makes a source that checks Fill passes 256 as maxRows and 0 as reserved, stores the given cell
// in *out and returns 0.
keylib::KeyTableSource Returning(Cell table) {
    return [table](std::int32_t maxRows, std::int32_t reserved, Cell* out) {
        EXPECT_EQ(maxRows, 256);
        EXPECT_EQ(reserved, 0);
        *out = table;
        return 0;
    };
}

TEST(CryptoPrivateKeyList, KeepsUsableRowsInOrderAndCountsAllRows) {
    keylib::PrivateKeyList list;
    int rows = list.Fill(Returning(Cell::Array(
        GoodTable({{1, "a@example.org"}, {0, "skipped@example.org"}, {-3, "c@example.org"}}))));
    // Fill returns the number of rows read, 3, although the row with 0 in column 0 is dropped; -3
    // is nonzero, so its row is kept.
    EXPECT_EQ(rows, 3);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.entries()[0].identity, "a@example.org");
    // For a row built by GoodTable the display text is the same as the identity.
    EXPECT_EQ(list.entries()[0].displayText, "a@example.org");
    EXPECT_EQ(list.entries()[0].keyState, 0);
    EXPECT_EQ(list.entries()[1].identity, "c@example.org");
}

TEST(CryptoPrivateKeyList, HonoursLowerBoundsAndCutsLongIdentities) {
    std::string longName(300, 'n');
    longName += "@example.org";
    keylib::PrivateKeyList list;
    // Columns start at index 1 and rows at 5, so the only row's cells sit at indices 1 to 11 of
    // row 5, and Fill must still find them.
    EXPECT_EQ(list.Fill(Returning(Cell::Array(GoodTable({{1, longName}}, 1, 5)))), 1);
    ASSERT_EQ(list.size(), 1u);
    // An identity of 300 + 12 = 312 characters comes back cut to 259.
    EXPECT_EQ(list.entries()[0].identity.size(), 259u);
}

using TableMaker = std::function<Cell()>;
struct MalformedCase {
    const char* name;
    TableMaker make;
};

class CryptoMalformedKeyTable : public testing::TestWithParam<MalformedCase> {};

TEST_P(CryptoMalformedKeyTable, GivesAnEmptyList) {
    keylib::PrivateKeyList list;
    // A previous fill is cleared first.
    list.Fill(Returning(Cell::Array(GoodTable({{1, "old@example.org"}}))));
    ASSERT_EQ(list.size(), 1u);
    // Every case, including a good table with a single bad cell, gives 0 and no entries rather
    // than a partial list.
    EXPECT_EQ(list.Fill(Returning(GetParam().make())), 0);
    EXPECT_TRUE(list.empty());
}

Cell WithColumns(long columns) {
    // One row of correctly typed cells, so only the column count differs from 11.
    auto array = std::make_shared<CellArray>(std::vector<CellArray::Bound>{{columns, 0}, {1, 0}});
    for (long c = 0; c < columns; ++c)
        *array->At({c, 0}) = (c == 0 || (c >= 4 && c <= 9)) ? Cell::Int32(1) : Cell::Text("t");
    return Cell::Array(array);
}

Cell WithCell(long column, long row, Cell cell) {
    // Three good rows with one cell replaced; each case name gives the column changed, and the
    // call gives the row.
    auto array = GoodTable({{1, "a@example.org"}, {1, "b@example.org"}, {1, "c@example.org"}});
    *array->At({column, row}) = std::move(cell);
    return Cell::Array(array);
}

INSTANTIATE_TEST_SUITE_P(
    Crypto, CryptoMalformedKeyTable,
    testing::Values(
        MalformedCase{"Empty", [] { return Cell{}; }},
        MalformedCase{"PlainInteger", [] { return Cell::Int32(11); }},
        MalformedCase{"TenColumns", [] { return WithColumns(10); }},
        MalformedCase{"TwelveColumns", [] { return WithColumns(12); }},
        MalformedCase{"OneDimension",
                      [] {
                          return Cell::Array(
                              std::make_shared<CellArray>(std::vector<CellArray::Bound>{{11, 0}}));
                      }},
        MalformedCase{"ThreeDimensions",
                      [] {
                          return Cell::Array(std::make_shared<CellArray>(
                              std::vector<CellArray::Bound>{{11, 0}, {1, 0}, {1, 0}}));
                      }},
        MalformedCase{"TextInColumnZero", [] { return WithCell(0, 1, Cell::Text("1")); }},
        MalformedCase{"NumberAsIdentity", [] { return WithCell(1, 2, Cell::Int32(1)); }},
        MalformedCase{"EmptyCellInColumnTen", [] { return WithCell(10, 0, Cell{}); }},
        MalformedCase{"TextInColumnNine", [] { return WithCell(9, 2, Cell::Text("9")); }},
        MalformedCase{"InvalidUtf8Identity",
                      [] { return WithCell(1, 0, Cell::Text(std::string("\xff\xfe", 2))); }},
        MalformedCase{"NestedArrayCell",
                      [] {
                          return WithCell(2, 0,
                                          Cell::Array(std::make_shared<CellArray>(
                                              std::vector<CellArray::Bound>{{1, 0}})));
                      }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CryptoPrivateKeyList, ReadsTheKeyLibraryByDefault) {
    testsupport::TempDir data;
    // Points the key library at the empty temporary folder, where the store then creates one EC
    // P-256 identity.
    keylib::SetComonseFilePath(data.str());
    auto store = keystore::KeyStore::InDataFolder(data.str());
    keystore::NewIdentityOptions options;
    options.kind = keystore::KeyKind::EcP256;
    ASSERT_TRUE(store.CreateIdentity("own@example.org", "pw", options).ok);
    keylib::PrivateKeyList list;
    // With no source, Fill reads the key library, which holds just that identity.
    EXPECT_EQ(list.Fill(), 1);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.entries()[0].identity, "own@example.org");
    // Set again before the temporary folder is removed, so the process-wide path does not keep
    // naming it.
    keylib::SetComonseFilePath("");
}

}  // namespace
