/*
 * End-to-end tests of CZipArchive. Sample trees are packed through the helpers, read back header
 * by header, extracted again and compared with the source on names, bytes, modes and times. Other
 * cases drive the archive directly. They check that a progress callback can stop adding or
 * extracting without leaving partial data, that CRC mismatches and non-archives throw
 * CZipException with a specific code, that an archive reopened with zipOpen takes more entries,
 * and that level 0 stores while other levels deflate. A written archive is closed before it is
 * reopened for reading.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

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
using zip::CZipFileHeader;

TEST(ZipRoundTripTest, TreeComesBackWithNamesContentModesAndTimes) {
    TempDir dir;
    const fs::path top = ziptest::MakeSampleTree(dir / "src");
    const std::string archive = (dir / "a.zip").string();
    ASSERT_EQ(ziptest::PackFolder(archive, top), 0);

    CZipArchive zip;
    zip.OpenArchive(archive, CZipArchive::zipOpenReadOnly);
    std::map<std::string, CZipFileHeader> byName;
    // Headers are keyed by name, so the checks below do not depend on entry order.
    for (std::size_t i = 0; i < zip.GetEntryCount(); ++i) {
        CZipFileHeader header;
        ASSERT_TRUE(zip.GetEntryInfo(header, i));
        byName[header.GetFileName()] = header;
    }
    CZipFileHeader unused;
    // An index equal to the count is out of range and must make GetEntryInfo return false, not
    // throw.
    EXPECT_FALSE(zip.GetEntryInfo(unused, zip.GetEntryCount()));
    zip.CloseArchive();
    ASSERT_EQ(byName.size(), 8u);  // the packed folder itself has an entry too
    // Every name begins with the packed folder's own name because PackFolder strips only the
    // folder's parent. Each entry must carry the UTF-8 flag and host system 3, the Unix value.
    for (const auto& [name, header] : byName) {
        EXPECT_EQ(name.rfind("资料/", 0), 0u) << name;
        EXPECT_NE(header.m_uFlag & 0x0800, 0) << name;  // UTF-8 flag
        EXPECT_EQ(header.GetSystemCompatibility(), 3) << name;
    }
    EXPECT_TRUE(byName.at("资料/").IsDirectory());
    EXPECT_TRUE(byName.at("资料/空/").IsDirectory());
    // The 5000 bytes of repetitive text must be deflated (method 8) to under half their size,
    // while the empty file is stored (method 0).
    EXPECT_EQ(byName.at("资料/报告.doc").m_uMethod, 8);
    EXPECT_LT(byName.at("资料/报告.doc").m_uComprSize, 5000u / 2);
    EXPECT_EQ(byName.at("资料/empty.txt").m_uMethod, 0);
    // Only the permission bits are compared: the 0750 set by MakeSampleTree must come back from
    // the header.
    EXPECT_EQ(byName.at("资料/run.sh").GetUnixMode().value_or(0) & 07777, 0750u);

    const fs::path out = dir / "out";
    fs::create_directories(out);
    ASSERT_EQ(ziptest::ExtractAll(archive, out.string()), 0);
    // Extraction must recreate exactly the source tree, folders included, with nothing extra.
    EXPECT_EQ(ziptest::ListTree(out), ziptest::ListTree(dir / "src"));
    // Folder times are not compared, because writing files into a folder updates its modification
    // time.
    for (const auto& path : ziptest::PackingOrder(top)) {
        const fs::path copy = out / fs::relative(path, dir / "src");
        if (!fs::is_directory(path)) {
            // Exact equality relies on MakeSampleTree using even-second times, since DOS times
            // keep only even seconds.
            EXPECT_EQ(ziptest::ModificationTime(copy), ziptest::ModificationTime(path)) << path;
            EXPECT_EQ(ReadFile(copy), ReadFile(path)) << path;
            EXPECT_EQ(ziptest::PermissionBits(copy), ziptest::PermissionBits(path)) << path;
        }
    }
}

TEST(ZipRoundTripTest, ArchiveBytesDoNotDependOnThreadsOrLookAhead) {
    TempDir dir;
    const fs::path top = ziptest::MakeSampleTree(dir / "src");
    // One thread without PrepareEntries is set against four threads with it. The bytes must be
    // identical, so neither setting may change entry order, headers or compressed data.
    ASSERT_EQ(ziptest::PackFolder((dir / "one.zip").string(), top, 1, false), 0);
    ASSERT_EQ(ziptest::PackFolder((dir / "four.zip").string(), top, 4, true), 0);
    const std::string one = ReadFile(dir / "one.zip");
    EXPECT_EQ(one, ReadFile(dir / "four.zip"));
    EXPECT_GT(one.size(), 600000u);  // the random third does not shrink
    EXPECT_LT(one.size(), 760000u);  // and does not grow either; the 1 MB of text shrinks a lot
}

TEST(ZipRoundTripTest, ExtractingReplacesAnExistingFile) {
    TempDir dir;
    const fs::path top = ziptest::MakeSampleTree(dir / "src");
    const std::string archive = (dir / "a.zip").string();
    ASSERT_EQ(ziptest::PackFolder(archive, top), 0);
    const fs::path out = dir / "out";
    // The destination already holds a read-only (0400) file under the entry's name, and extraction
    // must still replace its content.
    WriteFile(out / "资料" / "报告.doc", "old content");
    fs::permissions(out / "资料" / "报告.doc", static_cast<fs::perms>(0400));
    ASSERT_EQ(ziptest::ExtractAll(archive, out.string()), 0);
    EXPECT_EQ(ReadFile(out / "资料" / "报告.doc"), ReadFile(top / "报告.doc"));
    EXPECT_EQ(ziptest::ListTree(out), ziptest::ListTree(dir / "src"));  // no stray temp files
}

// Progress callback for the stop tests. It counts its calls through data and returns 1, which
// stops the operation, when done is 0. The tests expect exactly one call, so the first call must
// report zero bytes done.
int StopAfterFirstPiece(std::uint64_t /*total*/, std::uint64_t done, void* data) {
    auto* calls = static_cast<int*>(data);
    ++*calls;
    return done == 0 ? 1 : 0;
}

