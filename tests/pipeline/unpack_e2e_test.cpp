#include <gtest/gtest.h>

#include <filesystem>

#include "tests/pipeline/e2e_fixture.h"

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
