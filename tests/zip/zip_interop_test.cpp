#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sstream>

#include "tests/support/peers.h"
#include "tests/support/temp_dir.h"
#include "tests/zip/zip_test_util.h"
#include "zip/zip_archive.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::TempDir;
using testsupport::WriteFile;

// Lists an archive as Python's zipfile reads it: name, size, DOS date-time, mode, one per line.
constexpr const char* kPythonList = R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.testzip() is None
    for i in z.infolist():
        print("%s|%d|%s|%o" % (i.filename, i.file_size,
              ",".join(str(v) for v in i.date_time), i.external_attr >> 16))
)PY";

// Writes archives the way Python (and Windows tools) do: stored, deflated, UTF-8 names with
// flag bit 11, GBK names without it, Windows attributes, and data descriptors.
constexpr const char* kPythonWrite = R"PY(
import io, sys, zipfile
out = sys.argv[1]
big = ("envelope recipient 报告 " * 5000).encode()
def win(name, attr, method=zipfile.ZIP_STORED):
    zi = zipfile.ZipInfo(name, date_time=(2020, 5, 6, 7, 8, 10))
    zi.create_system = 0
    zi.external_attr = attr
    zi.compress_type = method
    return zi
with zipfile.ZipFile(out + "/py.zip", "w") as z:
    z.writestr(zipfile.ZipInfo("stored.txt", date_time=(2021, 1, 2, 3, 4, 6)), b"stored data")
    z.writestr("deflated.txt", big, compress_type=zipfile.ZIP_DEFLATED)
    z.writestr("中文/名字.txt", "名字".encode(), compress_type=zipfile.ZIP_DEFLATED)
    z.writestr(win("QQQQ/WWWW.doc", 0x20, zipfile.ZIP_DEFLATED), big)
    z.writestr(win("readonly.txt", 0x21), b"read only")
    z.writestr(win("winfolder/", 0x10), b"")
data = open(out + "/py.zip", "rb").read()
assert data.count(b"QQQQ/WWWW.doc") == 2
gbk = "资料/报告.doc".encode("gbk")
assert len(gbk) == len(b"QQQQ/WWWW.doc")
open(out + "/py.zip", "wb").write(data.replace(b"QQQQ/WWWW.doc", gbk))

class Unseekable(io.RawIOBase):
    def __init__(self, f): self.f = f
    def writable(self): return True
    def write(self, b): return self.f.write(b)
with open(out + "/dd.zip", "wb") as raw:
    with zipfile.ZipFile(Unseekable(raw), "w") as z:
        z.writestr("dd/stored.bin", bytes(range(256)) * 100)
        z.writestr("dd/deflated.txt", big, compress_type=zipfile.ZIP_DEFLATED)
with zipfile.ZipFile(out + "/dd.zip") as z:
    assert all(i.flag_bits & 0x08 for i in z.infolist())
)PY";

class ZipInteropTest : public testing::Test {
  protected:
    void SetUp() override {
        // Peers print and convert names by the locale; make it UTF-8 whatever CI sets.
        setenv("LC_ALL", "C.UTF-8", 1);
    }

    // The source tree's entries as zipfile should list them: the packed folder, then its content.
    std::string ExpectedListing(const fs::path& top) {
        std::ostringstream out;
        std::vector<std::string> paths{top.string()};
        for (const auto& path : ziptest::PackingOrder(top)) {
            paths.push_back(path);
        }
        for (const auto& path : paths) {
            struct stat st {};
            EXPECT_EQ(stat(path.c_str(), &st), 0);
            std::tm tm{};
            localtime_r(&st.st_mtime, &tm);
            std::string name = fs::relative(path, top.parent_path()).string();
            if (S_ISDIR(st.st_mode)) {
                name += "/";
            }
            out << name << "|" << (S_ISDIR(st.st_mode) ? 0 : st.st_size) << "|" << tm.tm_year + 1900
                << "," << tm.tm_mon + 1 << "," << tm.tm_mday << "," << tm.tm_hour << ","
                << tm.tm_min << "," << tm.tm_sec / 2 * 2 << "|" << std::oct << st.st_mode
                << std::dec << "\n";
        }
        return out.str();
    }

    // Files (content, mode, time) and folders of `a` and `b` are the same.
    void ExpectSameTree(const fs::path& a, const fs::path& b) {
        ASSERT_EQ(ziptest::ListTree(a), ziptest::ListTree(b));
        for (const auto& relative : ziptest::ListTree(a)) {
            if (relative.back() == '/') {
                continue;
            }
            EXPECT_EQ(ReadFile(a / relative), ReadFile(b / relative)) << relative;
            EXPECT_EQ(ziptest::PermissionBits(a / relative), ziptest::PermissionBits(b / relative))
                << relative;
            EXPECT_EQ(ziptest::ModificationTime(a / relative),
                      ziptest::ModificationTime(b / relative))
                << relative;
        }
    }

    TempDir dir_;
};

