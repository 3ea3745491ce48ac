/*
 * Tests the limits CZipArchive applies to archives before extracting them. Archives built byte by
 * byte with overlapping entries must be refused at open with overlappingEntries. An entry whose
 * data runs into the central directory must fail with badData when extracted, and the
 * declared-size footprint with its free-space margin must reject entries that would not fit. The
 * free-space check runs against a small tmpfs mounted by the fixture, which needs root.
 */
#include <sys/mount.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/peers.h"
#include "tests/support/temp_dir.h"
#include "tests/zip/raw_zip.h"
#include "tests/zip/zip_test_util.h"
#include "zip/zip_archive.h"
#include "zip/zip_extract_limits.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::WriteFile;
using zip::CZipArchive;
using zip::CZipException;
using ziptest::Entry;
using ziptest::RawEntry;

// Writes value little-endian at offset at; the caller must make sure four bytes exist there.
void PutU32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

// `bytes` with the local-header offset of central record `record` set to `offset`.
std::string WithEntryOffset(std::string bytes, int record, std::uint32_t offset) {
    // Finds the record-th central directory signature, each search starting past the previous
    // match. The local-header offset lies 42 bytes into a central record.
    std::size_t at = bytes.find("PK\x01\x02");
    for (int i = 0; i < record; ++i) {
        at = bytes.find("PK\x01\x02", at + 4);
    }
    PutU32(bytes, at + 42, offset);
    return bytes;
}

// Writes bytes to a.zip, replacing any earlier one in the same dir, and returns the CZipException
// code from opening it, or 0 when it opens.
int OpenCode(const std::string& bytes, const TempDir& dir) {
    WriteFile(dir / "a.zip", bytes);
    CZipArchive zip;
    try {
        zip.OpenArchive((dir / "a.zip").string(), CZipArchive::zipOpenReadOnly);
    } catch (const CZipException& e) {
        return e.code();
    }
    return 0;
}

// Three entries: first a deflated 100000-byte run of one letter, then two stored ones.
const std::string kThree = ziptest::BuildRawZip(
    {Entry("a.bin", std::string(100000, 'a'), 8), Entry("b.txt", "bee"), Entry("c.txt", "sea")});

TEST(ZipOverlapTest, EntriesSharingBytesAreRefusedWhenOpened) {
    TempDir dir;
    EXPECT_EQ(OpenCode(kThree, dir), 0);
    // Every record points at the one deflate stream: the classic overlapping bomb.
    EXPECT_EQ(OpenCode(WithEntryOffset(WithEntryOffset(kThree, 1, 0), 2, 0), dir),
              CZipException::overlappingEntries);
    // The second entry's header lies inside the first one's data.
    EXPECT_EQ(OpenCode(WithEntryOffset(kThree, 1, 40), dir), CZipException::overlappingEntries);
    // The first entry's data claims to run over the second one.
    RawEntry first = Entry("a.bin", "aaaa");
    // The declared sizes of 60 exceed the 4 bytes actually written, so the first entry's data
    // claims the bytes where the second entry's header sits.
    first.compressedSize = 60;
    first.uncompressedSize = 60;
    EXPECT_EQ(OpenCode(ziptest::BuildRawZip({first, Entry("b.txt", "bee")}), dir),
              CZipException::overlappingEntries);
}

