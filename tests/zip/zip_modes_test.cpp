#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/peers.h"
#include "tests/support/temp_dir.h"
#include "tests/zip/raw_zip.h"
#include "tests/zip/zip_test_util.h"
#include "zip/zip_archive.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::WriteFile;

// Sets the process umask for one test and puts the old one back.
class ScopedUmask {
  public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

  private:
    mode_t old_;
};

ziptest::RawEntry WithMode(std::string name, std::uint32_t mode, std::string content = "x") {
    ziptest::RawEntry entry = ziptest::Entry(std::move(name), std::move(content));
    entry.externalAttributes = mode << 16;
    return entry;
}

struct ModeCase {
    const char* label;
    mode_t umask;
    unsigned folder;    // expected for the world-writable, set-gid, sticky folder
    unsigned shared;    // for the world-writable file
    unsigned setUid;    // for the set-uid executable
    unsigned readOnly;  // for the read-only file
    friend void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.label; }
};

class ZipHostileModeTest : public testing::TestWithParam<ModeCase> {};

TEST_P(ZipHostileModeTest, ModesFromTheArchivePassTheUmaskAndLoseSetIdBits) {
    const ModeCase& c = GetParam();
    ScopedUmask mask(c.umask);
    TempDir dir;
    WriteFile(
        dir / "modes.zip",
        ziptest::BuildRawZip({WithMode("open/", 043777, ""), WithMode("open/shared.txt", 0100666),
                              WithMode("suid.bin", 0106755), WithMode("readonly.txt", 0100444)}));
    fs::create_directories(dir / "out");
    ASSERT_EQ(ziptest::ExtractAll((dir / "modes.zip").string(), (dir / "out").string()), 0);
    EXPECT_EQ(ziptest::PermissionBits(dir / "out/open"), c.folder);
    EXPECT_EQ(ziptest::PermissionBits(dir / "out/open/shared.txt"), c.shared);
    EXPECT_EQ(ziptest::PermissionBits(dir / "out/suid.bin"), c.setUid);
    EXPECT_EQ(ziptest::PermissionBits(dir / "out/readonly.txt"), c.readOnly);
}

INSTANTIATE_TEST_SUITE_P(Umasks, ZipHostileModeTest,
                         testing::Values(ModeCase{"usual", 022, 0755, 0644, 0755, 0444},
                                         ModeCase{"group", 027, 0750, 0640, 0750, 0440},
                                         ModeCase{"private", 077, 0700, 0600, 0700, 0400}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(ZipFolderModeTest, ThePackedFolderKeepsItsOwnModeForUsAndForUnzip) {
    ScopedUmask mask(022);
    TempDir dir;
    const fs::path top = dir / "src" / "private";
    WriteFile(top / "secret.txt", "secret");
    WriteFile(top / "team" / "plan.txt", "plan");
    fs::permissions(top / "team", static_cast<fs::perms>(0750));
    fs::permissions(top, static_cast<fs::perms>(0700));
    const std::string archive = (dir / "a.zip").string();
    ASSERT_EQ(ziptest::PackFolder(archive, top), 0);

    zip::CZipArchive zip;
    zip.OpenArchive(archive, zip::CZipArchive::zipOpenReadOnly);
    zip::CZipFileHeader first;
    ASSERT_TRUE(zip.GetEntryInfo(first, 0));
    zip.CloseArchive();
    EXPECT_EQ(first.GetFileName(), "private/");
    EXPECT_EQ(first.GetUnixMode().value_or(0), static_cast<mode_t>(040700));

    fs::create_directories(dir / "out");
    ASSERT_EQ(ziptest::ExtractAll(archive, (dir / "out").string()), 0);
    EXPECT_EQ(ziptest::PermissionBits(dir / "out/private"), 0700u);
    EXPECT_EQ(ziptest::PermissionBits(dir / "out/private/team"), 0750u);

    ORVO_REQUIRE_PROGRAM(unzip, "unzip");
    const auto unzipped =
        testsupport::RunCommand({unzip, "-q", archive, "-d", (dir / "unzipped").string()});
    ASSERT_EQ(unzipped.exitCode, 0) << unzipped.output;
    EXPECT_EQ(ziptest::PermissionBits(dir / "unzipped/private"), 0700u);
}

int Stop(std::uint64_t, std::uint64_t, void*) {
    return 0;
}

TEST(ZipFolderModeTest, AFailedAdditionTakesItsParentFolderEntriesWithIt) {
    TempDir dir;
    WriteFile(dir / "a" / "b" / "ok.txt", "ok");
    const std::string archive = (dir / "a.zip").string();
    zip::CZipArchive zip;
    zip.OpenArchive(archive, zip::CZipArchive::zipCreate);
    EXPECT_FALSE(
        zip.AddEntryFromFile((dir / "a" / "b" / "ok.txt").string(), dir.str(), -1, true, Stop));
    EXPECT_EQ(zip.GetEntryCount(), 0u);
    ASSERT_TRUE(zip.AddEntryFromFile((dir / "a" / "b" / "ok.txt").string(), dir.str()));
    // The folders came with the file; adding one of them again records nothing new.
    ASSERT_TRUE(zip.AddEntryFromFile((dir / "a").string(), dir.str()));
    EXPECT_EQ(zip.GetEntryCount(), 3u);
    zip.CloseArchive();
    zip.OpenArchive(archive, zip::CZipArchive::zipOpenReadOnly);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < zip.GetEntryCount(); ++i) {
        zip::CZipFileHeader header;
        ASSERT_TRUE(zip.GetEntryInfo(header, i));
        names.push_back(header.GetFileName());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a/", "a/b/", "a/b/ok.txt"}));
}

}  // namespace