TEST_F(ZipInteropTest, OurArchivesPassUnzip7zAndPython) {
    ORVO_REQUIRE_PROGRAM(unzip, "unzip");
    ORVO_REQUIRE_PROGRAM(sevenZip, "7z");
    ORVO_REQUIRE_PROGRAM(python, "/usr/bin/python3");
    const fs::path top = ziptest::MakeSampleTree(dir_ / "src");
    const std::string archive = (dir_ / "ours.zip").string();
    ASSERT_EQ(ziptest::PackFolder(archive, top), 0);

    const auto tested = RunCommand({unzip, "-t", archive});
    EXPECT_EQ(tested.exitCode, 0) << tested.output;
    EXPECT_NE(tested.output.find("No errors detected"), std::string::npos) << tested.output;
    const auto sevenTested = RunCommand({sevenZip, "t", archive});
    EXPECT_EQ(sevenTested.exitCode, 0) << sevenTested.output;
    EXPECT_NE(sevenTested.output.find("Everything is Ok"), std::string::npos);

    const auto listed = RunCommand({python, "-c", kPythonList, archive});
    ASSERT_EQ(listed.exitCode, 0) << listed.output;
    EXPECT_EQ(listed.output, ExpectedListing(top));

    // unzip restores the Unix modes and times we stored.
    const auto unzipped = RunCommand({unzip, "-q", archive, "-d", (dir_ / "unzipped").string()});
    ASSERT_EQ(unzipped.exitCode, 0) << unzipped.output;
    ExpectSameTree(dir_ / "src", dir_ / "unzipped");
}

struct PeerCase {
    const char* label;
    const char* program;
    std::vector<std::string> arguments;  // run in the source folder; "@ARCHIVE@" is replaced
};

class ZipPeerArchiveTest : public ZipInteropTest, public testing::WithParamInterface<PeerCase> {};

TEST_P(ZipPeerArchiveTest, ExtractsWithNamesContentModesAndTimes) {
    ORVO_REQUIRE_PROGRAM(program, GetParam().program);
    ziptest::MakeSampleTree(dir_ / "src");
    const std::string archive = (dir_ / "peer.zip").string();
    std::string command = "cd '" + (dir_ / "src").string() + "' && '" + program + "'";
    for (std::string argument : GetParam().arguments) {
        if (argument == "@ARCHIVE@") {
            argument = archive;
        }
        command += " '" + argument + "'";
    }
    const auto made = RunCommand({"/bin/sh", "-c", command});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    fs::create_directories(dir_ / "out");
    ASSERT_EQ(ziptest::ExtractAll(archive, (dir_ / "out").string()), 0);
    ExpectSameTree(dir_ / "src", dir_ / "out");
}

INSTANTIATE_TEST_SUITE_P(
    Peers, ZipPeerArchiveTest,
    testing::Values(PeerCase{"zip", "zip", {"-r", "-q", "-6", "@ARCHIVE@", "资料"}},
                    PeerCase{"zip_stored", "zip", {"-r", "-q", "-0", "@ARCHIVE@", "资料"}},
                    PeerCase{"sevenzip", "7z", {"a", "-tzip", "-bd", "@ARCHIVE@", "资料"}}),
    [](const auto& info) { return std::string(info.param.label); });

std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

TEST_F(ZipInteropTest, PythonAndWindowsStyleArchivesExtract) {
    ORVO_REQUIRE_PROGRAM(python, "/usr/bin/python3");
    const auto made = RunCommand({python, "-c", kPythonWrite, dir_.str()});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    std::string big;
    for (int i = 0; i < 5000; ++i) {
        big += "envelope recipient 报告 ";
    }
    const fs::path out = dir_ / "out";
    fs::create_directories(out);
    ASSERT_EQ(ziptest::ExtractAll((dir_ / "py.zip").string(), out.string()), 0);
    ASSERT_EQ(ziptest::ExtractAll((dir_ / "dd.zip").string(), out.string()), 0);

    EXPECT_EQ(ziptest::ListTree(out),
              (std::vector<std::string>{"dd/", "dd/deflated.txt", "dd/stored.bin", "deflated.txt",
                                        "readonly.txt", "stored.txt", "winfolder/", "中文/",
                                        "中文/名字.txt", "资料/", "资料/报告.doc"}));
    EXPECT_EQ(ReadFile(out / "stored.txt"), "stored data");
    EXPECT_EQ(ReadFile(out / "deflated.txt"), big);
    EXPECT_EQ(ReadFile(out / "中文" / "名字.txt"), "名字");
    EXPECT_EQ(ReadFile(out / "资料" / "报告.doc"), big);
    EXPECT_EQ(ReadFile(out / "dd" / "deflated.txt"), big);
    EXPECT_EQ(fs::file_size(out / "dd" / "stored.bin"), 25600u);
    EXPECT_EQ(ziptest::ModificationTime(out / "stored.txt"), LocalTime(2021, 1, 2, 3, 4, 6));
    EXPECT_EQ(ziptest::ModificationTime(out / "资料" / "报告.doc"),
              LocalTime(2020, 5, 6, 7, 8, 10));
    // Windows attributes: read-only loses every write bit, the others keep the default mode.
    const unsigned umaskBits = [] {
        const mode_t old = umask(022);
        umask(old);
        return static_cast<unsigned>(old);
    }();
    EXPECT_EQ(ziptest::PermissionBits(out / "readonly.txt"), 0444u & ~umaskBits);
    EXPECT_EQ(ziptest::PermissionBits(out / "资料" / "报告.doc"), 0666u & ~umaskBits);
}

}  // namespace
