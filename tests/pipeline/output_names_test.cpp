/*
 * Unit tests of the naming helpers in engine/pipeline. CollisionCandidate builds the n-th "(复件n)"
 * name; FreeName and MoveToFreeName find or take the first name not in use; CreateFreeFolder does
 * the same for folders; and small helpers split paths and compare suffixes. The tests run in a
 * temporary folder and check that no move overwrites a file, that concurrent moves get distinct
 * names, and that failures return an empty string.
 */
#include "engine/pipeline/output_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "tests/support/temp_dir.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

TEST(OutputNamesTest, CandidatesPutThePrefixBeforeTheWholeFileName) {
    EXPECT_EQ(engine::CollisionCandidate("/box/report.doc.P7M", 0), "/box/report.doc.P7M");
    // Index 0 leaves the path unchanged. Any other n puts "(复件n)" before the whole file name,
    // extension included, and keeps the folder.
    EXPECT_EQ(engine::CollisionCandidate("/box/report.doc.P7M", 1), "/box/(复件1)report.doc.P7M");
    EXPECT_EQ(engine::CollisionCandidate("/box/report.doc.P7M", 12), "/box/(复件12)report.doc.P7M");
    EXPECT_EQ(engine::CollisionCandidate("name", 2), "(复件2)name");
}

TEST(OutputNamesTest, EachRunTakesTheNextFreeName) {
    TempDir dir;
    const std::string first = (dir / "report.doc.P7M").string();
    for (const char* expected :
         {"report.doc.P7M", "(复件1)report.doc.P7M", "(复件2)report.doc.P7M"}) {
        // Each round writes a fresh incoming file and moves it toward the same first name, which
        // is taken one step further each time.
        auto source = WriteFile(dir / "incoming", expected);
        std::string final = engine::MoveToFreeName(source.string(), first);
        EXPECT_EQ(final, (dir / expected).string());
    }
    // Nothing was overwritten: each file holds what was moved there.
    EXPECT_EQ(ReadFile(dir / "report.doc.P7M"), "report.doc.P7M");
    EXPECT_EQ(ReadFile(dir / "(复件2)report.doc.P7M"), "(复件2)report.doc.P7M");
    // Three names are taken, so the next free one is (复件3).
    EXPECT_EQ(engine::FreeName(first), (dir / "(复件3)report.doc.P7M").string());
}

TEST(OutputNamesTest, ConcurrentMovesNeverShareAName) {
    TempDir dir;
    const std::string first = (dir / "same.P7M").string();
    constexpr int kMoves = 16;
    std::vector<std::thread> movers;
    std::vector<std::string> finals(kMoves);
    for (int i = 0; i < kMoves; ++i) {
        WriteFile(dir / ("src" + std::to_string(i)), std::to_string(i));
    }
    for (int i = 0; i < kMoves; ++i) {
        // 16 threads move to the same first name at once, and each must land on its own name with
        // its own content.
        movers.emplace_back([&, i] {
            finals[i] = engine::MoveToFreeName((dir / ("src" + std::to_string(i))).string(), first);
        });
    }
    for (auto& m : movers)
        m.join();
    std::set<std::string> distinct(finals.begin(), finals.end());
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kMoves));
    for (int i = 0; i < kMoves; ++i)
        EXPECT_EQ(ReadFile(finals[i]), std::to_string(i));
}

TEST(OutputNamesTest, MoveFailingForAnotherReasonGivesUp) {
    TempDir dir;
    // A missing source or a missing target folder gives an empty string, and the source stays.
    EXPECT_EQ(engine::MoveToFreeName((dir / "missing").string(), (dir / "x").string()), "");
    auto source = WriteFile(dir / "src", "x");
    EXPECT_EQ(engine::MoveToFreeName(source.string(), (dir / "no/such/folder/x").string()), "");
    EXPECT_TRUE(std::filesystem::exists(source));
}

TEST(OutputNamesTest, FreeFolderSkipsTakenNames) {
    TempDir dir;
    std::filesystem::create_directories(dir / "docs");
    WriteFile(dir / "(复件1)docs", "a file holds this name");
    // docs is a folder and (复件1)docs is a file, so both count as taken and (复件2)docs is created.
    EXPECT_EQ(engine::CreateFreeFolder((dir / "docs").string()), (dir / "(复件2)docs").string());
    EXPECT_TRUE(std::filesystem::is_directory(dir / "(复件2)docs"));
    // A parent folder that does not exist gives an empty string.
    EXPECT_EQ(engine::CreateFreeFolder((dir / "file/below").string()), "");
}

TEST(OutputNamesTest, PathParts) {
    EXPECT_EQ(engine::FileNamePart("/a/b/c.txt"), "c.txt");
    EXPECT_EQ(engine::FolderPart("/a/b/c.txt"), "/a/b");
    // A file at the root yields "/" as its folder.
    EXPECT_EQ(engine::FolderPart("/c.txt"), "/");
    EXPECT_TRUE(engine::EndsWithNoCase("docs.zip", ".ZIP"));
    EXPECT_TRUE(engine::EndsWithNoCase("R.P7m", ".p7M"));
    EXPECT_FALSE(engine::EndsWithNoCase("docs.zip.bak", ".ZIP"));
}

}  // namespace