TEST(ZipRoundTripTest, StopWhileAddingLeavesTheArchiveAsBefore) {
    TempDir dir;
    WriteFile(dir / "small.txt", "first");
    WriteFile(dir / "large.bin", ziptest::TextData(3 * 1024 * 1024, 5));
    WriteFile(dir / "after.txt", "third");
    const std::string archive = (dir / "a.zip").string();
    CZipArchive zip;
    zip.OpenArchive(archive, CZipArchive::zipCreate);
    ASSERT_TRUE(zip.AddEntryFromFile((dir / "small.txt").string(), dir.str()));
    int calls = 0;
    // The stopped addition returns false and must not count as an entry; the next addition must
    // still work.
    EXPECT_FALSE(zip.AddEntryFromFile((dir / "large.bin").string(), dir.str(), -1, true,
                                      StopAfterFirstPiece, &calls));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(zip.GetEntryCount(), 1u);
    ASSERT_TRUE(zip.AddEntryFromFile((dir / "after.txt").string(), dir.str()));
    zip.CloseArchive();
    EXPECT_LT(fs::file_size(archive), 1000u);  // nothing of the stopped entry is left

    const fs::path out = dir / "out";
    fs::create_directories(out);
    ASSERT_EQ(ziptest::ExtractAll(archive, out.string()), 0);
    // Only the two completed entries come back, listed in sorted ListTree form.
    EXPECT_EQ(ziptest::ListTree(out), (std::vector<std::string>{"after.txt", "small.txt"}));
    EXPECT_EQ(ReadFile(out / "after.txt"), "third");
}

