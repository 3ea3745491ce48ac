// The path rules of the wizards: which paths are shares, and how names and targets are formed.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"
#include "wizards/steps/wizard_paths.h"

namespace {

// One path, and whether IsSharePath should accept it.
struct SharePathCase {
    std::string path;
    bool share;
};

class SharePathTest : public testing::TestWithParam<SharePathCase> {};

TEST_P(SharePathTest, RecognisesSharePaths) {
    EXPECT_EQ(wizards::IsSharePath(GetParam().path), GetParam().share) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SharePathTest,
    testing::Values(SharePathCase{"\\\\server\\share\\docs", true},
                    SharePathCase{"\\\\server", true},
                    SharePathCase{"smb://server/share/docs", true},
                    SharePathCase{"SMB://Server/Share", true},
                    SharePathCase{"/home/user/docs", false},
                    SharePathCase{"/run/user/1000/gvfs/smb-share:server=s,share=x", false},
                    SharePathCase{"\\single", false}, SharePathCase{"smb:/server", false},
                    SharePathCase{"", false}));

// Any number of trailing slashes on the folder collapse to one separator, and the root stays a
// single slash.
TEST(WizardPathsTest, JoinPutsExactlyOneSlash) {
    EXPECT_EQ(wizards::JoinPath("/out", "a.zip.P7M"), "/out/a.zip.P7M");
    EXPECT_EQ(wizards::JoinPath("/out/", "a.zip.P7M"), "/out/a.zip.P7M");
    EXPECT_EQ(wizards::JoinPath("/", "a.zip.P7M"), "/a.zip.P7M");
    EXPECT_EQ(wizards::JoinPath("/out//", "a.zip.P7M"), "/out/a.zip.P7M");
}

// A folder and a missing path both count as not a file; only the written a.txt does.
TEST(WizardPathsTest, OnlyExistingNonFoldersAreFiles) {
    testsupport::TempDir dir;
    const auto file = testsupport::WriteFile(dir / "a.txt", "x");
    EXPECT_TRUE(wizards::IsExistingFile(file.string()));
    EXPECT_FALSE(wizards::IsExistingFile(dir.str()));
    EXPECT_FALSE(wizards::IsExistingFile((dir / "missing.txt").string()));
}

}  // namespace
