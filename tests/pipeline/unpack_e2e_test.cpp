#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>

#include "tests/pipeline/e2e_fixture.h"
#include "tests/support/peers.h"
#include "tests/zip/raw_zip.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        names.push_back(fs::relative(e.path(), folder).string() + (e.is_directory() ? "/" : ""));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// An archive whose three central records all point at one deflated entry of 1 MiB.
std::string OverlappingArchive() {
    std::string bytes =
        ziptest::BuildRawZip({ziptest::Entry("bomb/a.bin", std::string(1 << 20, 'a'), 8)});
    const std::size_t central = bytes.find("PK\x01\x02");
    const std::size_t end = bytes.find("PK\x05\x06");
    const std::string record = bytes.substr(central, end - central);
    std::string copies = record;
    for (char suffix : {'b', 'c'}) {
        std::string copy = record;
        copy[copy.size() - 5] = suffix;  // "bomb/a.bin" -> "bomb/b.bin", "bomb/c.bin"
        copies += copy;
    }
    std::string out = bytes.substr(0, central) + copies + bytes.substr(end);
    const std::size_t tail = out.size() - 22;
    out[tail + 8] = out[tail + 10] = 3;  // entries on this disk and in all
    const auto size = static_cast<std::uint32_t>(copies.size());
    for (int i = 0; i < 4; ++i)
        out[tail + 12 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    return out;
}

// A good first entry, then one that inflates to 1 MiB although it declares 1,000 bytes.
std::string ExpandingArchive() {
    ziptest::RawEntry liar = ziptest::Entry("bomb/big.bin", std::string(1 << 20, 'z'), 8);
    liar.uncompressedSize = 1000;
    return ziptest::BuildRawZip({ziptest::Entry("bomb/first.txt", "first"), liar});
}

// Declares 64 MiB, far more than the 32 MiB disk holds; its data is small.
std::string TooLargeArchive() {
    ziptest::RawEntry huge = ziptest::Entry("bomb/huge.bin", std::string(1000, 'h'), 8);
    huge.uncompressedSize = 64u << 20;
    return ziptest::BuildRawZip({ziptest::Entry("bomb/first.txt", "first"), huge});
}

struct HostileCase {
    const char* name;
    std::string (*archive)();
    const char* reason;  // part of the message
    friend void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }
};

class UnpackRefusal : public PipelineE2E, public testing::WithParamInterface<HostileCase> {};

TEST_P(UnpackRefusal, RemovesWhatItWroteSaysWhyAndKeepsTheArchive) {
    testsupport::ScopedTmpfs disk(dir_ / "out", "size=32m,mode=0700");
    if (!disk.mounted()) {
        if (testsupport::InCi())
            FAIL() << "cannot mount a tmpfs under CI";
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    const std::string archive = GetParam().archive();
    auto file = WriteFile(dir_ / "src/bomb.ZIP", archive);
    fs::create_directories(dir_ / "box");
    Encrypt(*Request({file.string()}, (dir_ / "box").string(), false));
    ASSERT_TRUE(boxes_.texts().empty()) << boxes_.texts().front();

    Decrypt({(dir_ / "box/bomb.ZIP.P7M").string()}, (dir_ / "out").string());
    ASSERT_EQ(boxes_.texts().size(), 1u);
    EXPECT_NE(boxes_.texts()[0].find(GetParam().reason), std::string::npos) << boxes_.texts()[0];
    EXPECT_NE(boxes_.texts()[0].find((dir_ / "out/bomb.ZIP").string()), std::string::npos);
    EXPECT_EQ(Names(dir_ / "out"), (std::vector<std::string>{"bomb.ZIP"}));
    EXPECT_EQ(ReadFile(dir_ / "out/bomb.ZIP"), archive);
}

INSTANTIATE_TEST_SUITE_P(
    Archives, UnpackRefusal,
    testing::Values(HostileCase{"Overlapping", OverlappingArchive, "相互重叠"},
                    HostileCase{"ExpandsBeyondItsSize", ExpandingArchive, "超过了其声明的大小"},
                    HostileCase{"LargerThanTheFreeSpace", TooLargeArchive, "磁盘空间不足"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PipelineE2E, AnArchiveOfOneFolderUnpacksIntoOneLevelAlsoUnderACopyName) {
    WriteFile(dir_ / "src/docs/a.txt", "a");
    WriteFile(dir_ / "src/docs/sub/b.txt", "b");
    fs::permissions(dir_ / "src/docs", static_cast<fs::perms>(0700));
    fs::create_directories(dir_ / "box");
    Encrypt(*Request({(dir_ / "src/docs").string()}, (dir_ / "box").string(), false));
    ASSERT_TRUE(boxes_.texts().empty()) << boxes_.texts().front();
    fs::create_directories(dir_ / "out");
    for (int i = 0; i < 2; ++i)
        Decrypt({(dir_ / "box/docs.ZIP.P7M").string()}, (dir_ / "out").string());
    EXPECT_TRUE(boxes_.texts().empty()) << boxes_.texts().front();
    const std::vector<std::string> content{"a.txt", "sub/", "sub/b.txt"};
    EXPECT_EQ(Names(dir_ / "out/docs"), content);
    EXPECT_EQ(Names(dir_ / "out/(复件1)docs"), content);
    EXPECT_EQ(ReadFile(dir_ / "out/docs/sub/b.txt"), "b");
    // The unpack folder takes the mode of the packed folder.
    EXPECT_EQ(fs::status(dir_ / "out/docs").permissions() & fs::perms::all,
              static_cast<fs::perms>(0700));
}

}  // namespace
}  // namespace e2e
