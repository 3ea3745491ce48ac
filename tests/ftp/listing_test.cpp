/*
 * Tests the remote listing parser. NextToken walks text by blank-separated tokens and reports
 * whether each one ends its line. ParseListingText builds entries from Unix or Windows NT
 * directory listings. The cases pin down line ends, cutting of long tokens, joining of name
 * tokens, skipped lines, bounds on every field, and decimal size parsing that saturates.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ftp/ftp_types.h"
#include "ftp/remote_listing.h"

namespace {

using ftp::NextToken;
using ftp::ParseListingText;

// Each step holds the result NextToken should return and the token it should fill; after the last
// step the text must be at its end.
struct TokenCase {
    const char* text;
    std::vector<std::pair<int, std::string>> steps;  // result and token of each call
};

class NextTokenTest : public testing::TestWithParam<TokenCase> {};

TEST_P(NextTokenTest, ReadsTokensAndLineEnds) {
    const TokenCase& c = GetParam();
    std::string text = c.text;
    std::size_t pos = 0;
    std::string token;
    for (const auto& [result, expected] : c.steps) {
        // Each call advances pos, so the steps must be checked in order.
        EXPECT_EQ(NextToken(text, pos, token), result) << "token " << expected;
        EXPECT_EQ(token, expected);
    }
    EXPECT_EQ(NextToken(text, pos, token), ftp::kEndOfText);
}

// In these cases a call returns 1 while more tokens follow on the line, and 2 for the last token
// of a line.
INSTANTIATE_TEST_SUITE_P(
    Lines, NextTokenTest,
    testing::Values(TokenCase{"a b\r\nc\r\n", {{1, "a"}, {2, "b"}, {2, "c"}}},
                    // Blanks before the line break end the line with its last token.
                    TokenCase{"a b   \r\nc", {{1, "a"}, {2, "b"}, {2, "c"}}},
                    // A last line without a line break ends the text.
                    TokenCase{"x  y", {{1, "x"}, {2, "y"}}},
                    // Bare LF ends a line too; a lone CR stays inside a token.
                    TokenCase{"a\nb\rc\n", {{2, "a"}, {2, "b\rc"}}},
                    // A line of blanks gives an empty token at its end.
                    TokenCase{"   \r\nz\r\n", {{2, ""}, {2, "z"}}}, TokenCase{"", {}}));

TEST(NextTokenTest, CutsLongTokens) {
    // A 1000-character token exceeds kTokenMax. The first call returns it cut, and the rest of the
    // run is dropped, since the next call already yields y.
    std::string text = std::string(1000, 'x') + " y\r\n";
    std::size_t pos = 0;
    std::string token;
    EXPECT_EQ(NextToken(text, pos, token), ftp::kMoreOnLine);
    EXPECT_EQ(token.size(), ftp::kTokenMax);
    EXPECT_EQ(NextToken(text, pos, token), ftp::kEndOfLine);
    EXPECT_EQ(token, "y");
}

TEST(ParseUnixListing, ReadsAllFieldsAndJoinsNameTokens) {
    // The tokens after the time are joined back into one name, so "my docs" keeps its blank.
    auto list =
        ParseListingText("drwxr-xr-x 2 ftp ftp 4096 Jan 5 10:30 my docs\r\n", ftp::kServerUnix);
    ASSERT_EQ(list.size(), 1u);
    const auto& entry = list.Entries()[0];
    EXPECT_EQ(entry.name, "my docs");
    EXPECT_EQ(entry.sizeText, "4096");
    EXPECT_EQ(entry.dateText, "Jan 5");
    EXPECT_EQ(entry.timeText, "10:30");
    EXPECT_EQ(entry.permissions, "drwxr-xr-x");
    EXPECT_TRUE(entry.isDirectory);
    EXPECT_TRUE(list.Terminator().empty());
}

TEST(ParseUnixListing, DropsDotKeepsDotDotAndSkipsTotalLine) {
    const char* text =
        "total 12\r\n"
        "drwxr-xr-x    3 0        0            4096 Dec 11 17:31 .\r\n"
        "drwxr-xr-x    3 0        0            4096 Dec 11 17:31 ..\r\n"
        "-rw-r--r--    1 0        0               6 Mar  3  2015 old.txt\r\n"
        "lrwxrwxrwx    1 user     group           5 Dec 11 17:31 link -> a.txt\r\n"
        "-rw-r--r--    1 user     group           3 Dec 11 17:31 last.p7m";
    auto list = ParseListingText(text, ftp::kServerUnix);
    // Of the six lines, the total line and the "." entry are dropped, leaving four entries.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list.Entries()[0].name, "..");
    EXPECT_EQ(list.Entries()[1].name, "old.txt");
    // Runs of blanks collapse, so "Mar  3" becomes "Mar 3", and a year takes the place of the
    // time.
    EXPECT_EQ(list.Entries()[1].dateText, "Mar 3");
    EXPECT_EQ(list.Entries()[1].timeText, "2015");
    // For a symlink only the part before the arrow is kept as the name, and the entry is not a
    // folder.
    EXPECT_EQ(list.Entries()[2].name, "link");
    EXPECT_FALSE(list.Entries()[2].isDirectory);
    // The last line, which has no line break, is still read.
    EXPECT_EQ(list.Entries()[3].name, "last.p7m");
}

TEST(ParseUnixListing, BoundsEveryField) {
    std::string longName(600, 'n');
    std::string text =
        "-rw-r--r--EXTRA-LONG-PERMS 1 o g 123456789012345678901 Jan 5 10:30 " + longName + "\r\n";
    auto list = ParseListingText(text, ftp::kServerUnix);
    ASSERT_EQ(list.size(), 1u);
    const auto& entry = list.Entries()[0];
    EXPECT_EQ(entry.name.size(), ftp::kEntryNameMax);
    EXPECT_LE(entry.permissions.size(), ftp::kEntryShortFieldMax);
    EXPECT_LE(entry.sizeText.size(), ftp::kEntryShortFieldMax);
}

TEST(ParseUnixListing, EmptyListingIsOnlyTheTerminator) {
    auto list = ParseListingText("", ftp::kServerUnix);
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(list.Terminator().empty());
}

TEST(ParseWindowsListing, DirectoriesHaveNoSizeFilesKeepTheirs) {
    // Windows NT lines carry a date, a time, then either <DIR> or a size, then the name.
    const char* text =
        "01-05-24  10:30AM       <DIR>          my docs\r\n"
        "01-05-24  10:31AM                 1234 report.doc.P7M\r\n";
    auto list = ParseListingText(text, ftp::kServerWindowsNt);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(list.Entries()[0].isDirectory);
    EXPECT_EQ(list.Entries()[0].name, "my docs");
    // Folders get an empty size, and NT lines give no permissions.
    EXPECT_EQ(list.Entries()[0].sizeText, "");
    EXPECT_EQ(list.Entries()[0].dateText, "01-05-24");
    EXPECT_EQ(list.Entries()[0].timeText, "10:30AM");
    EXPECT_FALSE(list.Entries()[1].isDirectory);
    EXPECT_EQ(list.Entries()[1].sizeText, "1234");
    EXPECT_EQ(list.Entries()[1].permissions, "");
}

TEST(SizeText, ParsesDecimalOnly) {
    EXPECT_EQ(ftp::SizeTextBytes("2048"), 2048u);
    // Any non-digit makes the whole text 0, as does empty text, and a value too large for 64 bits
    // saturates at UINT64_MAX.
    EXPECT_EQ(ftp::SizeTextBytes("12a"), 0u);
    EXPECT_EQ(ftp::SizeTextBytes(""), 0u);
    EXPECT_EQ(ftp::SizeTextBytes("99999999999999999999999"), UINT64_MAX);
}

}  // namespace
