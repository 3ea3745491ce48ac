/*
 * Unit tests for the local-name helpers, the two transfer queues and the staged download file, run
 * without any server. The name tests cover picking the lowest free copy number, counting dangling
 * links as taken, refusing entry names that would leave their folder, and stripping a copy prefix.
 * The queue tests show that CFileQueue holds shared items and matches by name, folder and size,
 * while CDeleteFileQueue holds its own copies and matches without size. The PartialDownload tests
 * show that data gets its final name only when published, and never replaces a file that already
 * holds that name.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <set>

#include "ftp/file_queue.h"
#include "ftp/local_names.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(FreeName, TakesTheSmallestFreeCopyNumber) {
    // Both the plain name and copy number 1 are taken, so the lowest free number is 2. A name
    // nobody holds comes back unchanged.
    std::set<std::string> taken = {"report.p7m", "(复件1)report.p7m"};
    auto isTaken = [&](const std::string& n) { return taken.count(n) > 0; };
    EXPECT_EQ(ftp::FreeName("report.p7m", isTaken), "(复件2)report.p7m");
    EXPECT_EQ(ftp::FreeName("other", isTaken), "other");
}

TEST(FreeName, CountsDanglingLinksAsTaken) {
    testsupport::TempDir dir;
    // The link points at a path that does not exist, so a check that follows links would call the
    // name free. PathTaken must still report it taken.
    std::filesystem::create_symlink(dir / "missing", dir / "a.txt");
    EXPECT_TRUE(ftp::PathTaken((dir / "a.txt").string()));
    EXPECT_FALSE(ftp::PathTaken((dir / "b.txt").string()));
}

class SafeNameTest : public testing::TestWithParam<std::pair<const char*, bool>> {};
TEST_P(SafeNameTest, RefusesNamesThatLeaveTheFolder) {
    EXPECT_EQ(ftp::IsSafeEntryName(GetParam().first), GetParam().second) << GetParam().first;
}
// Only names that name nothing or could step out of the folder are refused: dot, dot-dot, empty,
// and any slash or backslash. Three dots is an ordinary name.
INSTANTIATE_TEST_SUITE_P(Names, SafeNameTest,
                         testing::Values(std::pair{"a.txt", true}, std::pair{"my docs", true},
                                         std::pair{"..", false}, std::pair{".", false},
                                         std::pair{"", false}, std::pair{"../x", false},
                                         std::pair{"/etc/passwd", false}, std::pair{"a\\b", false},
                                         std::pair{"...", true}));

TEST(SafeNameTest, RefusesEmbeddedNul) {
    // The length is passed explicitly so the string really holds a NUL in the middle, which a C
    // string literal would cut off.
    EXPECT_FALSE(ftp::IsSafeEntryName(std::string("a\0b", 3)));
}

// Builds an item with a fixed account and folder, so two calls differ only by name and size, the
// fields the queues compare.
ftp::FtpTransferItem Item(const std::string& name, std::uint64_t kb) {
    ftp::FtpTransferItem item;
    item.account.serverAddress = "host";
    item.account.userName = "u";
    item.remoteDirectory = "/pub/";
    item.remoteName = name;
    item.expectedSizeKb = kb;
    return item;
}

TEST(CFileQueue, NextPendingSkipsFailedAndRemoveMatchesByIdentity) {
    ftp::CFileQueue queue;
    auto first = std::make_shared<ftp::FtpTransferItem>(Item("a", 1));
    auto second = std::make_shared<ftp::FtpTransferItem>(Item("b", 2));
    queue.Add(first);
    queue.Add(second);
    EXPECT_EQ(queue.NextPending(), first);
    // SetState finds the queued item from a separate copy with equal fields. A failed item is no
    // longer returned as pending.
    ASSERT_TRUE(queue.SetState(Item("a", 1), ftp::ItemState::Failed));
    EXPECT_EQ(queue.NextPending(), second);
    // Same name and folder but another size is another item.
    EXPECT_FALSE(queue.Contains(Item("b", 3)));
    // Remove also matches by fields, not by pointer. After it only the failed item remains, so the
    // queue is not empty yet has nothing pending.
    EXPECT_TRUE(queue.Remove(Item("b", 2)));
    EXPECT_EQ(queue.NextPending(), nullptr);
    EXPECT_FALSE(queue.IsEmpty());
    queue.Clear();
    EXPECT_TRUE(queue.IsEmpty());
}

TEST(CDeleteFileQueue, HoldsCopiesAndIgnoresSize) {
    ftp::CDeleteFileQueue queue;
    {
        ftp::FtpTransferItem temporary = Item("a", 1);
        // The item is a local that goes out of scope before it is used, so the queue must have
        // kept its own copy.
        queue.Add(temporary);
    }
    // A size of 99 still matches, since this queue compares without the size.
    EXPECT_TRUE(queue.Contains(Item("a", 99)));
    ftp::FtpTransferItem next;
    ASSERT_TRUE(queue.NextPending(next));
    EXPECT_EQ(next.remoteName, "a");
    EXPECT_TRUE(queue.Remove(next));
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_FALSE(queue.NextPending(next));
}

TEST(EmptyFolder, RemovesContentsButNotLinkTargets) {
    testsupport::TempDir outside;
    testsupport::TempDir folder;
    testsupport::WriteFile(outside / "keep.txt", "x");
    testsupport::WriteFile(folder / "sub" / "f.txt", "x");
    // A directory link inside the folder leads outside it. Emptying must remove the link itself
    // without descending into its target.
    std::filesystem::create_directory_symlink(outside.path(), folder / "link");
    ftp::EmptyFolder(folder.str());
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    EXPECT_TRUE(std::filesystem::exists(outside / "keep.txt"));
}

TEST(PartialDownload, IsNamedOnlyWhenPublishedAndNeverReplacesAFile) {
    testsupport::TempDir dir;
    ftp::PartialDownload partial;
    // The requested name already carries copy number 1, to show that Publish counts on from it.
    ASSERT_TRUE(partial.Open(dir.str(), "(复件1)a.txt"));
    ASSERT_EQ(write(partial.fd(), "downloaded", 10), 10);
    // Unfinished, it has no name a user or a later download could meet.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    testsupport::WriteFile(dir / "(复件1)a.txt", "taken meanwhile");
    // Another file took the requested name while the data was being written, so Publish picks the
    // next copy number and returns the name it used instead of overwriting.
    EXPECT_EQ(partial.Publish("(复件1)a.txt"), "(复件2)a.txt");
    EXPECT_EQ(testsupport::ReadFile(dir / "(复件1)a.txt"), "taken meanwhile");
    EXPECT_EQ(testsupport::ReadFile(dir / "(复件2)a.txt"), "downloaded");
    // Publishing also closes the descriptor.
    EXPECT_EQ(partial.fd(), -1);
}

TEST(PartialDownload, WhatIsNotPublishedLeavesNothing) {
    testsupport::TempDir dir;
    {
        ftp::PartialDownload partial;
        ASSERT_TRUE(partial.Open(dir.str(), "b.txt"));
        ASSERT_EQ(write(partial.fd(), "half", 4), 4);
    }
    // Destroying a PartialDownload that was never published leaves no file behind.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(WithoutCopyPrefix, StripsOnlyACompleteCopyPrefix) {
    // A prefix counts only with at least one digit and a name after it. A prefix with no digits,
    // or with nothing following it, is kept as is.
    EXPECT_EQ(ftp::WithoutCopyPrefix("(复件12)r.p7m"), "r.p7m");
    EXPECT_EQ(ftp::WithoutCopyPrefix("r.p7m"), "r.p7m");
    EXPECT_EQ(ftp::WithoutCopyPrefix("(复件)r.p7m"), "(复件)r.p7m");
    EXPECT_EQ(ftp::WithoutCopyPrefix("(复件3)"), "(复件3)");
}

}  // namespace
