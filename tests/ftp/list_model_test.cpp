/*
 * Tests FtpListModel, which turns a parsed remote listing into display rows, and KilobyteText,
 * which formats file sizes for the list. Folders always come before files, and each group is
 * ordered by name ignoring case, or by the chosen column in either direction. The encrypted-only
 * filter hides plain files but keeps folders.
 */
#include <gtest/gtest.h>

#include "ftp/ftp_list_model.h"
#include "ftp/ftp_types.h"

namespace {

using ftp::FtpListModel;

// Five Unix LIST lines mixing folders and files, upper and lower case names, and .p7m endings in
// both cases.
ftp::RemoteList Listing() {
    return ftp::ParseListingText(
        "-rw-r--r-- 1 o g 2048 Jan 5 10:30 b.doc\r\n"
        "drwxr-xr-x 2 o g 4096 Jan 5 10:30 Zeta\r\n"
        "-rw-r--r-- 1 o g 1 Jan 5 10:30 A.doc.p7m\r\n"
        "drwxr-xr-x 2 o g 4096 Jan 5 10:30 alpha\r\n"
        "-rw-r--r-- 1 o g 5000 Jan 5 10:30 c.P7M\r\n",
        ftp::kServerUnix);
}

struct SizeCase {
    std::uint64_t bytes;
    const char* text;
};
class KilobyteTextTest : public testing::TestWithParam<SizeCase> {};
TEST_P(KilobyteTextTest, RoundsAsTheListShows) {
    EXPECT_EQ(ftp::KilobyteText(GetParam().bytes), GetParam().text);
}
// Sizes are divided by 1024 and rounded down, except that a nonzero size below 1 KB shows as 1 KB.
// For example, 5000 / 1024 is about 4.88, which shows as 4 KB.
INSTANTIATE_TEST_SUITE_P(Sizes, KilobyteTextTest,
                         testing::Values(SizeCase{0, "0 KB"}, SizeCase{1, "1 KB"},
                                         SizeCase{1024, "1 KB"}, SizeCase{1025, "1 KB"},
                                         SizeCase{2048, "2 KB"}, SizeCase{5000, "4 KB"}));

TEST(FtpListModel, DirectoriesFirstThenFilesEachByNameIgnoringCase) {
    FtpListModel model;
    model.Populate(Listing());
    const auto& rows = model.Rows();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].name, "alpha");
    EXPECT_EQ(rows[0].type, "目录");
    // Folders keep their raw size text, while files get the KB form.
    EXPECT_EQ(rows[0].size, "4096");
    EXPECT_EQ(rows[1].name, "Zeta");
    EXPECT_EQ(rows[2].name, "A.doc.p7m");
    EXPECT_EQ(rows[2].size, "1 KB");
    // Files get an empty type text.
    EXPECT_EQ(rows[2].type, "");
    EXPECT_EQ(rows[3].name, "b.doc");
    EXPECT_EQ(rows[4].name, "c.P7M");
    EXPECT_EQ(rows[4].date, "Jan 5");
    EXPECT_EQ(rows[4].time, "10:30");
    EXPECT_EQ(rows[4].permissions, "-rw-r--r--");
}

TEST(FtpListModel, EncryptedOnlyFilterKeepsDirectories) {
    FtpListModel model;
    model.SetShowOnlyEncrypted(true);
    model.Populate(Listing());
    std::vector<std::string> names;
    for (const auto& row : model.Rows())
        names.push_back(row.name);
    // b.doc is hidden while A.doc.p7m and c.P7M stay, so the encrypted check ignores the case of
    // the ending.
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Zeta", "A.doc.p7m", "c.P7M"}));
}

// A column sort orders the folders and the files each by that column, folders first in either
// direction.
TEST(FtpListModel, ColumnSortsKeepFoldersBeforeFilesInBothDirections) {
    FtpListModel model;
    model.Populate(Listing());
    const auto column = [&](int which) {
        std::vector<std::string> texts;
        for (const auto& row : model.Rows())
            texts.push_back(row.Column(which));
        return texts;
    };
    // The first sort on a column is ascending, and sorting the same column again flips the
    // direction.
    model.SortByColumn(ftp::kColumnSize);
    EXPECT_TRUE(model.SortAscending());
    EXPECT_EQ(column(ftp::kColumnSize),
              (std::vector<std::string>{"4096", "4096", "1 KB", "2 KB", "4 KB"}));
    model.SortByColumn(ftp::kColumnSize);
    EXPECT_FALSE(model.SortAscending());
    EXPECT_EQ(column(ftp::kColumnSize),
              (std::vector<std::string>{"4096", "4096", "4 KB", "2 KB", "1 KB"}));
    // Switching to another column starts ascending again.
    model.SortByColumn(ftp::kColumnName);
    EXPECT_TRUE(model.SortAscending());
    EXPECT_EQ(column(ftp::kColumnName),
              (std::vector<std::string>{"alpha", "Zeta", "A.doc.p7m", "b.doc", "c.P7M"}));
    model.SortByColumn(ftp::kColumnName);
    // Descending by name reverses both groups, yet folders still come first.
    EXPECT_EQ(column(ftp::kColumnName),
              (std::vector<std::string>{"Zeta", "alpha", "c.P7M", "b.doc", "A.doc.p7m"}));
}

TEST(FtpListModel, EmptyListingShowsNoRows) {
    FtpListModel model;
    model.Populate(ftp::RemoteList());
    EXPECT_TRUE(model.Rows().empty());
}

}  // namespace
