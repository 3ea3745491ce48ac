/*
 * Checks ZIP64 handling in both directions. WriteFarArchive builds a sparse archive byte by byte
 * with Le; its second entry starts at 5 GiB, so its central record must carry the offset in a
 * ZIP64 extra block and the archive needs ZIP64 end records. The first test reads that archive,
 * extracts it, appends an entry and checks the rewritten archive. A second test round-trips one
 * header through CentralRecord and ParseCentral. The parameterized test has the zip program and
 * Python build ZIP64 archives of a sample tree, then checks that extraction reproduces the tree
 * byte for byte.
 */
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/peers.h"
#include "tests/support/temp_dir.h"
#include "tests/zip/zip_peer_check.h"
#include "tests/zip/zip_test_util.h"
#include "zip/zip_archive.h"
#include "zip/zip_format.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::TempDir;
using testsupport::WriteFile;
using zip::CZipArchive;
using zip::CZipFileHeader;

// 5 GiB, which is 5368709120. That is above 0xFFFFFFFF (4294967295), so an offset at or past it
// cannot fit a 32-bit field.
constexpr std::uint64_t kFar = 5ull << 30;

// Appends the low `bytes` bytes of value, least significant first, because ZIP fields are
// little-endian. For example, 0x1234 with bytes 2 appends 0x34 and then 0x12. Higher bytes are
// dropped silently, so callers must pass values that fit.
void Le(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

// Builds a stored (method 0) local header of 30 fixed bytes, followed by the name and the data.
// "near.txt"/"near" gives 42 bytes and "far.txt"/"far away" gives 45. Both size fields are
// data.size() because nothing is compressed.
std::string LocalHeader(const std::string& name, const std::string& data) {
    std::string out;
    Le(out, 0x04034b50, 4);
    Le(out, 20, 2);
    Le(out, 0, 2);
    Le(out, 0, 2);
    Le(out, 0, 2);
    Le(out, 0x5821, 2);
    // The CRC covers the raw data, computed by zlib's crc32 from seed 0.
    Le(out, crc32(0, reinterpret_cast<const Bytef*>(data.data()), data.size()), 4);
    Le(out, data.size(), 4);
    Le(out, data.size(), 4);
    Le(out, name.size(), 2);
    Le(out, 0, 2);
    return out + name + data;
}

// Builds a 46-byte central record followed by the name and the extra field. At or above
// 0xFFFFFFFF, the offset moves into a 12-byte ZIP64 extra block (tag 1, length 8, then the 8-byte
// offset). The 32-bit field then holds 0xFFFFFFFF and the version needed rises from 20 to 45. The
// equality case also moves, because 0xFFFFFFFF itself is the marker. Example: far.txt at kFar
// gives 46 + 7 + 12 = 65 bytes, and near.txt at 0 gives 46 + 8 = 54.
std::string CentralRecord(const std::string& name, const std::string& data, std::uint64_t offset) {
    std::string extra;
    if (offset >= 0xFFFFFFFFu) {
        Le(extra, 1, 2);
        Le(extra, 8, 2);
        Le(extra, offset, 8);
    }
    std::string out;
    Le(out, 0x02014b50, 4);
    Le(out, 0x031E, 2);
    Le(out, extra.empty() ? 20 : 45, 2);
    Le(out, 0, 2);
    Le(out, 0, 2);
    Le(out, 0, 2);
    Le(out, 0x5821, 2);
    Le(out, crc32(0, reinterpret_cast<const Bytef*>(data.data()), data.size()), 4);
    Le(out, data.size(), 4);
    Le(out, data.size(), 4);
    Le(out, name.size(), 2);
    Le(out, extra.size(), 2);
    Le(out, 0, 2);
    Le(out, 0, 2);
    Le(out, 0, 2);
    // Stores Unix mode 0100644 in the high 16 bits of the external attributes.
    Le(out, 0100644u << 16, 4);
    Le(out, extra.empty() ? offset : 0xFFFFFFFFu, 4);
    return out + name + extra;
}

// near.txt at offset 0 and far.txt at 5 GiB, a hole in between (a sparse file, so it costs no
// disk), then the directory and the ZIP64 end records.
void WriteFarArchive(const fs::path& path) {
    const std::string nearLocal = LocalHeader("near.txt", "near");
    const std::string farLocal = LocalHeader("far.txt", "far away");
    const std::string directory =
        CentralRecord("near.txt", "near", 0) + CentralRecord("far.txt", "far away", kFar);
    // The directory follows far.txt's 45-byte local header directly, at kFar + 45. With a 119-byte
    // directory (54 + 65), the ZIP64 end record starts at kFar + 164.
    const std::uint64_t directoryStart = kFar + farLocal.size();
    const std::uint64_t recordStart = directoryStart + directory.size();
    std::string tail = directory;
    // This is the 56-byte ZIP64 end record. Its size field is 44 because it excludes the record's
    // own first 12 bytes. Both entry counts are 2, and the directory offset is the full 64-bit
    // directoryStart.
    Le(tail, 0x06064b50, 4);
    Le(tail, 44, 8);
    Le(tail, 0x032D, 2);
    Le(tail, 45, 2);
    Le(tail, 0, 4);
    Le(tail, 0, 4);
    Le(tail, 2, 8);
    Le(tail, 2, 8);
    Le(tail, directory.size(), 8);
    Le(tail, directoryStart, 8);
    // This is the 20-byte ZIP64 locator, holding the 64-bit offset of the record above and a disk
    // count of 1.
    Le(tail, 0x07064b50, 4);
    Le(tail, 0, 4);
    Le(tail, recordStart, 8);
    Le(tail, 1, 4);
    // In the classic end record, the 32-bit directory offset is 0xFFFFFFFF, so a reader must go
    // through the ZIP64 records to find the directory.
    Le(tail, 0x06054b50, 4);
    Le(tail, 0, 2);
    Le(tail, 0, 2);
    Le(tail, 2, 2);
    Le(tail, 2, 2);
    Le(tail, directory.size(), 4);
    Le(tail, 0xFFFFFFFFu, 4);
    Le(tail, 0, 2);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // Two writes at fixed offsets leave everything between byte 42 and kFar unwritten, yet the
    // file's size still extends past 5 GiB.
    ASSERT_EQ(::pwrite(fd, nearLocal.data(), nearLocal.size(), 0),
              static_cast<ssize_t>(nearLocal.size()));
    const std::string far = farLocal + tail;
    ASSERT_EQ(::pwrite(fd, far.data(), far.size(), static_cast<off_t>(kFar)),
              static_cast<ssize_t>(far.size()));
    ::close(fd);
}

// Lists each entry's name and local header offset as CZipArchive reports them, in directory order.
// A failed GetEntryInfo counts as a test failure, but the pair is still appended.
std::vector<std::pair<std::string, std::uint64_t>> NamesAndOffsets(const std::string& archive) {
    CZipArchive zip;
    zip.OpenArchive(archive, CZipArchive::zipOpenReadOnly);
    std::vector<std::pair<std::string, std::uint64_t>> out;
    for (std::size_t i = 0; i < zip.GetEntryCount(); ++i) {
        CZipFileHeader header;
        EXPECT_TRUE(zip.GetEntryInfo(header, i));
        out.emplace_back(header.GetFileName(), header.m_uOffset);
    }
    return out;
}

TEST(ZipZip64Test, OffsetsPastFourGiBAreReadAndWritten) {
    TempDir dir;
    const std::string archive = (dir / "far.zip").string();
    WriteFarArchive(archive);
    using Named = std::vector<std::pair<std::string, std::uint64_t>>;
    // The far offset must come back as the full 64-bit value from the ZIP64 block, not as the
    // 0xFFFFFFFF stored in the record.
    ASSERT_EQ(NamesAndOffsets(archive), (Named{{"near.txt", 0}, {"far.txt", kFar}}));
    fs::create_directories(dir / "out");
    ASSERT_EQ(ziptest::ExtractAll(archive, (dir / "out").string()), 0);
    EXPECT_EQ(ReadFile(dir / "out/far.txt"), "far away");

    // An entry added behind far.txt lies past 4 GiB, and so does the new directory.
    WriteFile(dir / "added.txt", "added late");
    {
        CZipArchive zip;
        zip.OpenArchive(archive, CZipArchive::zipOpen);
        // Passing the temp directory as the base gives the stored name "added.txt", which the
        // check on the third name relies on.
        ASSERT_TRUE(zip.AddEntryFromFile((dir / "added.txt").string(), dir.str()));
        zip.CloseArchive();
    }
    const Named named = NamesAndOffsets(archive);
    ASSERT_EQ(named.size(), 3u);
    EXPECT_EQ(named[2].first, "added.txt");
    // The new local header goes after far.txt, so its offset exceeds kFar and must also be written
    // through ZIP64.
    EXPECT_GT(named[2].second, kFar);
    ASSERT_EQ(ziptest::ExtractAll(archive, (dir / "out").string()), 0);
    EXPECT_EQ(ReadFile(dir / "out/added.txt"), "added late");
    // Other zip tools must accept the rewritten archive as well; 3 is the entry count they are
    // expected to find.
    ziptest::ExpectPeersAccept(archive, 3);
}

// Two of the values exceed 32 bits: 6 GiB uncompressed and a 5 GiB offset. The compressed size of
// 100 still fits its own field.
TEST(ZipZip64Test, RecordsMoveLargeValuesIntoOneZip64Block) {
    CZipFileHeader header;
    header.m_fileName = "big.bin";
    header.m_uUncomprSize = 6ull << 30;
    header.m_uComprSize = 100;
    header.m_uOffset = 5ull << 30;
    // A stale ZIP64 block is replaced, the other blocks stay.
    header.m_extraField = std::string("\x01\x00\x08\x00\x01\x02\x03\x04\x05\x06\x07\x08", 12) +
                          std::string("UT\x05\x00\x01\x00\x00\x00\x00", 9);
    // Serializing and then parsing back covers both the writer's ZIP64 block and the reader's use
    // of it.
    const std::string record = header.CentralRecord();
    zip::ByteReader reader(record);
    auto parsed = CZipFileHeader::ParseCentral(reader);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->m_uUncomprSize, 6ull << 30);
    EXPECT_EQ(parsed->m_uComprSize, 100u);
    EXPECT_EQ(parsed->m_uOffset, 5ull << 30);
    EXPECT_EQ(parsed->m_uVersionNeeded, 45);
    // Only the values that need it: uncompressed size and offset, 16 bytes.
    EXPECT_EQ(parsed->m_extraField.substr(0, 4), std::string("\x01\x00\x10\x00", 4));
    // The 20 bytes are the new ZIP64 block (a 4-byte header plus 16). The 9 bytes are the block
    // kept from before. The stale 12-byte block is gone.
    EXPECT_EQ(parsed->m_extraField.size(), 20u + 9u);
}

