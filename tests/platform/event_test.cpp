#include "platform/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using platform::Event;
using namespace std::chrono_literals;

TEST(EventTest, AutoResetReleasesOneWaiterPerSet) {
    Event event(Event::Reset::Auto);
    std::atomic<int> released{0};
    std::thread a([&] {
        event.Wait();
        ++released;
    });
    std::thread b([&] {
        event.Wait();
        ++released;
    });
    event.Set();
    while (released.load() < 1)
        std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(released.load(), 1);
    EXPECT_FALSE(event.IsSet());
    event.Set();
    a.join();
    b.join();
    EXPECT_EQ(released.load(), 2);
}

TEST(EventTest, ManualResetStaysSetUntilReset) {
    Event event(Event::Reset::Manual);
    EXPECT_FALSE(event.WaitFor(10ms));
    event.Set();
    EXPECT_TRUE(event.WaitFor(0ms));
    EXPECT_TRUE(event.WaitFor(0ms));
    event.ResetEvent();
    EXPECT_FALSE(event.WaitFor(10ms));
}

TEST(EventTest, InitialStateAndTimedWait) {
    Event signalled(Event::Reset::Auto, true);
    EXPECT_TRUE(signalled.WaitFor(0ms));
    EXPECT_FALSE(signalled.WaitFor(0ms));  // consumed by the first wait
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(signalled.WaitFor(100ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
}
