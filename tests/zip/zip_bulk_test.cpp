#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/peers.h"
#include "tests/support/temp_dir.h"
#include "tests/zip/zip_peer_check.h"
#include "tests/zip/zip_test_util.h"
#include "zip/zip_archive.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;
using zip::CZipArchive;

// 70 folders of 1,000 tiny files: more entries than the classic end record can count.
fs::path MakeManyFiles(const fs::path& base) {
    const fs::path top = base / "many";
    for (int folder = 0; folder < 70; ++folder) {
        const fs::path sub = top / ("d" + std::to_string(folder));
        fs::create_directories(sub);
        for (int file = 0; file < 1000; ++file) {
            const std::string name = "f" + std::to_string(file);
            const int fd = ::open((sub / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            EXPECT_GE(fd, 0);
            EXPECT_EQ(::write(fd, name.data(), name.size()), static_cast<ssize_t>(name.size()));
            ::close(fd);
        }
    }
    return top;
}

TEST(ZipZip64Test, SeventyThousandFilesPackAndEveryPeerReadsThem) {
    TempDir dir;
    const fs::path top = MakeManyFiles(dir / "src");
    const std::string archive = (dir / "many.zip").string();
    ASSERT_EQ(ziptest::PackFolder(archive, top), 0);
    constexpr std::size_t kEntries = 70000 + 70 + 1;  // files, their folders, "many/"
    ziptest::ExpectPeersAccept(archive, kEntries);

    CZipArchive zip;
    zip.OpenArchive(archive, CZipArchive::zipOpenReadOnly);
    ASSERT_EQ(zip.GetEntryCount(), kEntries);
    fs::create_directories(dir / "out");
    ASSERT_TRUE(zip.ExtractEntry(kEntries - 1, (dir / "out").string()));
    EXPECT_EQ(ReadFile(dir / "out/many/d9/f999"), "f999");  // the last in packing order
    zip.CloseArchive();

    // 7z writes ZIP64 end records for as many entries; we read its archive.
    ORVO_REQUIRE_PROGRAM(sevenZip, "7z");
    const std::string peer = (dir / "peer.zip").string();
    const auto made = testsupport::RunCommand({"/bin/sh", "-c",
                                               "cd \"$1\" && \"$2\" a -tzip -mx=0 -bd \"$3\" many",
                                               "sh", (dir / "src").string(), sevenZip, peer});
    ASSERT_EQ(made.exitCode, 0) << made.output.substr(0, 2000);
    ASSERT_NE(ReadFile(peer).find("PK\x06\x06"), std::string::npos) << "no ZIP64 end record";
    zip.OpenArchive(peer, CZipArchive::zipOpenReadOnly);
    EXPECT_EQ(zip.GetEntryCount(), kEntries);
    std::size_t found = 0;
    for (std::size_t i = 0; i < zip.GetEntryCount(); ++i) {
        zip::CZipFileHeader header;
        ASSERT_TRUE(zip.GetEntryInfo(header, i));
        if (header.GetFileName() == "many/d42/f7") {
            fs::create_directories(dir / "peer_out");
            ASSERT_TRUE(zip.ExtractEntry(i, (dir / "peer_out").string()));
            ++found;
        }
    }
    EXPECT_EQ(found, 1u);
    EXPECT_EQ(ReadFile(dir / "peer_out/many/d42/f7"), "f7");
}

}  // namespace
