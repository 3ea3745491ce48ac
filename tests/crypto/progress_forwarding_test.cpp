/*
 * Tests the progress helpers. ProgressPercent takes a total and a done byte count, each split into
 * signed 32-bit high and low halves, and gives a whole percentage. ForwardProgress passes a report
 * through a ProgressSink of three callbacks: recordProgress decides whether the percentage is new,
 * dialogOf gives the window for the task handle, and post sends an engine::ProgressRecord to that
 * window. The engine's own sink is also checked: the first decryption-data report for a task
 * releases the key lock.
 */
#include "crypto/progress_forwarding.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "engine/engine_sync.h"
#include "engine/thread_registry.h"

namespace {

struct PercentCase {
    const char* name;
    std::uint64_t total;
    std::uint64_t done;
    int expected;
};

// Splits a 64-bit count through uint32 so that every bit is kept; a low half of 2^31 or more
// becomes a negative int32, which ProgressPercent has to read back as unsigned.
std::int32_t High(std::uint64_t v) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v >> 32));
}
std::int32_t Low(std::uint64_t v) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}

class CryptoProgressPercent : public testing::TestWithParam<PercentCase> {};

TEST_P(CryptoProgressPercent, IsComputedFromSixtyFourBitCounts) {
    const PercentCase& c = GetParam();
    EXPECT_EQ(crypto::ProgressPercent(High(c.total), Low(c.total), High(c.done), Low(c.done)),
              c.expected);
}

// Worked values: 2 of 3 is 66.7, truncated to 66; 0x80000000 of 0xF0000000 is 53.3, so 53; 7·2^32
// of 10·2^32 is 70; 0x10000·2^32+5 of 0x30000·2^32 is 33; a done count past the total is held at
// 100, and a zero total counts as done.
INSTANTIATE_TEST_SUITE_P(
    Crypto, CryptoProgressPercent,
    testing::Values(PercentCase{"Half", 1000, 500, 50}, PercentCase{"Start", 1000, 0, 0},
                    PercentCase{"Done", 1000, 1000, 100},
                    PercentCase{"PastTheEnd", 1000, 1200, 100},
                    PercentCase{"EmptyFileIsDone", 0, 0, 100}, PercentCase{"Truncates", 3, 2, 66},
                    // Low halves of 2^31 or more are counts, not signs (a 3 GiB file).
                    PercentCase{"ThreeGiB", 3ull << 30, (3ull << 30) / 2, 50},
                    PercentCase{"LowHalfSignBit", 0xF0000000ull, 0x80000000ull, 53},
                    PercentCase{"BeyondFourGiB", 10ull << 32, 7ull << 32, 70},
                    // Done high half above 0xFFFF: the total is divided instead.
                    PercentCase{"HugeCounts", 0x00030000ull << 32, 0x00010000ull << 32 | 5, 33}),
    [](const auto& info) { return std::string(info.param.name); });

// A sink whose recordProgress logs every call and accepts a percentage only when it beats the best
// so far; best starts at -1, so 0 is accepted. dialogOf returns `dialog` for any handle, and post
// logs the record and succeeds.
struct Recorder {
    std::vector<std::pair<std::uint32_t, int>> recorded;
    std::vector<std::pair<platform::WindowId, engine::ProgressRecord>> posted;
    int best = -1;
    platform::WindowId dialog = 7;

    crypto::ProgressSink Sink() {
        crypto::ProgressSink sink;
        sink.recordProgress = [this](std::uint32_t handle, int percent) {
            recorded.emplace_back(handle, percent);
            if (percent <= best)
                return false;
            best = percent;
            return true;
        };
        sink.dialogOf = [this](std::uint32_t) { return dialog; };
        sink.post = [this](platform::WindowId id, const engine::ProgressRecord& record) {
            posted.emplace_back(id, record);
            return true;
        };
        return sink;
    }
};

TEST(CryptoForwardProgress, PostsOnlyBetterPercentagesOfDataStages) {
    Recorder recorder;
    auto sink = recorder.Sink();
    // Stage 115: posted with percentage 0, nothing recorded.
    EXPECT_EQ(crypto::ForwardProgress(sink, 5, 115, 0, 1000, 0, 0), 1);
    EXPECT_TRUE(recorder.recorded.empty());
    // Done 400 of 1000 is 40, better than anything recorded so far, so it is posted and 1 is
    // returned; the next report, 401, truncates to 40 again, recordProgress rejects it, and
    // nothing is posted.
    EXPECT_EQ(crypto::ForwardProgress(sink, 5, 116, 0, 1000, 0, 400), 1);
    EXPECT_EQ(crypto::ForwardProgress(sink, 5, 116, 0, 1000, 0, 401), 0);  // still 40
    EXPECT_EQ(crypto::ForwardProgress(sink, 5, 116, 0, 1000, 0, 1000), 1);
    // Three posts: the stage 115 report and the reports at 40 and at 100.
    ASSERT_EQ(recorder.posted.size(), 3u);
    // Each post goes to the window that dialogOf returned.
    EXPECT_EQ(recorder.posted[0].first, 7u);
    const engine::ProgressRecord& last = recorder.posted[2].second;
    EXPECT_EQ(last.taskHandle, 5);
    EXPECT_EQ(last.stage, 116);
    EXPECT_EQ(last.totalLow, 1000);
    EXPECT_EQ(last.doneLow, 1000);
    EXPECT_EQ(last.percent, 100);
    EXPECT_EQ(recorder.posted[0].second.percent, 0);

    // No dialog for the handle: nothing is posted.
    recorder.dialog = 0;
    EXPECT_EQ(crypto::ForwardProgress(sink, 6, 97, 0, 10, 0, 0), 0);
    EXPECT_EQ(recorder.posted.size(), 3u);
}

TEST(CryptoForwardProgress, DecryptionDataLetsTheNextDecryptionStartOncePerTask) {
    auto& registry = engine::CThreadMgrEx::Instance();
    constexpr int kTask = 880001;
    constexpr std::uint32_t kHandle = 880002;
    // Marks the task as not yet released and ties it to the handle in the process-wide registry
    // that the engine sink reads.
    registry.SetReleased(kTask, false);
    registry.SetTaskHandle(kTask, kHandle);
    auto sink = crypto::EngineProgressSink();
    // Cleared so that the checks below see only what ForwardProgress does to the shared event.
    engine::Sync().keyLock.ResetEvent();

    // Preparing (the key may still be asked): the key lock stays taken.
    crypto::ForwardProgress(sink, kHandle, engine::kStageDecryptPrepare, 0, 100, 0, 0);
    EXPECT_FALSE(registry.IsReleased(kTask));
    EXPECT_FALSE(engine::Sync().keyLock.IsSet());
    // The first data report releases it, even with no dialog to post to; later ones do not again.
    crypto::ForwardProgress(sink, kHandle, engine::kStageDecryptData, 0, 100, 0, 10);
    EXPECT_TRUE(registry.IsReleased(kTask));
    // A zero wait does not block; it succeeds here only because the data report set the event.
    EXPECT_TRUE(engine::Sync().keyLock.WaitFor(std::chrono::milliseconds(0)));
    crypto::ForwardProgress(sink, kHandle, engine::kStageDecryptData, 0, 100, 0, 100);
    // Checks that the second data report leaves the event unset.
    EXPECT_FALSE(engine::Sync().keyLock.IsSet());
    // Left set for the tests that run after this one in the same process.
    engine::Sync().keyLock.Set();  // as the process starts
}

}  // namespace
