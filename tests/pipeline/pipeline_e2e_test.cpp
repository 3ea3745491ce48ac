#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "engine/messages.h"
#include "engine/worker_thread.h"
#include "tests/pipeline/e2e_fixture.h"
#include "tests/support/peers.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

bool Has(const std::vector<Posted>& posted, std::uint32_t msg, std::uintptr_t w, std::intptr_t l) {
    for (const auto& p : posted) {
        if (p.msg == msg && p.wParam == w && p.lParam == l)
            return true;
    }
    return false;
}

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        names.push_back(fs::relative(e.path(), folder).string() + (e.is_directory() ? "/" : ""));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A tree with a Chinese name, an empty folder and some incompressible data.
fs::path MakeTree(const fs::path& root) {
    WriteFile(root / "资料/报告.doc", "report");
    WriteFile(root / "资料/sub/data.bin", RandomBytes(300000, 7));
    fs::create_directories(root / "资料/empty");
    return root / "资料";
}

TEST_F(PipelineE2E, OneByOneForOneselfRoundTripsFilesAndFolders) {
    auto file = WriteFile(dir_ / "src/report.doc", RandomBytes(100000, 1));
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(48));
    auto tree = MakeTree(dir_ / "src");
    fs::create_directories(dir_ / "box");
    auto posted = Encrypt(*Request({file.string(), tree.string()}, (dir_ / "box").string(), false));

    EXPECT_TRUE(boxes_.texts().empty()) << boxes_.texts().front();
    EXPECT_EQ(Names(dir_ / "box"), (std::vector<std::string>{"report.doc.P7M", "资料.ZIP.P7M"}));
    ASSERT_FALSE(posted.empty());
    EXPECT_TRUE(Has(posted, engine::kWmCryptProgress, 2, 10));  // the last entry: 10, never 100
    EXPECT_FALSE(Has(posted, engine::kWmCryptProgress, 2, 100));
    EXPECT_EQ(posted.back().msg, engine::kWmCryptDone);
    EXPECT_EQ(posted.back().wParam, 8u);
    EXPECT_EQ(posted.back().lParam, 0);
    EXPECT_TRUE(Has(MainWindowPosts(), engine::kWmRefreshPanes, 0, 1));
    EXPECT_TRUE(fs::exists(file));  // Origin 0: the sources stay

    fs::create_directories(dir_ / "out");
    auto done =
        Decrypt({(dir_ / "box/report.doc.P7M").string(), (dir_ / "box/资料.ZIP.P7M").string()},
                (dir_ / "out").string());
    EXPECT_TRUE(boxes_.texts().empty());
    EXPECT_EQ(ReadFile(dir_ / "out/report.doc"), ReadFile(file));
    // The archive holds only the folder 资料: its content comes back one level deep.
    EXPECT_EQ(ReadFile(dir_ / "out/资料/sub/data.bin"), ReadFile(tree / "sub/data.bin"));
    EXPECT_EQ(Names(dir_ / "out/资料"), Names(tree));
    EXPECT_FALSE(fs::exists(dir_ / "out/资料.ZIP"));  // unpacked and removed
    EXPECT_TRUE(Has(done, engine::kWmCryptDone, 2, done.back().lParam));
}

TEST_F(PipelineE2E, PackedForOthersDecryptsToTheSameTree) {
    auto tree = MakeTree(dir_ / "src");
    auto file = WriteFile(dir_ / "src/notes.txt", "notes");
    fs::create_directories(dir_ / "box");
    auto request =
        Request({tree.string(), file.string()}, (dir_ / "box/notes.txt.zip.P7M").string(), true);
    request->AddRecipient(Bob());
    Encrypt(*request);
    EXPECT_TRUE(boxes_.texts().empty());
    ASSERT_TRUE(fs::exists(dir_ / "box/notes.txt.zip.P7M"));

    fs::create_directories(dir_ / "out");
    Decrypt({(dir_ / "box/notes.txt.zip.P7M").string()}, (dir_ / "out").string());
    EXPECT_TRUE(boxes_.texts().empty());
    // "notes.txt.zip" is unpacked into the folder named up to its first dot.
    EXPECT_EQ(ReadFile(dir_ / "out/notes/notes.txt"), "notes");
    EXPECT_EQ(ReadFile(dir_ / "out/notes/资料/报告.doc"), "report");
    EXPECT_TRUE(fs::is_directory(dir_ / "out/notes/资料/empty"));
}

