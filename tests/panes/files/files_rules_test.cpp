// The listing rules: size and time texts, the three comparisons, the rename rule, the place box.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panes/files/dir_list_rules.h"
#include "panes/files/place_chain.h"

namespace panes {
namespace {

// Every non-zero count below 2048 shows as "1 KB", so 1 and 2047 read alike while 0 stays "0 KB".
// Above that, the count is divided by 1024 and cut down, as 1023999 / 1024 = 999.99 gives "999
// KB". Thousands are grouped with commas, as 5368709120 / 1024 = 5242880 shows.
TEST(PanesFilesRules, SizeTextRoundsToWholeKilobytesWithOneByteCountingAsOne) {
    const struct {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {{0, "0 KB"},           {1, "1 KB"},
                 {1024, "1 KB"},        {1025, "1 KB"},
                 {2047, "1 KB"},        {2048, "2 KB"},
                 {1048576, "1,024 KB"}, {5368709120ULL, "5,242,880 KB"},
                 {1023999, "999 KB"},   {1024000, "1,000 KB"}};
    // The byte count is streamed after a failed check so the failing case can be told from the
    // others.
    for (const auto& c : cases)
        EXPECT_EQ(SizeText(c.bytes), c.text) << c.bytes;
}

// Month, day and hour are written without padding and only the minute gets two digits, so 9 h 5
// min is "9:05" and midnight is "0:00".
TEST(PanesFilesRules, TimeTextPadsOnlyTheMinute) {
    const struct {
        int year, month, day, hour, minute;
        const char* text;
    } cases[] = {{2009, 3, 7, 9, 5, "2009-3-7 9:05"},
                 {2009, 3, 7, 10, 30, "2009-3-7 10:30"},
                 {2024, 12, 31, 0, 0, "2024-12-31 0:00"},
                 {2024, 1, 1, 23, 59, "2024-1-1 23:59"}};
    // Each case is built as a local wall-clock time, so TimeText must turn the time_t back into
    // local fields to give the same text.
    for (const auto& c : cases) {
        std::tm parts{};
        parts.tm_year = c.year - 1900;
        parts.tm_mon = c.month - 1;
        parts.tm_mday = c.day;
        parts.tm_hour = c.hour;
        parts.tm_min = c.minute;
        // -1 lets mktime decide whether daylight saving applies; a fixed 0 would shift the hour of
        // summer dates by one during normalisation.
        parts.tm_isdst = -1;
        EXPECT_EQ(TimeText(std::mktime(&parts)), c.text);
    }
}

// Column numbers as the cases use them: 0 and 2 compare text without case, 1 compares the numbers
// inside size texts, and 3 compares time texts. Results are exactly -1, 0 or 1. For times a tie
// gives 1, and an empty text or the year 1800 sorts after 1999, so the later time always comes
// first.
TEST(PanesFilesRules, ColumnComparisons) {
    const struct {
        int column;
        const char* a;
        const char* b;
        int result;
    } cases[] = {
        // Sizes by their numbers, not their texts.
        {1, "9 KB", "10 KB", -1},
        {1, "10 KB", "9 KB", 1},
        {1, "3 KB", "3 KB", 0},
        {1, "999 KB", "1,000 KB", -1},  // the grouping does not cut the number
        {1, "2,048 KB", "2,048 KB", 0},
        {1, "", "0 KB", 0},  // a folder's empty size counts as 0
        // Times: the later one first, never equal; a text without a year counts as earliest.
        {3, "2009-3-7 10:30", "2009-3-7 9:05", -1},
        {3, "2009-3-7 9:05", "2009-3-7 10:30", 1},
        {3, "2009-3-7 9:05", "2009-3-7 9:05", 1},
        {3, "", "1999-1-1 0:00", 1},
        {3, "1999-1-1 0:00", "", -1},
        {3, "1800-1-1 0:00", "1999-1-1 0:00", 1},
        // Names and types without regard to case.
        {0, "Alpha", "beta", -1},
        {0, "beta", "ALPHA", 1},
        {0, "Report.DOC", "report.doc", 0},
        {2, "Text", "text", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompareColumnTexts(c.column, c.a, c.b), c.result)
            << c.column << " '" << c.a << "' '" << c.b << "'";
}

// Equal names without case keep their input order, so the sort must be stable: Alpha, ALPHA and
// alpha stand in the order they were given, and so do beta and Beta.
TEST(PanesFilesRules, FolderNamesSortWithoutCaseAndStable) {
    std::vector<std::string> names = {"beta", "Alpha", "gamma", "ALPHA", "alpha", "Beta"};
    SortFolderNames(names);
    EXPECT_EQ(names,
              (std::vector<std::string>{"Alpha", "ALPHA", "alpha", "beta", "Beta", "gamma"}));
}

// Several trailing slashes collapse to one, and the root stays "/" in every function. ParentFolder
// keeps the trailing slash and stops at the root. LastComponent ignores a trailing slash.
// EndsWithP7m ignores case, and a bare "p7m" without the dot does not count.
TEST(PanesFilesRules, FolderPaths) {
    EXPECT_EQ(WithTrailingSlash("/a/b"), "/a/b/");
    EXPECT_EQ(WithTrailingSlash("/a/b//"), "/a/b/");
    EXPECT_EQ(WithTrailingSlash("/"), "/");
    EXPECT_EQ(WithoutTrailingSlash("/a/b/"), "/a/b");
    EXPECT_EQ(WithoutTrailingSlash("/"), "/");
    EXPECT_EQ(ParentFolder("/a/b/"), "/a/");
    EXPECT_EQ(ParentFolder("/a/"), "/");
    EXPECT_EQ(ParentFolder("/"), "/");
    EXPECT_EQ(LastComponent("/a/b.txt"), "b.txt");
    EXPECT_EQ(LastComponent("/a/folder/"), "folder");
    EXPECT_TRUE(EndsWithP7m("x.p7m"));
    EXPECT_TRUE(EndsWithP7m("x.zip.P7M"));
    EXPECT_FALSE(EndsWithP7m("p7m"));
    EXPECT_FALSE(EndsWithP7m("x.p7s"));
}

// The table has the layout of /proc/mounts: device, mount point, type, options. The kept entries
// are chosen by type, not by path: /tmp on ext4 stays while /run on tmpfs goes. "\040" in a mount
// point decodes to a space.
TEST(PanesFilesRules, MountTableKeepsRealAndRemovableFileSystems) {
    const std::string table =
        "/dev/sda1 / ext4 rw 0 0\n"
        "proc /proc proc rw 0 0\n"
        "sysfs /sys sysfs rw 0 0\n"
        "tmpfs /run tmpfs rw 0 0\n"
        "/dev/sdb1 /media/usb\\040stick vfat rw 0 0\n"
        "/dev/sdc1 /mnt/backup ext4 rw 0 0\n"
        "cgroup2 /sys/fs/cgroup cgroup2 rw 0 0\n"
        "/dev/sda2 /tmp ext4 rw 0 0\n";
    // The home folder passed as the second argument is not in the table, yet it appears in the
    // result, placed among the others in path order.
    const std::vector<std::string> points = MountPointsFromTable(table, "/home/user");
    EXPECT_EQ(points, (std::vector<std::string>{"/", "/home/user", "/media/usb stick",
                                                "/mnt/backup", "/tmp"}));
}

// The mount point that contains the folder most closely gets the folder's further components as
// entries just below it. For "/home/user/docs/2009/", "/home/user" wins over "/", so "docs" (level
// 1) and "2009" (level 2) follow it, with paths without the trailing slash. The deepest one, index
// 3, is selected. "/usr/share" falls under "/", giving 5 entries with index 2 selected.
TEST(PanesFilesRules, PlaceBoxShowsTheChainBelowItsMountPoint) {
    const std::vector<std::string> points = {"/", "/home/user", "/mnt/backup"};
    // `selected` is written by each call; starting at -1 keeps the first check from passing by
    // chance.
    int selected = -1;
    const auto entries = PlaceEntries(points, "/home/user/docs/2009/", selected);
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].path, "/");
    EXPECT_EQ(entries[1].path, "/home/user");
    EXPECT_EQ(entries[1].level, 0);
    EXPECT_EQ(entries[2].text, "docs");
    EXPECT_EQ(entries[2].path, "/home/user/docs");
    EXPECT_EQ(entries[2].level, 1);
    EXPECT_EQ(entries[3].text, "2009");
    EXPECT_EQ(entries[3].path, "/home/user/docs/2009");
    EXPECT_EQ(entries[3].level, 2);
    EXPECT_EQ(entries[4].path, "/mnt/backup");
    EXPECT_EQ(selected, 3);

    const auto root = PlaceEntries(points, "/", selected);
    EXPECT_EQ(root.size(), 3u);
    EXPECT_EQ(selected, 0);

    const auto usr = PlaceEntries(points, "/usr/share", selected);
    ASSERT_EQ(usr.size(), 5u);
    EXPECT_EQ(usr[1].path, "/usr");
    EXPECT_EQ(usr[2].path, "/usr/share");
    EXPECT_EQ(selected, 2);
}

}  // namespace
}  // namespace panes
