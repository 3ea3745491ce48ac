#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/queue_target.h"

namespace {

// The router carries any message number; the tests use one.
constexpr std::uint32_t kTestMessage = 1125;

// Counts live instances so a test can see that a payload was freed.
struct Tracked {
    explicit Tracked(std::atomic<int>* live) : live(live) { ++*live; }
    Tracked(const Tracked&) = delete;
    ~Tracked() { --*live; }
    std::atomic<int>* live;
};

TEST(RouterTest, DeliversInOrderOnThePumpingThread) {
    std::vector<std::thread::id> handledOn;
    auto target = platform::QueueTarget::Create(
        [&](const platform::Message&) { handledOn.push_back(std::this_thread::get_id()); });
    std::thread poster([&] {
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(platform::PostMessage(target->id(), kTestMessage, i, -i));
        }
    });
    poster.join();
    EXPECT_EQ(target->Pump(), 5);
    ASSERT_EQ(target->handled().size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(target->handled()[i].msg, kTestMessage);
        EXPECT_EQ(target->handled()[i].wParam, static_cast<std::uintptr_t>(i));
        EXPECT_EQ(target->handled()[i].lParam, -i);
        EXPECT_EQ(handledOn[i], std::this_thread::get_id());
    }
    EXPECT_EQ(platform::Router::Instance().OwnerThread(target->id()), std::this_thread::get_id());
    target->Unregister();
}

TEST(RouterTest, PostToGoneOrZeroIdFailsAndFreesPayload) {
    std::atomic<int> live{0};
    auto target = platform::QueueTarget::Create();
    platform::WindowId id = target->id();
    target->Unregister();
    EXPECT_FALSE(
        platform::PostMessage(id, kTestMessage, 0, 0, platform::MakePayload<Tracked>(&live)));
    EXPECT_FALSE(
        platform::PostMessage(0, kTestMessage, 0, 0, platform::MakePayload<Tracked>(&live)));
    EXPECT_EQ(live.load(), 0);
}

TEST(RouterTest, PayloadQueuedForATargetThatDiesIsFreed) {
    std::atomic<int> live{0};
    {
        auto target = platform::QueueTarget::Create();
        ASSERT_TRUE(platform::PostMessage(target->id(), kTestMessage, 0, 0,
                                          platform::MakePayload<Tracked>(&live)));
        EXPECT_EQ(live.load(), 1);
        target->Unregister();
    }
    EXPECT_EQ(live.load(), 0);
}

TEST(RouterTest, HandlerSeesTypedPayload) {
    int seen = 0;
    auto target = platform::QueueTarget::Create([&](const platform::Message& m) {
        if (auto* value = m.PayloadAs<int>())
            seen = *value;
        EXPECT_EQ(m.PayloadAs<std::string>(), nullptr);
    });
    ASSERT_TRUE(
        platform::PostMessage(target->id(), kTestMessage, 0, 0, platform::MakePayload<int>(42)));
    target->Pump();
    EXPECT_EQ(seen, 42);
    target->Unregister();
}

TEST(RouterTest, IdsAreDistinctAndNonZero) {
    auto a = platform::QueueTarget::Create();
    auto b = platform::QueueTarget::Create();
    EXPECT_NE(a->id(), 0u);
    EXPECT_NE(a->id(), b->id());
    a->Unregister();
    EXPECT_FALSE(platform::Router::Instance().IsRegistered(a->id()));
    EXPECT_TRUE(platform::Router::Instance().IsRegistered(b->id()));
    b->Unregister();
}

TEST(RouterTest, PumpUntilWaitsForAMessageFromAnotherThread) {
    auto target = platform::QueueTarget::Create();
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        platform::PostMessage(target->id(), kTestMessage);
    });
    EXPECT_TRUE(
        target->PumpUntil([&] { return !target->handled().empty(); }, std::chrono::seconds(5)));
    late.join();
    EXPECT_FALSE(target->PumpUntil([] { return false; }, std::chrono::milliseconds(30)));
    target->Unregister();
}

// A thread serving a window and its dialogs wakes for a message to any of them, and only for its
// own targets.
TEST(RouterTest, AMessageToAnyTargetOfAThreadWakesThatThreadOnly) {
    auto wake = platform::ThreadWake::ForThisThread();
    auto window = platform::QueueTarget::Create();
    auto dialog = platform::QueueTarget::Create();
    std::shared_ptr<platform::QueueTarget> foreign;
    std::thread([&] { foreign = platform::QueueTarget::Create(); }).join();

    std::uint64_t seen = wake->Sequence();
    std::thread([&] { platform::PostMessage(foreign->id(), kTestMessage); }).join();
    EXPECT_EQ(wake->Sequence(), seen);

    std::thread([&] { platform::PostMessage(dialog->id(), kTestMessage); }).join();
    EXPECT_NE(wake->Sequence(), seen);
    EXPECT_TRUE(window->PumpUntil(
        [&] {
            dialog->Pump();
            return !dialog->handled().empty();
        },
        std::chrono::seconds(5)));
    for (auto* target : {&window, &dialog, &foreign})
        (*target)->Unregister();
}

}  // namespace
