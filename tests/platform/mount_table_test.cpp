#include "platform/mount_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(MountTableTest, FieldsInOrderWithEscapesDecoded) {
    const std::string table =
        "/dev/sda1 / ext4 rw,relatime 0 0\n"
        "proc /proc proc rw 0 0\n"
        "\n"
        "short line\n"
        "/dev/sdb1 /media/usb\\040stick vfat rw 0 0\n"
        "//nas/share /mnt/tab\\011and\\134slash cifs rw 0 0\n"
        "/dev/sdc1 /media/\\344\\270\\255\\346\\226\\207 ext4 rw 0 0\n"
        "/dev/sdd1 /media/not\\9escape ext4 rw 0 0";
    const std::vector<platform::MountEntry> entries = platform::ParseMountTable(table);
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[0].device, "/dev/sda1");
    EXPECT_EQ(entries[0].mountPoint, "/");
    EXPECT_EQ(entries[0].type, "ext4");
    EXPECT_EQ(entries[1].type, "proc");
    EXPECT_EQ(entries[2].mountPoint, "/media/usb stick");
    EXPECT_EQ(entries[3].device, "//nas/share");
    EXPECT_EQ(entries[3].mountPoint, "/mnt/tab\tand\\slash");
    EXPECT_EQ(entries[3].type, "cifs");
    EXPECT_EQ(entries[4].mountPoint, "/media/中文");
    EXPECT_EQ(entries[5].mountPoint, "/media/not\\9escape");
}

TEST(MountTableTest, TheSystemTableHoldsTheRoot) {
    bool root = false;
    for (const auto& entry : platform::ParseMountTable(platform::ReadMountTable()))
        root = root || entry.mountPoint == "/";
    EXPECT_TRUE(root);
}

}  // namespace
