/*
 * Tests the folder walk and the size rules applied to a job's items. ListFolder is checked for
 * order, hidden files, empty folders and links inside a folder. CheckSizes is checked against a 2
 * GiB limit, per item or on the packed sum, and for its cancel flag. ItemSize is checked for
 * folder trees, selected links and a mount point. Large sizes come from sparse files, so no data
 * is written.
 */
#include "engine/pipeline/folder_listing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "tests/support/peers.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::WriteFile;

// Path relative to the temporary folder, with a trailing "/" for folders, so one string shows both
// place and kind.
std::string Relative(const TempDir& dir, const engine::ListedEntry& e) {
    return fs::relative(e.path, dir.path()).string() + (e.isFolder ? "/" : "");
}

TEST(FolderListingTest, FilesFirstThenEachSubFolderFollowedByItsListing) {
    TempDir dir;
    WriteFile(dir / "docs/a.txt", "aaa");
    WriteFile(dir / "docs/.hidden", "h");
    WriteFile(dir / "docs/sub/b.txt", "bb");
    fs::create_directories(dir / "docs/sub/empty");
    // One link loops back to the temporary folder and the other points at a file; neither is among
    // the five entries, so links inside a folder are not listed.
    fs::create_directory_symlink(dir.path(), dir / "docs/loop");
    fs::create_symlink(dir / "docs/a.txt", dir / "docs/link.txt");

    auto entries = engine::ListFolder((dir / "docs").string());
    std::vector<std::string> names;
    for (const auto& e : entries)
        names.push_back(Relative(dir, e));
    // Files of one folder come before its sub-folders; their order among themselves is the
    // file system's.
    ASSERT_EQ(names.size(), 5u);
    // The first two entries are the files; they are sorted because their order is the file
    // system's.
    std::vector<std::string> topFiles(names.begin(), names.begin() + 2);
    std::sort(topFiles.begin(), topFiles.end());
    EXPECT_EQ(topFiles, (std::vector<std::string>{"docs/.hidden", "docs/a.txt"}));
    EXPECT_EQ(names[2], "docs/sub/");
    EXPECT_EQ(names[3], "docs/sub/b.txt");
    // An empty folder is still listed as an entry, though its own listing is empty.
    EXPECT_EQ(names[4], "docs/sub/empty/");
    for (const auto& e : entries) {
        if (e.path.ends_with("a.txt"))
            EXPECT_EQ(e.size, 3u);
    }
    EXPECT_TRUE(engine::ListFolder((dir / "docs/sub/empty").string()).empty());
}

// Sparse files make sizes at the limit cheap.
void MakeSparse(const fs::path& path, std::uint64_t size) {
    // ftruncate extends the new file to size without writing data, so a 2 GiB file uses almost no
    // disk.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
    close(fd);
}

struct SizeCase {
    const char* name;
    std::vector<std::uint64_t> sizes;
    bool packed;
    engine::SizeCheck expected;
    // Lets gtest print the case by its name instead of by its raw bytes.
    friend void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }
};

class SizeLimit : public testing::TestWithParam<SizeCase> {};

TEST_P(SizeLimit, IsAppliedPerItemOrToTheSum) {
    TempDir dir;
    std::vector<std::string> items;
    for (std::size_t i = 0; i < GetParam().sizes.size(); ++i) {
        auto path = dir / ("f" + std::to_string(i));
        MakeSparse(path, GetParam().sizes[i]);
        items.push_back(path.string());
    }
    // Zero means not cancelled.
    std::atomic<std::uint8_t> cancel{0};
    EXPECT_EQ(engine::CheckSizes(items, GetParam().packed, cancel), GetParam().expected);
}

