/*
 * Table tests for the remote path helpers: joining, taking the parent, the comparable form and the
 * plain-name check.
 */
#include <gtest/gtest.h>

#include "panes/ftp/remote_path.h"

namespace {

// One case. `second` matters only for joins; the single-argument tests leave it empty.
struct PathCase {
    const char* in;
    const char* second;
    const char* expected;
};

TEST(RemotePath, JoinNeverDoublesTheSlash) {
    const PathCase cases[] = {
        {"/", "docs", "/docs"},
        {"/pub", "docs", "/pub/docs"},
        {"/pub/", "my docs", "/pub/my docs"},
        {"", "x", "/x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(panes::JoinRemotePath(c.in, c.second), c.expected) << c.in << " + " << c.second;
}

TEST(RemotePath, ParentKeepsTheSlashAndStopsAtTheRoot) {
    // The parent keeps its trailing slash, so "/a/b" and "/a/b/" both give "/a/". Names without a
    // slash come back unchanged.
    const PathCase cases[] = {
        {"/pub", "", "/"}, {"/a/b", "", "/a/"}, {"/a/b/", "", "/a/"},         {"/", "", "/"},
        {"x", "", "x"},    {"/a", "", "/"},     {"relative", "", "relative"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(panes::ParentRemotePath(c.in), c.expected) << c.in;
}

// Only one separator of either kind is dropped, so "/pub//" keeps one, and a lone "/" stays as it
// is.
TEST(RemotePath, ComparableDropsOneTrailingSeparatorOnly) {
    const PathCase cases[] = {
        {"/pub/", "", "/pub"},   {"/pub\\", "", "/pub"}, {"/", "", "/"},
        {"/pub//", "", "/pub/"}, {"/pub", "", "/pub"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(panes::ComparableRemotePath(c.in), c.expected) << c.in;
}

TEST(RemotePath, PlainNamesOnly) {
    const std::pair<const char*, bool> cases[] = {
        {"report.doc", true}, {"新建目录", true}, {"my docs", true}, {"", false},
        {".", false},         {"..", false},      {"a/b", false},    {"x\r\nDELE y", false},
    };
    for (const auto& [name, plain] : cases)
        EXPECT_EQ(panes::IsPlainRemoteName(name), plain) << name;
}

}  // namespace
