#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_dir.h"
#include "tests/zip/raw_zip.h"
#include "tests/zip/zip_test_util.h"
#include "zip/zip_archive.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
using ziptest::Entry;
using ziptest::RawEntry;

RawEntry Folder(std::string name, std::uint32_t mode = 040755) {
    RawEntry entry = Entry(std::move(name), "");
    entry.externalAttributes = mode << 16;
    return entry;
}

// Extracts every entry of `entries` into a new folder "out" with full paths, merging
// `topFolder`; returns the folder. Entries with unsafe names are refused, the others extract.
fs::path ExtractInto(const TempDir& dir, const std::vector<RawEntry>& entries,
                     const std::string& topFolder = {}) {
    WriteFile(dir / "a.zip", ziptest::BuildRawZip(entries));
    const fs::path out = dir / "out";
    fs::create_directories(out);
    zip::CZipArchive zip;
    zip.MergeTopFolder(topFolder);
    zip.OpenArchive((dir / "a.zip").string(), zip::CZipArchive::zipOpenReadOnly);
    for (std::size_t i = 0; i < zip.GetEntryCount(); ++i) {
        try {
            EXPECT_TRUE(zip.ExtractEntry(i, out.string())) << i;
        } catch (const zip::CZipException& e) {
            EXPECT_EQ(e.code(), zip::CZipException::unsafeName) << e.what();
        }
    }
    return out;
}

TEST(ZipDuplicateNamesTest, LaterEntriesTakeFreeCopyNamesInsteadOfReplacing) {
    TempDir dir;
    const fs::path out =
        ExtractInto(dir, {Entry("a.txt", "1"), Entry("a.txt", "2"), Entry("./a.txt", "3"),
                          Entry("d/x", "4"), Entry("d//x", "5"), Entry("f", "6"), Entry("f/g", "7"),
                          Folder("e/"), Entry("e", "8"), Entry("e/h", "9")});
    EXPECT_EQ(ziptest::ListTree(out),
              (std::vector<std::string>{"(复件1)a.txt", "(复件1)e", "(复件1)f/", "(复件1)f/g",
                                        "(复件2)a.txt", "a.txt", "d/", "d/(复件1)x", "d/x", "e/",
                                        "e/h", "f"}));
    const std::vector<std::pair<const char*, const char*>> expected{
        {"a.txt", "1"},      {"(复件1)a.txt", "2"}, {"(复件2)a.txt", "3"},
        {"d/x", "4"},        {"d/(复件1)x", "5"},   {"f", "6"},
        {"(复件1)f/g", "7"}, {"(复件1)e", "8"},     {"e/h", "9"}};
    for (const auto& [path, content] : expected) {
        EXPECT_EQ(ReadFile(out / path), content) << path;
    }
}

struct MergeCase {
    const char* label;
    std::vector<RawEntry> entries;
    std::vector<std::string> expected;
    friend void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.label; }
};

class ZipMergeTopFolderTest : public testing::TestWithParam<MergeCase> {};

TEST_P(ZipMergeTopFolderTest, MergesOnlyWhenEveryEntryLiesBelowTheNamedFolder) {
    TempDir dir;
    EXPECT_EQ(ziptest::ListTree(ExtractInto(dir, GetParam().entries, "docs")), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Archives, ZipMergeTopFolderTest,
    testing::Values(
        MergeCase{"with_folder_entry",
                  {Folder("docs/"), Entry("docs/a.txt", "a"), Entry("docs/sub/b.txt", "b")},
                  {"a.txt", "sub/", "sub/b.txt"}},
        MergeCase{"without_folder_entry",
                  {Entry("docs/a.txt", "a"), Folder("docs/empty/")},
                  {"a.txt", "empty/"}},
        MergeCase{"duplicates_after_merging",
                  {Entry("docs/a.txt", "a"), Entry("docs/a.txt", "b")},
                  {"(复件1)a.txt", "a.txt"}},
        MergeCase{"another_entry_beside_it",
                  {Entry("docs/a.txt", "a"), Entry("notes.txt", "n")},
                  {"docs/", "docs/a.txt", "notes.txt"}},
        MergeCase{"a_file_named_like_the_folder", {Entry("docs", "plain")}, {"docs"}},
        MergeCase{"another_top_folder", {Entry("Docs/a.txt", "a")}, {"Docs/", "Docs/a.txt"}},
        MergeCase{"one_unsafe_name",
                  {Entry("docs/a.txt", "a"), Folder("docs/../")},
                  {"docs/", "docs/a.txt"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ZipMergeTopFolderTest, TheMergedFolderEntryGivesTheDestinationItsMode) {
    const mode_t old = umask(022);
    TempDir dir;
    const fs::path out =
        ExtractInto(dir, {Folder("docs/", 040700), Entry("docs/a.txt", "a")}, "docs");
    umask(old);
    EXPECT_EQ(ziptest::PermissionBits(out), 0700u);
    EXPECT_EQ(ReadFile(out / "a.txt"), "a");
}

}  // namespace
