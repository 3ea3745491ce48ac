/*
 * Tests the CSV parser by parsing text and comparing every row, header included, against expected
 * rows. Each row is read cell by cell through the table's accessors rather than from the raw
 * parsed fields. One table-driven test covers quoting, line breaks and rows that are too short or
 * too long. Two more tests check that the first row fixes the column count, and that a very wide
 * header over many empty lines still gives the expected shape.
 */
#include "addressbook/csv_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Every row as the table reads it: the header's column count, missing fields empty.
Rows AllRows(const addressbook::CsvTable& table) {
    // Each cell is read through Field, bounded by RowCount and ColumnCount. The result therefore
    // shows the table's filling of short rows and cutting of long ones, and every expected row
    // must have the header's width.
    Rows rows;
    for (size_t r = 0; r < table.RowCount(); ++r) {
        std::vector<std::string> row;
        for (size_t c = 0; c < table.ColumnCount(); ++c)
            row.push_back(table.Field(r, c));
        rows.push_back(row);
    }
    return rows;
}

// The what text labels the case in failure output. The rows field is the full expected grid,
// header row first, and is empty for empty input.
struct ParseCase {
    const char* what;
    std::string text;
    Rows rows;
};

TEST(CsvParser, ReadsFieldsByTheQuotingRules) {
    const std::vector<ParseCase> cases = {
        {"plain rows", "a,b\nc,d\n", {{"a", "b"}, {"c", "d"}}},
        {"carriage returns outside quoting are dropped",
         "a,b\r\nc,d\r\n",
         {{"a", "b"}, {"c", "d"}}},
        {"a quoted comma stays in its field",
         "n,m\n\"Doe, John\",j@x\n",
         {{"n", "m"}, {"Doe, John", "j@x"}}},
        {"quoting closed before a carriage return",
         "a,b\r\nx,\"y,z\"\r\n",
         {{"a", "b"}, {"x", "y,z"}}},
        {"a quoted last field closes before a bare line feed",
         "a,b\nx,\"y,z\"\nc,d\n",
         {{"a", "b"}, {"x", "y,z"}, {"c", "d"}}},
        {"line breaks inside quoting are text",
         "a,b\n\"l1\r\nl2\",x\n",
         {{"a", "b"}, {"l1\r\nl2", "x"}}},
        {"a quote inside a field's text is a character",
         "a,b\nsay\"hi,x\n",
         {{"a", "b"}, {"say\"hi", "x"}}},
        {"a quote between letters inside quoting is a character",
         "a,b\n\"ab\"cd\",x\n",
         {{"a", "b"}, {"ab\"cd", "x"}}},
        {"two quotes inside quoting are one", "a,b\n\"x\"\"y\",z\n", {{"a", "b"}, {"x\"y", "z"}}},
        {"a field of only a quote", "a,b\n\"\"\"\",z\n", {{"a", "b"}, {"\"", "z"}}},
        {"an empty quoted field", "a,b,c\n1,\"\",3\n", {{"a", "b", "c"}, {"1", "", "3"}}},
        {"a short row is filled up", "a,b,c\n1\n", {{"a", "b", "c"}, {"1", "", ""}}},
        {"a long row is cut", "a,b\n1,2,3\n", {{"a", "b"}, {"1", "2"}}},
        {"an empty line is a row of empty fields",
         "a,b\n\nc,d\n",
         {{"a", "b"}, {"", ""}, {"c", "d"}}},
        {"a last line without line feed is a row", "a,b\nc,d", {{"a", "b"}, {"c", "d"}}},
        {"a closing quote as the last byte ends the parse", "a\n\"b,c\"", {{"a"}, {"b,c"}}},
        {"a line without line feed alone", "a,b", {{"a", "b"}}},
        {"empty text", "", {}},
    };
    for (const ParseCase& c : cases) {
        // SCOPED_TRACE attaches the case description to any failure inside this iteration, so a
        // failing EXPECT_EQ names the case that broke.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(AllRows(addressbook::ParseCsv(c.text)), c.rows);
    }
}

TEST(CsvParser, ColumnCountComesFromTheFirstRow) {
    const auto table = addressbook::ParseCsv("x,y,z\n1,2\n");
    EXPECT_EQ(table.ColumnCount(), 3u);
    EXPECT_EQ(table.RowCount(), 2u);
    // The second row holds only "1,2", so column 2 lies beyond its fields and reads as empty. Row
    // 7 lies past the last row and also reads as empty rather than failing.
    EXPECT_EQ(table.Field(1, 2), "");
    EXPECT_EQ(table.Field(7, 0), "");
}

TEST(CsvParser, WideHeaderOverManyEmptyLinesStaysSmall) {
    // 20000 commas give a header of 20001 empty columns. The 20000 line feeds after the header's
    // own line feed make 20000 empty rows, so there are 20001 rows in all.
    std::string text(20000, ',');
    text += '\n';
    text += std::string(20000, '\n');
    const auto table = addressbook::ParseCsv(text);
    EXPECT_EQ(table.ColumnCount(), 20001u);
    EXPECT_EQ(table.RowCount(), 20001u);
    EXPECT_EQ(table.Field(20000, 20000), "");
}

}  // namespace
