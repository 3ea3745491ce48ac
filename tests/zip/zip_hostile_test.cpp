#include <unistd.h>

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
using zip::CZipArchive;
using zip::CZipException;
using ziptest::RawEntry;

// A destination folder "dest" next to a folder "outside" that must stay empty.
class ZipHostileArchiveTest : public testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(dir_ / "dest");
        fs::create_directories(dir_ / "outside");
    }
    std::string Dest() const { return (dir_ / "dest").string(); }
    std::string Outside() const { return (dir_ / "outside").string(); }

    // Opens `entries` and extracts entry 0; returns the exception's code, or 0 when none was
    // thrown.
    int ExtractFirst(const std::vector<RawEntry>& entries) {
        WriteFile(dir_ / "hostile.zip", ziptest::BuildRawZip(entries));
        CZipArchive zip;
        try {
            zip.OpenArchive((dir_ / "hostile.zip").string(), CZipArchive::zipOpenReadOnly);
            zip.ExtractEntry(0, Dest());
        } catch (const CZipException& e) {
            return e.code();
        }
        return 0;
    }

    void ExpectNothingOutside() {
        EXPECT_TRUE(ziptest::ListTree(dir_ / "outside").empty());
        const auto top = ziptest::ListTree(dir_.path());
        for (const auto& path : top) {
            EXPECT_TRUE(path.rfind("dest", 0) == 0 || path.rfind("outside", 0) == 0 ||
                        path == "hostile.zip")
                << "written outside the destination: " << path;
        }
    }

    TempDir dir_;
};

struct NameCase {
    const char* label;
    std::string name;
};

class ZipUnsafeNameTest : public ZipHostileArchiveTest,
                          public testing::WithParamInterface<NameCase> {};

TEST_P(ZipUnsafeNameTest, IsRefusedWithoutWritingAnything) {
    std::string name = GetParam().name;
    if (name.find("@OUTSIDE@") != std::string::npos) {
        name.replace(name.find("@OUTSIDE@"), 9, Outside());
    }
    for (std::uint16_t method : {0, 8}) {
        const RawEntry entry = ziptest::Entry(name, "evil", method);
        EXPECT_EQ(ExtractFirst({entry}), CZipException::unsafeName) << name;
    }
    ExpectNothingOutside();
    EXPECT_TRUE(ziptest::ListTree(dir_ / "dest").empty());
}