// One peer program invocation; label names the instantiated test.
struct PeerZip64Case {
    const char* label;
    const char* program;
    std::vector<std::string> arguments;  // run in the source folder; "@ARCHIVE@" is replaced
};

// Python writes ZIP64 blocks for every entry and ZIP64 end records (its count limit lowered).
constexpr const char* kPythonZip64 = R"PY(
import os, sys, zipfile
zipfile.ZIP_FILECOUNT_LIMIT = 1
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for root, dirs, files in os.walk(sys.argv[2]):
        for name in sorted(dirs):
            z.write(os.path.join(root, name))
        for name in sorted(files):
            path = os.path.join(root, name)
            with open(path, "rb") as src, z.open(zipfile.ZipInfo.from_file(path), "w",
                                                 force_zip64=True) as dest:
                dest.write(src.read())
)PY";

class ZipPeerZip64Test : public testing::TestWithParam<PeerZip64Case> {};

TEST_P(ZipPeerZip64Test, ArchivesWithZip64RecordsExtract) {
    ORVO_REQUIRE_PROGRAM(program, GetParam().program);
    // Runs the peers under a UTF-8 locale; the folder they archive has a non-ASCII name.
    setenv("LC_ALL", "C.UTF-8", 1);
    TempDir dir;
    ziptest::MakeSampleTree(dir / "src");
    const std::string archive = (dir / "peer.zip").string();
    std::vector<std::string> argv{program};
    // Copies each argument, swapping "@ARCHIVE@" for the absolute archive path so the peer writes
    // outside the folder it archives.
    for (std::string argument : GetParam().arguments) {
        argv.push_back(argument == "@ARCHIVE@" ? archive : argument);
    }
    // sh -c runs "$@" after the cd, with "sh" as $0 and the peer's argv as the rest. This way
    // arguments such as the Python script reach the program without shell parsing. Example result:
    // /bin/sh, -c, the cd command, sh, zip, -fz, and so on.
    const std::string command = "cd '" + (dir / "src").string() + "' && \"$@\"";
    argv.insert(argv.begin(), {"/bin/sh", "-c", command, "sh"});
    const auto made = RunCommand(argv);
    ASSERT_EQ(made.exitCode, 0) << made.output;
    // Without a ZIP64 end record, the archive would not exercise the ZIP64 path at all.
    ASSERT_NE(ReadFile(archive).find("PK\x06\x06"), std::string::npos) << "no ZIP64 end record";
    fs::create_directories(dir / "out");
    ASSERT_EQ(ziptest::ExtractAll(archive, (dir / "out").string()), 0);
    // Entries are stored relative to the source folder, so both trees must list the same relative
    // paths.
    EXPECT_EQ(ziptest::ListTree(dir / "out"), ziptest::ListTree(dir / "src"));
    for (const auto& relative : ziptest::ListTree(dir / "src")) {
        // Entries ending in '/' are directories; only files get a content comparison.
        if (relative.back() != '/') {
            EXPECT_EQ(ReadFile(dir / "out" / relative), ReadFile(dir / "src" / relative))
                << relative;
        }
    }
}

// The label becomes the test name suffix, for example
// Peers/ZipPeerZip64Test.ArchivesWithZip64RecordsExtract/python.
INSTANTIATE_TEST_SUITE_P(
    Peers, ZipPeerZip64Test,
    testing::Values(PeerZip64Case{"zip_forced", "zip", {"-fz", "-r", "-q", "@ARCHIVE@", "资料"}},
                    PeerZip64Case{
                        "python", "/usr/bin/python3", {"-c", kPythonZip64, "@ARCHIVE@", "资料"}}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
