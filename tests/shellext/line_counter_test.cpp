/*
 * Checks the line counters of the orvomenu interface. A file counts as its number of line feeds
 * plus one, and a failure gives ORVOMENU_S_FALSE with -1 for a file or 0 for a folder. The folder
 * count walks subfolders and adds up only .h, .c and .cpp files in any letter case.
 */
#include <gtest/gtest.h>

#include "shellext/orvomenu.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(OrvoMenuLines, FileLinesAreLineFeedsPlusOne) {
    testsupport::TempDir dir;
    auto three = testsupport::WriteFile(dir / "three.c", "a\nb\nc\n");
    auto empty = testsupport::WriteFile(dir / "empty.c", "");
    std::int32_t lines = 0;
    EXPECT_EQ(orvomenu_get_file_lines(three.c_str(), &lines), ORVOMENU_S_OK);
    // "a\nb\nc\n" holds three line feeds, so 3 + 1 = 4.
    EXPECT_EQ(lines, 4);
    EXPECT_EQ(orvomenu_get_file_lines(empty.c_str(), &lines), ORVOMENU_S_OK);
    // An empty file has no line feeds and still counts as 1.
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(orvomenu_get_file_lines((dir / "missing").c_str(), &lines), ORVOMENU_S_FALSE);
    EXPECT_EQ(lines, -1);
    // A folder passed as a file also fails with -1.
    EXPECT_EQ(orvomenu_get_file_lines(dir.str().c_str(), &lines), ORVOMENU_S_FALSE);
    EXPECT_EQ(lines, -1);
}

TEST(OrvoMenuLines, FolderLinesAddUpSourceFilesOfAnyCase) {
    testsupport::TempDir dir;
    // The counted files give 3 + 2 + 1 = 6; the .txt, .cc and .hpp files add nothing.
    testsupport::WriteFile(dir / "a.h", "1\n2\n");               // 3
    testsupport::WriteFile(dir / "b.C", "1\n");                  // 2
    testsupport::WriteFile(dir / "sub" / "deep" / "c.Cpp", "");  // 1
    testsupport::WriteFile(dir / "notes.txt", "1\n2\n3\n");      // not counted
    testsupport::WriteFile(dir / "d.cc", "1\n");                 // not counted
    testsupport::WriteFile(dir / "e.hpp", "1\n");                // not counted
    // A link from a subfolder back to the root forms a cycle; the total must still be 6, so the
    // root is not counted a second time.
    std::filesystem::create_directory_symlink(dir.path(), dir / "sub" / "loop");
    std::int32_t lines = 0;
    EXPECT_EQ(orvomenu_get_folder_lines(dir.str().c_str(), &lines), ORVOMENU_S_OK);
    EXPECT_EQ(lines, 6);
    EXPECT_EQ(orvomenu_get_folder_lines((dir / "missing").c_str(), &lines), ORVOMENU_S_FALSE);
    // A missing folder fails with 0, unlike the -1 of the file counter.
    EXPECT_EQ(lines, 0);
}

}  // namespace
