/*
 * Tests for CHistoryQueue, which keeps one owned listing per folder path. Paths are compared byte
 * for byte once a trailing "/" or "\" is dropped, except that a path of one character keeps its
 * separator.
 */
#include "engine/history_queue.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Listing = std::vector<std::string>;

std::unique_ptr<Listing> MakeListing(std::string entry) {
    return std::make_unique<Listing>(Listing{std::move(entry)});
}

TEST(HistoryQueueTest, StoreReplacesOrAppends) {
    engine::CHistoryQueue<Listing> history;
    // StoreHistory returns 1 when it adds a new path. It returns 0 when it replaces the listing of
    // a path already stored, and the size stays at 1.
    EXPECT_EQ(history.StoreHistory(MakeListing("a"), "/pub"), 1);
    EXPECT_EQ(history.StoreHistory(MakeListing("b"), "/pub/"), 0);  // same path, trailing "/"
    EXPECT_EQ(history.size(), 1u);
    ASSERT_NE(history.FindHistory("/pub"), nullptr);
    EXPECT_EQ(history.FindHistory("/pub")->front(), "b");
    EXPECT_EQ(history.FindHistory("/pub\\")->front(), "b");
    EXPECT_EQ(history.FindHistory("/PUB"), nullptr);  // compared byte for byte
}

TEST(HistoryQueueTest, SingleCharacterPathKeepsItsSeparator) {
    engine::CHistoryQueue<Listing> history;
    history.StoreHistory(MakeListing("root"), "/");
    ASSERT_NE(history.FindHistory("/"), nullptr);
    // Because "/" is kept whole, the empty path does not match the stored root.
    EXPECT_EQ(history.FindHistory(""), nullptr);
    history.ClearHistory();
    EXPECT_EQ(history.FindHistory("/"), nullptr);
    EXPECT_EQ(history.size(), 0u);
}

}  // namespace