TEST_F(PipelineE2E, TakenNamesGetTheCopyPrefixOnBothSides) {
    auto file = WriteFile(dir_ / "src/report.doc", "v1");
    fs::create_directories(dir_ / "box");
    for (int i = 0; i < 3; ++i)
        Encrypt(*Request({file.string()}, (dir_ / "box").string(), false));
    EXPECT_EQ(Names(dir_ / "box"),
              (std::vector<std::string>{"(复件1)report.doc.P7M", "(复件2)report.doc.P7M",
                                        "report.doc.P7M"}));
    WriteFile(dir_ / "out/report.doc", "already here");
    Decrypt({(dir_ / "box/report.doc.P7M").string()}, (dir_ / "out").string());
    EXPECT_EQ(ReadFile(dir_ / "out/report.doc"), "already here");
    EXPECT_EQ(ReadFile(dir_ / "out/(复件1)report.doc"), "v1");
}

TEST_F(PipelineE2E, ARecipientWithoutCertificateRefusesTheItemAndWritesNothing) {
    auto file = WriteFile(dir_ / "src/report.doc", "secret");
    fs::create_directories(dir_ / "box");
    auto request = Request({file.string()}, (dir_ / "box").string(), false);
    request->AddRecipient("carol@example.cn");
    auto posted = Encrypt(*request);
    ASSERT_EQ(boxes_.texts().size(), 1u);
    EXPECT_NE(boxes_.texts()[0].find("carol@example.cn"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(dir_ / "box"));
    EXPECT_TRUE(Has(posted, engine::kWmCryptDone, 8, 100));
}

struct RefusalCase {
    const char* name;
    const char* message;
    // Builds the target folder and returns it.
    std::string (*target)(const fs::path& dir);
    friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
};

class PipelineRefusal : public PipelineE2E, public testing::WithParamInterface<RefusalCase> {};

TEST_P(PipelineRefusal, ShowsItsMessageAndWritesNothing) {
    auto file = WriteFile(dir_ / "src/report.doc", "secret");
    const std::string target = GetParam().target(dir_.path());
    Encrypt(*Request({file.string()}, target, false));
    ASSERT_EQ(boxes_.texts().size(), 1u);
    EXPECT_EQ(boxes_.texts()[0], GetParam().message);
    EXPECT_EQ(boxes_.shown()[0].flags & 0x40000u, 0x40000u);  // top-most
    if (fs::is_directory(target))
        EXPECT_TRUE(fs::is_empty(target));
    EXPECT_EQ(ReadFile(file), "secret");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PipelineRefusal,
    testing::Values(RefusalCase{"BelowAFile", "无法创建文件,可能您没有在该文件夹创建文件的权限",
                                [](const fs::path& dir) {
                                    // Nobody, not even root, can create a file below a regular
                                    // file.
                                    return (WriteFile(dir / "plain", "x") / "sub").string();
                                }},
                    RefusalCase{"PathTooLong", "文件路径名过长，请到路径名较短的地方进行操作！",
                                [](const fs::path& dir) {
                                    fs::path deep = dir;
                                    while (deep.string().size() < 240)
                                        deep /= std::string(20, 'd');
                                    fs::create_directories(deep);
                                    return deep.string();
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PipelineE2E, CancelDuringTheThirdOfFiveKeepsTheFirstTwoAndDeletesNoSource) {
    SetDeleteAfterEncrypt(true);
    std::vector<std::string> items;
    for (int i = 1; i <= 5; ++i) {
        items.push_back(WriteFile(dir_ / "src" / ("f" + std::to_string(i)), "data").string());
    }
    fs::create_directories(dir_ / "box");
    middleware_->beforeExecute = [this](int call) {
        if (call == 3)
            lastWorker_->CancelCurOpr();
    };
    auto request = Request(items, (dir_ / "box").string(), false);
    request->Origin = 1;
    Encrypt(*request);
    EXPECT_TRUE(boxes_.texts().empty());  // a cancel is never reported as a failure
    EXPECT_EQ(Names(dir_ / "box"), (std::vector<std::string>{"f1.P7M", "f2.P7M"}));
    for (const auto& item : items)
        EXPECT_TRUE(fs::exists(item));
}

TEST_F(PipelineE2E, OriginOneWithTheDeleteSettingRemovesTheSourcesAfterSuccess) {
    SetDeleteAfterEncrypt(true);
    auto file = WriteFile(dir_ / "src/report.doc", "data");
    auto tree = MakeTree(dir_ / "src");
    fs::create_directories(dir_ / "box");
    auto request = Request({file.string(), tree.string()}, (dir_ / "box").string(), false);
    request->Origin = 1;
    Encrypt(*request);
    EXPECT_TRUE(boxes_.texts().empty());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_EQ(Names(dir_ / "box").size(), 2u);
    EXPECT_TRUE(Has(MainWindowPosts(), engine::kWmRefreshPanes, 1, 1));
}

TEST_F(PipelineE2E, AFailingTaskInAGroupOfThreeLetsTheOthersThrough) {
    fs::create_directories(dir_ / "box");
    std::vector<std::string> encrypted;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        auto file = WriteFile(dir_ / "src" / name, name);
        Encrypt(*Request({file.string()}, (dir_ / "box").string(), false));
        encrypted.push_back((dir_ / "box" / (std::string(name) + ".P7M")).string());
    }
    // Damage the second envelope in its encrypted content.
    std::string damaged = ReadFile(encrypted[1]);
    damaged[damaged.size() - 20] ^= 0x55;
    WriteFile(encrypted[1], damaged);
    fs::create_directories(dir_ / "out");
    auto posted = Decrypt(encrypted, (dir_ / "out").string());
    EXPECT_EQ(ReadFile(dir_ / "out/a.txt"), "a.txt");
    EXPECT_EQ(ReadFile(dir_ / "out/c.txt"), "c.txt");
    EXPECT_FALSE(fs::exists(dir_ / "out/b.txt"));
    EXPECT_EQ(Names(dir_ / "out"), (std::vector<std::string>{"a.txt", "c.txt"}));  // no leftovers
    EXPECT_EQ(boxes_.texts().size(), 1u);
    int lastReports = 0;
    for (const auto& p : posted) {
        if (p.msg == engine::kWmCryptDone && (p.wParam == 2 || p.wParam == 4))
            ++lastReports;
    }
    EXPECT_EQ(lastReports, 1);
}

TEST_F(PipelineE2E, CancellingThePasswordShowsNothingAndLeavesNothing) {
    auto file = WriteFile(dir_ / "src/report.doc", "data");
    fs::create_directories(dir_ / "box");
    Encrypt(*Request({file.string()}, (dir_ / "box").string(), false));
    cancelPassword_ = true;
    fs::create_directories(dir_ / "out");
    Decrypt({(dir_ / "box/report.doc.P7M").string()}, (dir_ / "out").string());
    EXPECT_TRUE(boxes_.texts().empty()) << boxes_.texts().front();
    EXPECT_TRUE(fs::is_empty(dir_ / "out"));
}

TEST_F(PipelineE2E, AWrongPasswordIsShownAndLeavesNothing) {
    auto file = WriteFile(dir_ / "src/report.doc", "data");
    fs::create_directories(dir_ / "box");
    Encrypt(*Request({file.string()}, (dir_ / "box").string(), false));
    password_ = "not it";
    fs::create_directories(dir_ / "out");
    Decrypt({(dir_ / "box/report.doc.P7M").string()}, (dir_ / "out").string());
    ASSERT_FALSE(boxes_.texts().empty());
    EXPECT_TRUE(fs::is_empty(dir_ / "out"));
}

// A small tmpfs that fills up while the output is written (needs root to mount).
class FullDisk {
  public:
    explicit FullDisk(const fs::path& where) : where_(where) {
        fs::create_directories(where);
        mounted_ = mount("tmpfs", where.c_str(), "tmpfs", 0, "size=256k") == 0;
    }
    ~FullDisk() {
        if (mounted_)
            umount2(where_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

  private:
    fs::path where_;
    bool mounted_ = false;
};

TEST_F(PipelineE2E, AFullDiskShowsAMessageLeavesNoPartialOutputAndKeepsTheSources) {
    FullDisk disk(dir_ / "small");
    if (!disk.mounted()) {
        if (testsupport::InCi())
            FAIL() << "cannot mount a tmpfs under CI";
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    SetDeleteAfterEncrypt(true);
    auto file = WriteFile(dir_ / "src/big.bin", RandomBytes(1 << 20, 3));
    auto request = Request({file.string()}, (dir_ / "small").string(), false);
    request->Origin = 1;
    Encrypt(*request);
    ASSERT_EQ(boxes_.texts().size(), 1u);
    EXPECT_FALSE(boxes_.texts()[0].empty());
    EXPECT_TRUE(fs::is_empty(dir_ / "small"));
    EXPECT_TRUE(fs::exists(file));
}

}  // namespace
}  // namespace e2e