TEST(ZipOverlapTest, TheLastEntryReachingIntoTheDirectoryIsDamagedData) {
    TempDir dir;
    // A compressed size of 400000 reaches far beyond the archive's end. Opening must still
    // succeed; only extraction fails, leaving out empty.
    RawEntry last = Entry("a.bin", ziptest::TextData(5000, 1), 8);
    last.compressedSize = 400000;
    WriteFile(dir / "a.zip", ziptest::BuildRawZip({last}));
    fs::create_directories(dir / "out");
    CZipArchive zip;
    zip.OpenArchive((dir / "a.zip").string(), CZipArchive::zipOpenReadOnly);
    try {
        zip.ExtractEntry(0, (dir / "out").string());
        ADD_FAILURE() << "extracted";
    } catch (const CZipException& e) {
        EXPECT_EQ(e.code(), CZipException::badData);
    }
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

// A header with only the uncompressed size and the name set; the folder form gets a name ending in
// "/".
zip::CZipFileHeader Header(std::uint64_t size, bool folder = false) {
    zip::CZipFileHeader header;
    header.m_uUncomprSize = size;
    header.m_fileName = folder ? "d/" : "f";
    return header;
}

TEST(ZipFreeSpaceTest, TheFootprintRoundsEachFileToBlocksAndCountsAFolderAsOne) {
    // With 4096-byte blocks, 0 takes nothing, 1 and 4096 take one block each, 4097 takes two, and
    // the folder counts as one block: 20480 in total.
    EXPECT_EQ(zip::DeclaredFootprint(
                  {Header(0), Header(1), Header(4096), Header(4097), Header(0, true)}, 4096),
              0u + 4096 + 4096 + 8192 + 4096);
    // With block size 1 the sizes add exactly, to 8589934590, which needs more than 32 bits.
    EXPECT_EQ(zip::DeclaredFootprint({Header(0xFFFFFFFFu), Header(0xFFFFFFFFu)}, 1),
              2 * 0xFFFFFFFFull);
    // Declared ZIP64 sizes add up without wrapping round.
    EXPECT_EQ(zip::DeclaredFootprint({Header(~0ull - 10), Header(~0ull - 10)}, 4096), ~0ull);
    // The margin is 8 MiB for an empty footprint and 10 MiB for a 64 MiB one.
    EXPECT_EQ(zip::FreeSpaceMargin(0), 8u << 20);
    EXPECT_EQ(zip::FreeSpaceMargin(64u << 20), (8u << 20) + (2u << 20));
}

// A private 32 MiB tmpfs (needs root to mount).
class ZipFreeSpaceDiskTest : public testing::Test {
  protected:
    // Without root the test is skipped outside CI but must fail under CI, so the check is not
    // silently dropped there.
    void SetUp() override {
        fs::create_directories(disk_);
        if (mount("tmpfs", disk_.c_str(), "tmpfs", 0, "size=32m") != 0) {
            if (testsupport::InCi()) {
                FAIL() << "cannot mount a tmpfs under CI";
            }
            GTEST_SKIP() << "mounting a tmpfs needs root";
        }
        mounted_ = true;
    }
    // MNT_DETACH unmounts lazily, so the mount goes even if something still uses it. mounted_
    // keeps TearDown from unmounting after a skipped SetUp.
    void TearDown() override {
        if (mounted_) {
            umount2(disk_.c_str(), MNT_DETACH);
        }
    }

    // The code CheckFreeSpace throws for one entry declaring `declared` bytes, 0 when none.
    int CheckCode(std::uint32_t declared) {
        // Only the declared uncompressed size is raised; the real data stays 1000 bytes, so the
        // check works from declared sizes, not from the payload.
        RawEntry entry = Entry("big.bin", std::string(1000, 'b'), 8);
        entry.uncompressedSize = declared;
        WriteFile(dir_ / "a.zip", ziptest::BuildRawZip({Entry("small.txt", "small"), entry}));
        CZipArchive zip;
        zip.OpenArchive((dir_ / "a.zip").string(), CZipArchive::zipOpenReadOnly);
        try {
            zip.CheckFreeSpace(disk_.string());
        } catch (const CZipException& e) {
            return e.code();
        }
        return 0;
    }

    TempDir dir_;
    // dir_ is declared before disk_, so it is built first and can be used in disk_'s initializer.
    fs::path disk_ = dir_ / "disk";
    bool mounted_ = false;
};

TEST_F(ZipFreeSpaceDiskTest, DeclaredSizesMustFitWithTheMarginBeforeAnythingIsWritten) {
    // 1000 bytes and 16 MiB, each with the margin, fit in the 32 MiB tmpfs.
    EXPECT_EQ(CheckCode(1000), 0);
    EXPECT_EQ(CheckCode(16u << 20), 0);
    EXPECT_EQ(CheckCode(24u << 20), CZipException::notEnoughSpace);  // fits, but not the margin
    // A declared size close to 4 GiB is refused like any other oversized entry.
    EXPECT_EQ(CheckCode(0xFFFFFFF0u), CZipException::notEnoughSpace);
    // The check must write nothing to the target, not even the small entry.
    EXPECT_TRUE(fs::is_empty(disk_));
}

}  // namespace
