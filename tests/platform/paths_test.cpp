#include "platform/paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "tests/support/temp_dir.h"

namespace {

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* old = getenv(name);
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (had_) {
            setenv(name_, old_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

  private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

TEST(PathsTest, DataDirectoryFollowsTheEnvironment) {
    {
        ScopedEnv data("ORVO_DATA_DIR", "/srv/orvo");
        EXPECT_EQ(platform::DataDirectory(), "/srv/orvo/");
    }
    ScopedEnv noData("ORVO_DATA_DIR", nullptr);
    {
        ScopedEnv xdg("XDG_DATA_HOME", "/x/share");
        EXPECT_EQ(platform::DataDirectory(), "/x/share/KDRA/LUX/ORVO/");
    }
    ScopedEnv noXdg("XDG_DATA_HOME", nullptr);
    ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(platform::DataDirectory(), "/home/someone/.local/share/KDRA/LUX/ORVO/");
}

TEST(PathsTest, EnsureDataDirectoryCreatesParents) {
    testsupport::TempDir dir;
    std::string target = (dir / "a/b/c").string();
    ScopedEnv data("ORVO_DATA_DIR", target.c_str());
    EXPECT_EQ(platform::EnsureDataDirectory(), target + "/");
    EXPECT_TRUE(std::filesystem::is_directory(target));
    EXPECT_EQ(ModeOf(target), 0700u);
}

TEST(PathsTest, ScratchFoldersArePrivate) {
    std::string runtime = platform::RuntimeDirectory();
    ASSERT_FALSE(runtime.empty());
    EXPECT_EQ(ModeOf(runtime), 0700u);
    std::string zip = platform::ScratchFolder("zip");
    ASSERT_EQ(zip, runtime + "zip/");
    EXPECT_EQ(ModeOf(zip), 0700u);
}

TEST(PathsTest, RuntimeFolderThatIsALinkIsRefused) {
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir / "elsewhere");
    std::filesystem::create_directories(dir / "xdg");
    std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "xdg/orvo");
    ScopedEnv xdg("XDG_RUNTIME_DIR", (dir / "xdg").c_str());
    std::string runtime = platform::RuntimeDirectory();
    // Falls back to the per-uid folder in /tmp rather than using the planted link.
    EXPECT_NE(runtime, (dir / "xdg/orvo/").string());
    EXPECT_EQ(runtime.rfind("/tmp/orvo-", 0), 0u) << runtime;
}

TEST(PathsTest, ThreadIdTextIsDecimalAndPerThread) {
    std::string mine = platform::ThreadIdText();
    EXPECT_FALSE(mine.empty());
    EXPECT_EQ(mine.find_first_not_of("0123456789"), std::string::npos);
    std::string other;
    std::thread([&] { other = platform::ThreadIdText(); }).join();
    EXPECT_NE(mine, other);
}

TEST(PathsTest, JoinPathUsesOneSeparator) {
    EXPECT_EQ(platform::JoinPath("/a/", "/b"), "/a/b");
    EXPECT_EQ(platform::JoinPath("/a", "b"), "/a/b");
    EXPECT_EQ(platform::JoinPath("", "b"), "b");
}

// One row per path shape: what is left without the trailing "/" and which component is last.
struct PathShape {
    std::string path;
    std::string withoutSlash;
    std::string last;
};

class PathShapeTest : public testing::TestWithParam<PathShape> {};

TEST_P(PathShapeTest, TrailingSlashesAndLastComponent) {
    const PathShape& shape = GetParam();
    EXPECT_EQ(platform::WithoutTrailingSlash(shape.path), shape.withoutSlash) << shape.path;
    EXPECT_EQ(platform::LastComponent(shape.path), shape.last) << shape.path;
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, PathShapeTest,
    testing::Values(PathShape{"/", "/", ""}, PathShape{"//", "/", ""}, PathShape{"", "", ""},
                    PathShape{"/a/b.txt", "/a/b.txt", "b.txt"},
                    PathShape{"/home/user/docs/", "/home/user/docs", "docs"},
                    PathShape{"/home/user/docs//", "/home/user/docs", "docs"},
                    PathShape{"/top", "/top", "top"},
                    PathShape{"report.doc", "report.doc", "report.doc"},
                    PathShape{"relative/dir/", "relative/dir", "dir"},
                    PathShape{"/数据/资料夹/", "/数据/资料夹", "资料夹"},
                    PathShape{"/数据/报告.doc.P7M", "/数据/报告.doc.P7M", "报告.doc.P7M"}));

struct P7mCase {
    std::string name;
    bool encrypted;
};

class P7mNameTest : public testing::TestWithParam<P7mCase> {};

TEST_P(P7mNameTest, EndsWithP7mInAnyCase) {
    EXPECT_EQ(platform::EndsWithP7m(GetParam().name), GetParam().encrypted) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Names, P7mNameTest,
                         testing::Values(P7mCase{"x.p7m", true}, P7mCase{"x.zip.P7M", true},
                                         P7mCase{"/a/报告.P7m", true}, P7mCase{".p7m", true},
                                         P7mCase{"p7m", false}, P7mCase{"x.p7s", false},
                                         P7mCase{"x.p7m.txt", false}, P7mCase{"/a/b.p7m/", false},
                                         P7mCase{"", false}));

TEST(PathsTest, IsFolderOnlyForExistingFoldersAndLinksToThem) {
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir / "资料夹");
    std::filesystem::create_directory_symlink(dir / "资料夹", dir / "link");
    testsupport::WriteFile(dir / "file.txt", "x");
    EXPECT_TRUE(platform::IsFolder((dir / "资料夹").string()));
    EXPECT_TRUE(platform::IsFolder((dir / "资料夹/").string()));
    EXPECT_TRUE(platform::IsFolder((dir / "link").string()));
    EXPECT_FALSE(platform::IsFolder((dir / "file.txt").string()));
    EXPECT_FALSE(platform::IsFolder((dir / "missing").string()));
    EXPECT_FALSE(platform::IsFolder(""));
}

}  // namespace
