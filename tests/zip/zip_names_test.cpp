/*
 * Table-driven tests for the name and time helpers. DecodeEntryName must turn raw entry bytes into
 * UTF-8 by weighing the UTF-8 flag, a Unicode Path extra field, UTF-8 validity, GBK and CP437.
 * SafeEntryComponents must split a stored name into path parts or refuse it. EntryNameForPath must
 * turn a disk path into a name relative to a root, and the DOS time converters must round and
 * clamp. Each parameterised suite names its cases by their label, so a failure points straight at
 * the case.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <optional>

#include "zip/zip_entry_path.h"
#include "zip/zip_name_codec.h"
#include "zip/zip_time.h"

namespace {

// One decoding case: the raw name bytes, the general-purpose flags, the host-system byte (0, 3 and
// 10 are labelled windows, unix and ntfs below), the whole extra-field area, and the UTF-8 name
// expected back.
struct DecodeCase {
    const char* label;
    std::string raw;
    std::uint16_t flags;
    std::uint8_t host;
    std::string extra;
    std::string expected;
};

// Builds one extra-field record: a two-byte header ID and a little-endian 16-bit length, then a
// block made of version 1, the CRC-32 of the raw name bytes in little-endian order, and the UTF-8
// name. With goodCrc false the low 16 bits of the CRC are flipped, so the record no longer matches
// raw.
std::string UnicodePathExtra(const std::string& raw, const std::string& utf8, bool goodCrc) {
    std::uint32_t crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uInt>(raw.size())));
    if (!goodCrc) {
        crc ^= 0xFFFF;
    }
    std::string block;
    block.push_back(1);
    for (int i = 0; i < 4; ++i) {
        block.push_back(static_cast<char>((crc >> (8 * i)) & 0xFF));
    }
    block += utf8;
    std::string extra = "\x75\x70";
    // The length counts only the block, which is 1 + 4 + utf8.size() bytes, e.g. 14 for the 9-byte
    // "other.doc".
    extra.push_back(static_cast<char>(block.size() & 0xFF));
    extra.push_back(static_cast<char>(block.size() >> 8));
    return extra + block;
}

const std::string kGbkName = "\xD7\xCA\xC1\xCF/\xB1\xA8\xB8\xE6.doc";  // 资料/报告.doc
const std::string kUtf8Name = "资料/报告.doc";

class ZipDecodeEntryNameTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(ZipDecodeEntryNameTest, PicksTheEncodingTheEvidenceSupports) {
    const auto& c = GetParam();
    EXPECT_EQ(zip::DecodeEntryName(c.raw, c.flags, c.host, c.extra), c.expected);
}

// The unicode_path_extra case wins over a plain ASCII raw name because its CRC matches. The stale
// case must still yield the GBK reading because the CRC mismatch makes the extra field's
// "other.doc" ignored. The last case shows that a set UTF-8 flag is overruled when the bytes are
// not valid UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Names, ZipDecodeEntryNameTest,
    testing::Values(
        DecodeCase{"ascii", "docs/x.txt", 0, 0, "", "docs/x.txt"},
        DecodeCase{"utf8_flag", kUtf8Name, 0x0800, 0, "", kUtf8Name},
        DecodeCase{"gbk_from_windows", kGbkName, 0, 0, "", kUtf8Name},
        DecodeCase{"gbk_from_ntfs", kGbkName, 0, 10, "", kUtf8Name},
        // GBK bytes are not valid UTF-8, so a Unix origin does not mislead.
        DecodeCase{"gbk_from_unix", kGbkName, 0, 3, "", kUtf8Name},
        // Info-ZIP zip on Linux stores UTF-8 without the flag; read as GBK it would garble.
        DecodeCase{"utf8_from_unix_without_flag", kUtf8Name, 0, 3, "", kUtf8Name},
        DecodeCase{"unicode_path_extra", "AAAA/BBBB.doc", 0, 0,
                   UnicodePathExtra("AAAA/BBBB.doc", kUtf8Name, true), kUtf8Name},
        DecodeCase{"unicode_path_extra_stale", kGbkName, 0, 0,
                   UnicodePathExtra(kGbkName, "other.doc", false), kUtf8Name},
        DecodeCase{"cp437_when_not_gbk", "caf\x82\xFF", 0, 0, "", "caf\u00e9\u00a0"},
        DecodeCase{"bad_utf8_despite_flag", kGbkName, 0x0800, 0, "", kUtf8Name}),
    [](const auto& info) { return std::string(info.param.label); });

// A split case: expected holds the parts, or nullopt when the name must be refused. A name is
// refused when it is empty, starts with a separator, has a drive prefix, or has any component that
// is exactly "..", with either separator; "./" gives an empty list, not nullopt, and a colon after
// the first component is kept.
struct ComponentsCase {
    const char* label;
    std::string name;
    std::optional<std::vector<std::string>> expected;
};

class ZipSafeEntryComponentsTest : public testing::TestWithParam<ComponentsCase> {};

TEST_P(ZipSafeEntryComponentsTest, SplitsOrRefuses) {
    EXPECT_EQ(zip::SafeEntryComponents(GetParam().name), GetParam().expected);
}

using V = std::vector<std::string>;
INSTANTIATE_TEST_SUITE_P(
    Names, ZipSafeEntryComponentsTest,
    testing::Values(ComponentsCase{"plain", "a/b/c.txt", V{"a", "b", "c.txt"}},
                    ComponentsCase{"folder", "a/b/", V{"a", "b"}},
                    ComponentsCase{"windows_separators", "a\\b\\c.txt", V{"a", "b", "c.txt"}},
                    ComponentsCase{"dots_dropped", "./a//./b", V{"a", "b"}},
                    ComponentsCase{"dots_in_names_kept", "a/..b/c..", V{"a", "..b", "c.."}},
                    ComponentsCase{"colon_later_kept", "a/b:c", V{"a", "b:c"}},
                    ComponentsCase{"itself", "./", V{}}, ComponentsCase{"empty", "", std::nullopt},
                    ComponentsCase{"parent", "a/../../b", std::nullopt},
                    ComponentsCase{"parent_at_end", "a/..", std::nullopt},
                    ComponentsCase{"absolute", "/etc/passwd", std::nullopt},
                    ComponentsCase{"drive", "D:/x", std::nullopt},
                    ComponentsCase{"backslash_parent", "..\\x", std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

// A naming case. fullPath false keeps only the last component, and directory true appends "/". The
// root matches with or without leading and trailing slashes, but only at a whole-component
// boundary, so "/a/bc" under "a/b" keeps its full name. "." and ".." are resolved first, and a
// path equal to the root names nothing ("").
struct PathCase {
    const char* label;
    std::string path;
    std::string root;
    bool fullPath;
    bool directory;
    std::string expected;
};

class ZipEntryNameForPathTest : public testing::TestWithParam<PathCase> {};

TEST_P(ZipEntryNameForPathTest, NamesRelativeToTheRoot) {
    const auto& c = GetParam();
    EXPECT_EQ(zip::EntryNameForPath(c.path, c.root, c.fullPath, c.directory), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ZipEntryNameForPathTest,
    testing::Values(
        PathCase{"below_root", "/a/b/docs/x.txt", "a/b/", true, false, "docs/x.txt"},
        PathCase{"root_with_slash", "/a/b/docs/x.txt", "/a/b", true, false, "docs/x.txt"},
        PathCase{"folder", "/a/b/docs/sub", "a/b/", true, true, "docs/sub/"},
        PathCase{"root_is_not_a_folder_boundary", "/a/bc/x.txt", "a/b", true, false, "a/bc/x.txt"},
        PathCase{"other_root", "/c/x.txt", "a/b/", true, false, "c/x.txt"},
        PathCase{"normalised", "/a/b/./docs/../docs/x.txt", "a/b/", true, false, "docs/x.txt"},
        PathCase{"name_only", "/a/b/docs/x.txt", "a/b/", false, false, "x.txt"},
        PathCase{"root_itself", "/a/b", "/a/b/", true, true, ""},
        PathCase{"chinese", "/home/u/资料/报告.doc", "home/u/", true, false, "资料/报告.doc"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ZipTimeTest, DosTimesRoundTripInEvenSecondsAndClampToTheFormat) {
    const std::time_t t = 1700000001;  // odd second: stored as the even second before
    const zip::DosDateTime dos = zip::ToDosDateTime(t);
    EXPECT_EQ(zip::FromDosDateTime(dos.date, dos.time), t - 1);
    const zip::DosDateTime early = zip::ToDosDateTime(0);  // 1970: before the format's epoch
    // DOS dates pack the year minus 1980 in bits 9-15, the month in bits 5-8 and the day in bits
    // 0-4. So 1970 clamps to the earliest date, 1980-01-01, with time 0.
    EXPECT_EQ(early.date, (0 << 9) | (1 << 5) | 1);
    EXPECT_EQ(early.time, 0);
}

}  // namespace