INSTANTIATE_TEST_SUITE_P(Names, ZipUnsafeNameTest,
                         testing::Values(NameCase{"parent", "../outside/evil.txt"},
                                         NameCase{"deep_parent", "a/b/../../../outside/evil.txt"},
                                         NameCase{"absolute", "@OUTSIDE@/evil.txt"},
                                         NameCase{"backslash_parent", "..\\outside\\evil.txt"},
                                         NameCase{"mixed_parent", "a\\..\\../outside/evil.txt"},
                                         NameCase{"drive", "C:\\outside\\evil.txt"},
                                         NameCase{"drive_relative", "c:evil.txt"},
                                         NameCase{"backslash_root", "\\outside\\evil.txt"},
                                         NameCase{"nul_byte", std::string("ok.txt\0/../../x", 15)},
                                         NameCase{"only_dots", "./."}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(ZipHostileArchiveTest, SymbolicLinkEntriesAreNeverCreated) {
    RawEntry link = ziptest::Entry("link", Outside());
    link.externalAttributes = 0120777u << 16;
    EXPECT_EQ(ExtractFirst({link}), CZipException::unsafeEntryType);
    RawEntry fifo = ziptest::Entry("fifo", "");
    fifo.externalAttributes = 0010644u << 16;
    EXPECT_EQ(ExtractFirst({fifo}), CZipException::unsafeEntryType);
    EXPECT_TRUE(ziptest::ListTree(dir_ / "dest").empty());
    ExpectNothingOutside();
}

TEST_F(ZipHostileArchiveTest, LinksAlreadyInTheDestinationAreNotFollowed) {
    ASSERT_EQ(symlink(Outside().c_str(), (dir_ / "dest" / "link").c_str()), 0);
    for (const char* name : {"link/evil.txt", "link/sub/evil.txt"}) {
        EXPECT_EQ(ExtractFirst({ziptest::Entry(name, "evil")}), CZipException::fileError) << name;
    }
    // A file entry named like the link replaces the link itself, not its target.
    EXPECT_EQ(ExtractFirst({ziptest::Entry("link", "plain")}), 0);
    EXPECT_FALSE(fs::is_symlink(dir_ / "dest" / "link"));
    EXPECT_EQ(ReadFile(dir_ / "dest" / "link"), "plain");
    ExpectNothingOutside();
}

struct LyingCase {
    const char* label;
    RawEntry entry;
    int code = CZipException::badData;
};

RawEntry Lying(std::uint16_t method, std::optional<std::uint32_t> compressed,
               std::optional<std::uint32_t> uncompressed, std::optional<std::string> data = {}) {
    RawEntry entry = ziptest::Entry("victim.txt", ziptest::TextData(50000, 11), method);
    entry.compressedSize = compressed;
    entry.uncompressedSize = uncompressed;
    entry.storedData = std::move(data);
    return entry;
}

class ZipLyingSizeTest : public ZipHostileArchiveTest,
                         public testing::WithParamInterface<LyingCase> {};

TEST_P(ZipLyingSizeTest, FailsAsDamagedAndKeepsTheExistingFile) {
    WriteFile(dir_ / "dest" / "victim.txt", "existing");
    const RawEntry filler = ziptest::Entry("filler.bin", ziptest::RandomData(100000, 12));
    EXPECT_EQ(ExtractFirst({GetParam().entry, filler}), GetParam().code);
    EXPECT_EQ(ReadFile(dir_ / "dest" / "victim.txt"), "existing");
    EXPECT_EQ(ziptest::ListTree(dir_ / "dest"), (std::vector<std::string>{"victim.txt"}));
    ExpectNothingOutside();
}

const std::string kDeflated = ziptest::RawDeflate(ziptest::TextData(50000, 11));

INSTANTIATE_TEST_SUITE_P(
    Sizes, ZipLyingSizeTest,
    testing::Values(
        LyingCase{"expands_beyond_declared", Lying(8, {}, 1000), CZipException::sizeExceeded},
        LyingCase{"shorter_than_declared", Lying(8, {}, 60000)},
        LyingCase{"stream_cut_short", Lying(8, static_cast<std::uint32_t>(kDeflated.size() / 2), {},
                                            kDeflated.substr(0, kDeflated.size() / 2))},
        LyingCase{"bytes_after_stream", Lying(8, {}, {}, kDeflated + "trailing")},
        // Its data would run over the next entry's header.
        LyingCase{"reaches_into_next_entry", Lying(8, 400000, {}),
                  CZipException::overlappingEntries},
        LyingCase{"stored_sizes_differ", Lying(0, 40000, {})},
        LyingCase{"not_deflate_data", Lying(8, {}, {}, std::string(5000, '\xFF'))}),
    [](const auto& info) { return std::string(info.param.label); });

struct OpenCase {
    const char* label;
    std::string bytes;
    int code;
    friend void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.label; }
};

std::string ValidArchive() {
    return ziptest::BuildRawZip({ziptest::Entry("a.txt", "alpha"), ziptest::Entry("b.txt", "beta"),
                                 ziptest::Entry("c.txt", "gamma")});
}

std::string WithU32At(std::string bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    return bytes;
}

std::string CutOutOfDirectory(std::string bytes) {
    // Remove 10 bytes from the middle of the central directory, keeping the end record.
    const std::size_t directory = bytes.find("PK\x01\x02");
    bytes.erase(directory + 20, 10);
    return bytes;
}

class ZipDamagedDirectoryTest : public testing::TestWithParam<OpenCase> {};

TEST_P(ZipDamagedDirectoryTest, OpeningThrows) {
    TempDir dir;
    WriteFile(dir / "a.zip", GetParam().bytes);
    CZipArchive zip;
    try {
        zip.OpenArchive((dir / "a.zip").string(), CZipArchive::zipOpenReadOnly);
        ADD_FAILURE() << "opened";
    } catch (const CZipException& e) {
        EXPECT_EQ(e.code(), GetParam().code) << e.what();
    }
    EXPECT_FALSE(zip.IsOpen());
}

ziptest::RawArchiveOptions Options(bool zip64Locator, std::uint16_t disk, std::string prefix) {
    ziptest::RawArchiveOptions options;
    options.zip64Locator = zip64Locator;
    options.disk = disk;
    options.prefix = std::move(prefix);
    return options;
}

// Its size field announces a ZIP64 value, but the ZIP64 block is too short to hold it.
RawEntry ShortZip64Block() {
    RawEntry entry = ziptest::Entry("big", "x");
    entry.uncompressedSize = 0xFFFFFFFFu;
    entry.extra = std::string("\x01\x00\x04\x00\x01\x00\x00\x00", 8);
    return entry;
}

INSTANTIATE_TEST_SUITE_P(
    Archives, ZipDamagedDirectoryTest,
    testing::Values(
        OpenCase{"cut_before_end_record", ValidArchive().substr(0, ValidArchive().size() - 30),
                 CZipException::badArchive},
        OpenCase{"cut_inside_directory", CutOutOfDirectory(ValidArchive()),
                 CZipException::badArchive},
        OpenCase{"more_entries_than_records",
                 ValidArchive()
                     .replace(ValidArchive().size() - 12, 2, "\x09\x00", 2)
                     .replace(ValidArchive().size() - 14, 2, "\x09\x00", 2),
                 CZipException::badArchive},
        OpenCase{"directory_offset_past_end",
                 WithU32At(ValidArchive(), ValidArchive().size() - 6, 0x00100000),
                 CZipException::badArchive},
        OpenCase{"entry_offset_in_directory",
                 WithU32At(ValidArchive(), ValidArchive().find("PK\x01\x02") + 42, 0x7FFF),
                 CZipException::badArchive},
        // A ZIP64 locator that leads to no ZIP64 end record.
        OpenCase{"zip64_locator_without_record",
                 ziptest::BuildRawZip({ziptest::Entry("a", "a")}, Options(true, 0, "")),
                 CZipException::badArchive},
        OpenCase{"zip64_block_too_short", ziptest::BuildRawZip({ShortZip64Block()}),
                 CZipException::badArchive},
        OpenCase{"second_volume",
                 ziptest::BuildRawZip({ziptest::Entry("a", "a")}, Options(false, 1, "")),
                 CZipException::multiVolume}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ZipHostileArchiveTest, EncryptedAndUnknownMethodsAreRefusedNotMisread) {
    RawEntry encrypted = ziptest::Entry("secret.txt", "plain");
    encrypted.flags = 0x0001;
    EXPECT_EQ(ExtractFirst({encrypted}), CZipException::encrypted);
    RawEntry bzip2 = ziptest::Entry("packed.txt", "plain", 12);
    EXPECT_EQ(ExtractFirst({bzip2}), CZipException::unsupportedMethod);
    EXPECT_TRUE(ziptest::ListTree(dir_ / "dest").empty());
}

TEST_F(ZipHostileArchiveTest, DataInFrontOfTheArchiveIsSkipped) {
    const std::string bytes =
        ziptest::BuildRawZip({ziptest::Entry("d/x.txt", ziptest::TextData(3000, 13), 8)},
                             Options(false, 0, std::string(4096, 'S')));
    WriteFile(dir_ / "sfx.zip", bytes);
    EXPECT_EQ(ziptest::ExtractAll((dir_ / "sfx.zip").string(), Dest()), 0);
    EXPECT_EQ(ReadFile(dir_ / "dest" / "d" / "x.txt"), ziptest::TextData(3000, 13));
}

}  // namespace
