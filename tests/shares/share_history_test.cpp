/*
 * Checks the share-history and listing helpers: which bookmark lines become share paths, where the
 * bookmarks file is looked up, how connected paths and bookmarks merge into one list with no
 * repeats, how a remembered path moves to the front within a limit, which chosen folders count as
 * shares, and how listing rows are filtered and ordered. Each test gives plain values or a
 * temporary file to one function and compares the whole result, so the expected vectors also fix
 * the order.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/conf_file.h"
#include "shares/share_history.h"
#include "shares/share_texts.h"
#include "tests/support/temp_dir.h"

namespace {

using Strings = std::vector<std::string>;

TEST(ShareHistoryTest, BookmarksGiveOnlyTheirSmbEntriesReadably) {
    testsupport::TempDir dir;
    const auto file = testsupport::WriteFile(dir.path() / "bookmarks",
                                             "file:///home/u/Documents Documents\n"
                                             "smb://nas/%E7%85%A7%E7%89%87 照片\n"
                                             "SMB://10.0.0.2:4445/data/sub\n"
                                             "sftp://host/x\n"
                                             "smb://nas/100%25done\n"
                                             "smb://\n"
                                             "smb://srv/share/../etc\n");
    EXPECT_EQ(shares::BookmarkSharePaths(file.string()),
              (Strings{"smb://nas/照片", "SMB://10.0.0.2:4445/data/sub", "smb://nas/100%25done"}));
    // A missing bookmarks file gives an empty list, not an error.
    EXPECT_TRUE(shares::BookmarkSharePaths((dir.path() / "missing").string()).empty());
}

TEST(ShareHistoryTest, TheBookmarksFileFollowsTheConfigurationFolder) {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // The value is copied into a string because setenv below may invalidate the pointer that
    // getenv returned.
    const std::string kept = old ? old : "";
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(platform::DesktopBookmarksFile(), "/cfg/gtk-3.0/bookmarks");
    unsetenv("XDG_CONFIG_HOME");
    // Without XDG_CONFIG_HOME the file falls back to HOME/.config. HOME is set explicitly, to its
    // own value or /h when unset, so the expectation always has something to build from.
    setenv("HOME", std::getenv("HOME") ? std::getenv("HOME") : "/h", 1);
    EXPECT_EQ(platform::DesktopBookmarksFile(),
              std::string(std::getenv("HOME")) + "/.config/gtk-3.0/bookmarks");
    // The variable is restored only if it existed before; otherwise it stays unset.
    if (old)
        setenv("XDG_CONFIG_HOME", kept.c_str(), 1);
}

TEST(ShareHistoryTest, ConnectedPathsComeFirstAndTheSamePlaceCountsOnce) {
    const Strings connected = {"\\\\nas\\docs", "\\\\srv:4445\\data\\x"};
    const Strings bookmarks = {"smb://NAS/docs", "smb://srv:4445/data/x/", "smb://nas/photos"};
    EXPECT_EQ(shares::ShareHistory(connected, bookmarks),
              (Strings{"\\\\nas\\docs", "\\\\srv:4445\\data\\x", "smb://nas/photos"}));
}

TEST(ShareHistoryTest, RememberingPutsThePathFirstWithoutDuplicatesAndWithinTheLimit) {
    Strings paths = {"\\\\a\\s", "\\\\b\\s", "\\\\c\\s"};
    shares::RememberSharePath(paths, "smb://b/s", 3);
    EXPECT_EQ(paths, (Strings{"smb://b/s", "\\\\a\\s", "\\\\c\\s"}));
    // A new path at the limit of 3 pushes out the last entry, \\c\s.
    shares::RememberSharePath(paths, "\\\\d\\s", 3);
    EXPECT_EQ(paths, (Strings{"\\\\d\\s", "smb://b/s", "\\\\a\\s"}));
}

TEST(ShareHistoryTest, AChosenFolderBecomesASharePathOnlyWhenItIsOne) {
    // gvfs mount folders turn into UNC paths, with the key order of server and port not mattering.
    // A .. that leaves the share, a mount without a share, a local folder and empty text are all
    // refused.
    const struct {
        const char* chosen;
        const char* expected;  // nullptr: refused
    } cases[] = {
        {"smb://nas/docs/x", "smb://nas/docs/x"},
        {"\\\\nas\\docs", "\\\\nas\\docs"},
        {"/run/user/1000/gvfs/smb-share:server=nas,share=docs/年/x", "\\\\nas\\docs\\年\\x"},
        {"/run/user/1000/gvfs/smb-share:port=4445,server=10.0.0.2,share=data",
         "\\\\10.0.0.2:4445\\data"},
        {"/run/user/1000/gvfs/smb-share:server=nas,share=docs/../../etc", nullptr},
        {"/run/user/1000/gvfs/smb-share:server=nas", nullptr},
        {"/home/u/Documents", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const auto share = shares::ShareFromChosenFolder(c.chosen);
        if (c.expected == nullptr) {
            EXPECT_FALSE(share) << c.chosen;
        } else {
            ASSERT_TRUE(share) << c.chosen;
            EXPECT_EQ(*share, c.expected) << c.chosen;
        }
    }
}

TEST(ShareTextsTest, RowsAreFoldersByNameThenFilesAndNeverAnUnsafeName) {
    using platform::vfs::EntryInfo;
    using platform::vfs::EntryKind;
    // Empty names, . and .., names with a slash or backslash, and the share-kind entry holding a
    // slash are never shown. Folders come first, sorted without regard to case (alpha before
    // Beta), and files then follow in their listed order.
    const std::vector<EntryInfo> listed = {
        {"zeta.txt", EntryKind::kFile, 1, 0},   {"Beta", EntryKind::kFolder, 0, 0},
        {"..", EntryKind::kFolder, 0, 0},       {"a.P7M", EntryKind::kFile, 2, 0},
        {"../up.P7M", EntryKind::kFile, 3, 0},  {"alpha", EntryKind::kFolder, 0, 0},
        {".", EntryKind::kFolder, 0, 0},        {"x\\y.p7m", EntryKind::kFile, 4, 0},
        {"", EntryKind::kFile, 5, 0},           {"b.p7m", EntryKind::kFile, 6, 0},
        {"etc/passwd", EntryKind::kShare, 0, 0}};
    auto names = [](const std::vector<EntryInfo>& rows) {
        Strings out;
        for (const EntryInfo& row : rows)
            out.push_back(row.name);
        return out;
    };
    EXPECT_EQ(names(shares::VisibleEntries(listed, false)),
              (Strings{"alpha", "Beta", "zeta.txt", "a.P7M", "b.p7m"}));
    // With true, zeta.txt is dropped, while both folders stay and the .P7M and .p7m files stay
    // whatever their case.
    EXPECT_EQ(names(shares::VisibleEntries(listed, true)),
              (Strings{"alpha", "Beta", "a.P7M", "b.p7m"}));
}

}  // namespace