constexpr std::uint64_t kGiB = 1ull << 30;
// The limit is 2 GiB: 2^31 - 1 bytes fits and 2^31 is too large. Two 1.5 GiB files fit one by one,
// but packed, their 3 GiB sum is over the limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, SizeLimit,
    testing::Values(SizeCase{"JustBelow", {(1ull << 31) - 1}, false, engine::SizeCheck::Fits},
                    SizeCase{"AtLimit", {1ull << 31}, false, engine::SizeCheck::TooLarge},
                    SizeCase{"TwoHalvesOneByOne",
                             {kGiB + kGiB / 2, kGiB + kGiB / 2},
                             false,
                             engine::SizeCheck::Fits},
                    SizeCase{"TwoHalvesPacked",
                             {kGiB + kGiB / 2, kGiB + kGiB / 2},
                             true,
                             engine::SizeCheck::TooLarge},
                    SizeCase{"SmallPacked", {10, 20}, true, engine::SizeCheck::Fits}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SizeCheckTest, FoldersCountWithTheirWholeTree) {
    TempDir dir;
    fs::create_directories(dir / "tree/a/b");
    MakeSparse(dir / "tree/one", kGiB);
    MakeSparse(dir / "tree/a/b/two", kGiB);
    std::atomic<std::uint8_t> cancel{0};
    // The two 1 GiB files, one nested two levels down, sum to 2 GiB, exactly the limit, so the
    // tree is refused.
    EXPECT_EQ(engine::ItemSize((dir / "tree").string()), 2 * kGiB);
    EXPECT_EQ(engine::CheckSizes({(dir / "tree").string()}, false, cancel),
              engine::SizeCheck::TooLarge);
    // With the flag set, the same over-limit tree reports Cancelled rather than TooLarge.
    cancel = 1;
    EXPECT_EQ(engine::CheckSizes({(dir / "tree").string()}, false, cancel),
              engine::SizeCheck::Cancelled);
}

// A selected link counts with what it points to, because encryption and packing read through
// it: a link to a file or folder at the limit is refused like the file or folder itself.
TEST(SizeCheckTest, ASelectedLinkCountsWithWhatItPointsTo) {
    TempDir dir;
    MakeSparse(dir / "big.bin", 1ull << 31);
    fs::create_directories(dir / "tree");
    MakeSparse(dir / "tree/big.bin", 1ull << 31);
    fs::create_symlink(dir / "big.bin", dir / "file-link");
    fs::create_directory_symlink(dir / "tree", dir / "folder-link");
    std::atomic<std::uint8_t> cancel{0};
    for (const char* link : {"file-link", "folder-link"}) {
        // Both links report 2^31, the size of their target, not of the link itself.
        EXPECT_EQ(engine::ItemSize((dir / link).string()), 1ull << 31) << link;
        EXPECT_EQ(engine::CheckSizes({(dir / link).string()}, false, cancel),
                  engine::SizeCheck::TooLarge)
            << link;
    }
}

TEST(SizeCheckTest, AMountPointCountsItsSizeLessTheBytesFreeForTheUser) {
    ORVO_REQUIRE_PROGRAM(df, "df");
    // A private tmpfs, so that no other writer changes its free space between the two readings.
    TempDir dir;
    const fs::path mounted = dir / "mnt";
    fs::create_directories(mounted);
    // An 8 MiB tmpfs, which needs root to mount. Under CI a failed mount fails the test; elsewhere
    // the test is skipped.
    if (mount("tmpfs", mounted.c_str(), "tmpfs", 0, "size=8m") != 0) {
        if (testsupport::InCi())
            FAIL() << "cannot mount a tmpfs under CI";
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    WriteFile(mounted / "sub/data.bin", std::string(3 << 20, 'x'));
    // A sparse file: a walk would count its 64 MiB, the file system counts no block of it.
    fs::resize_file(WriteFile(mounted / "sparse.bin", ""), std::uintmax_t{64} << 20);
    // df prints a header line, then the size and available bytes (-B1) of the mount; they are read
    // before unmounting.
    auto out = testsupport::RunCommand({df, "--output=size,avail", "-B1", mounted.string()});
    const std::uint64_t counted = engine::ItemSize(mounted.string());
    // MNT_DETACH unmounts even if something still holds the mount.
    umount2(mounted.c_str(), MNT_DETACH);
    ASSERT_EQ(out.exitCode, 0) << out.output;
    std::istringstream lines(out.output);
    std::string header;
    std::getline(lines, header);
    std::uint64_t size = 0, avail = 0;
    lines >> size >> avail;
    ASSERT_GT(size, 0u);
    // Its size comes from the file system, not from a walk of the tree below it.
    EXPECT_EQ(counted, size - avail);
    // The count is at least the 3 MiB written and below the 8 MiB size, which the 64 MiB sparse
    // file alone would exceed if the tree were walked.
    EXPECT_GE(counted, 3u << 20);
    EXPECT_LT(counted, 8u << 20);
}

}  // namespace