TEST(ZipRoundTripTest, StopWhileExtractingKeepsTheExistingFileAndLeavesNoPart) {
    TempDir dir;
    WriteFile(dir / "src" / "large.bin", ziptest::TextData(2 * 1024 * 1024, 6));
    const std::string archive = (dir / "a.zip").string();
    ASSERT_EQ(ziptest::PackFolder(archive, dir / "src"), 0);
    const fs::path out = dir / "out";
    WriteFile(out / "src" / "large.bin", "precious");

    CZipArchive zip;
    zip.OpenArchive(archive, CZipArchive::zipOpenReadOnly);
    ASSERT_EQ(zip.GetEntryCount(), 2u);  // "src/", then its file
    int calls = 0;
    // Entry 1 is the file; fullPath true rebuilds "src/large.bin" under out, and no new name is
    // given. After the stop, the old content must be intact and no partial or temporary file may
    // remain beside it.
    EXPECT_FALSE(zip.ExtractEntry(1, out.string(), true, {}, StopAfterFirstPiece, &calls));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ReadFile(out / "src" / "large.bin"), "precious");
    EXPECT_EQ(ziptest::ListTree(out), (std::vector<std::string>{"src/", "src/large.bin"}));
}

TEST(ZipRoundTripTest, CrcMismatchThrowsAndKeepsTheExistingFile) {
    TempDir dir;
    // Two raw entries with wrong CRCs: a stored one off by a single bit, and a deflated one with
    // an arbitrary value. Both the stored and the inflate path must therefore check the CRC.
    ziptest::RawEntry stored = ziptest::Entry("a.txt", "hello world");
    stored.crc = ziptest::Crc32("hello world") ^ 1;
    ziptest::RawEntry deflated = ziptest::Entry("b.txt", ziptest::TextData(20000, 7), 8);
    deflated.crc = 12345;
    WriteFile(dir / "bad.zip", ziptest::BuildRawZip({stored, deflated}));
    const fs::path out = dir / "out";
    WriteFile(out / "a.txt", "old a");

    CZipArchive zip;
    zip.OpenArchive((dir / "bad.zip").string(), CZipArchive::zipOpenReadOnly);
    // Each entry must throw crcMismatch; an entry that returns normally is a failure, whatever it
    // returns.
    for (std::size_t i = 0; i < 2; ++i) {
        try {
            zip.ExtractEntry(i, out.string());
            ADD_FAILURE() << "entry " << i << " extracted despite its CRC";
        } catch (const CZipException& e) {
            EXPECT_EQ(e.code(), CZipException::crcMismatch);
        }
    }
    // a.txt keeps its old content and b.txt is never created, so a failed check leaves no output
    // behind.
    EXPECT_EQ(ReadFile(out / "a.txt"), "old a");
    EXPECT_EQ(ziptest::ListTree(out), (std::vector<std::string>{"a.txt"}));
}

TEST(ZipRoundTripTest, EntriesAddedToAnOpenedArchiveJoinTheOldOnes) {
    TempDir dir;
    WriteFile(dir / "one.txt", "one");
    WriteFile(dir / "two.txt", ziptest::TextData(100000, 8));
    const std::string archive = (dir / "a.zip").string();
    {
        CZipArchive zip;
        zip.OpenArchive(archive, CZipArchive::zipCreate);
        ASSERT_TRUE(zip.AddEntryFromFile((dir / "one.txt").string(), dir.str()));
        zip.CloseArchive();
    }
    {
        CZipArchive zip;
        // zipOpen opens the existing archive for adding: its one entry is listed, and a level-9
        // entry joins it.
        zip.OpenArchive(archive, CZipArchive::zipOpen);
        EXPECT_EQ(zip.GetEntryCount(), 1u);
        ASSERT_TRUE(zip.AddEntryFromFile((dir / "two.txt").string(), dir.str(), 9));
        zip.CloseArchive();
    }
    const fs::path out = dir / "out";
    fs::create_directories(out);
    ASSERT_EQ(ziptest::ExtractAll(archive, out.string()), 0);
    EXPECT_EQ(ReadFile(out / "one.txt"), "one");
    EXPECT_EQ(ReadFile(out / "two.txt"), ReadFile(dir / "two.txt"));
}

TEST(ZipRoundTripTest, RefusedAdditionsLeaveTheArchiveUnchanged) {
    TempDir dir;
    WriteFile(dir / "ok.txt", "ok");
    // A FIFO is neither a regular file nor a folder. Like a missing path, it must be refused with
    // false and leave no entry.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    const std::string archive = (dir / "a.zip").string();
    CZipArchive zip;
    zip.OpenArchive(archive, CZipArchive::zipCreate);
    EXPECT_FALSE(zip.AddEntryFromFile((dir / "missing.txt").string(), dir.str()));
    EXPECT_FALSE(zip.AddEntryFromFile((dir / "fifo").string(), dir.str()));
    ASSERT_TRUE(zip.AddEntryFromFile((dir / "ok.txt").string(), dir.str()));
    // A folder named exactly by the root has no name left: it gets "file<index>/".
    ASSERT_TRUE(zip.AddEntryFromFile(dir.str(), dir.str()));
    zip.CloseArchive();

    CZipArchive reader;
    reader.OpenArchive(archive, CZipArchive::zipOpenReadOnly);
    // Refused additions take no index, so the root folder's entry comes at index 1, after ok.txt
    // at 0, and is named "file1/".
    ASSERT_EQ(reader.GetEntryCount(), 2u);
    CZipFileHeader header;
    ASSERT_TRUE(reader.GetEntryInfo(header, 1));
    EXPECT_EQ(header.GetFileName(), "file1/");
    // Adding through an archive opened with zipOpenReadOnly must throw readOnly, not return false.
    try {
        reader.AddEntryFromFile((dir / "ok.txt").string(), dir.str());
        ADD_FAILURE() << "added to a read-only archive";
    } catch (const CZipException& e) {
        EXPECT_EQ(e.code(), CZipException::readOnly);
    }
}

TEST(ZipRoundTripTest, LevelZeroStoresAndEveryLevelRoundTrips) {
    TempDir dir;
    const std::string content = ziptest::TextData(600000, 9) + ziptest::RandomData(1000, 9);
    WriteFile(dir / "data.bin", content);
    // -1 is tried as well and is expected to deflate, like every level other than 0.
    for (int level : {0, 1, 6, 9, -1}) {
        SCOPED_TRACE(level);
        const std::string archive = (dir / ("l" + std::to_string(level) + ".zip")).string();
        CZipArchive zip;
        zip.OpenArchive(archive, CZipArchive::zipCreate);
        ASSERT_TRUE(zip.AddEntryFromFile((dir / "data.bin").string(), dir.str(), level));
        zip.CloseArchive();
        zip.OpenArchive(archive, CZipArchive::zipOpenReadOnly);
        CZipFileHeader header;
        ASSERT_TRUE(zip.GetEntryInfo(header, 0));
        EXPECT_EQ(header.m_uMethod, level == 0 ? 0 : 8);
        const fs::path out = dir / ("out" + std::to_string(level));
        fs::create_directories(out);
        // fullPath false with the name "copy.bin" writes the entry straight into out under that
        // name.
        ASSERT_TRUE(zip.ExtractEntry(0, out.string(), false, "copy.bin"));
        EXPECT_EQ(ReadFile(out / "copy.bin"), content);
    }
}

TEST(ZipRoundTripTest, OpeningSomethingThatIsNotAnArchiveThrows) {
    TempDir dir;
    WriteFile(dir / "empty.zip", "");
    WriteFile(dir / "text.zip", ziptest::TextData(3000, 10));
    // An empty file and plain text must throw badArchive, and a missing file fileError. Either
    // way, the failed object must stay closed with no entries.
    for (const char* name : {"empty.zip", "text.zip", "missing.zip"}) {
        CZipArchive zip;
        try {
            zip.OpenArchive((dir / name).string(), CZipArchive::zipOpenReadOnly);
            ADD_FAILURE() << name << " opened";
        } catch (const CZipException& e) {
            EXPECT_EQ(e.code(), std::string(name) == "missing.zip" ? CZipException::fileError
                                                                   : CZipException::badArchive)
                << name;
        }
        EXPECT_FALSE(zip.IsOpen());
        EXPECT_EQ(zip.GetEntryCount(), 0u);
    }
}

}  // namespace
