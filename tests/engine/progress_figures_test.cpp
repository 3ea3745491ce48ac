/*
 * Tests ProgressFigures, which turns a phase start, byte counts, percentages and reported speeds
 * into a percent, a speed, a time left and three display texts, and tests the ByteText and
 * DurationText formatters. Each test starts a phase with StartPhase, then feeds reports stamped
 * with explicit ProgressClock times and reads the figures back at those same instants, so speeds
 * and estimates come out exact.
 */
#include "engine/progress_figures.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using engine::JobPhase;
using engine::JobPhaseStart;
using engine::ProgressClock;
using engine::ProgressFigures;

// Sizes are whole mebibytes, so expected speeds such as 10.0 MB a second need no rounding.
constexpr std::uint64_t kMiB = 1024 * 1024;

// Builds a start for a single file unless count says otherwise; tests then set fields such as
// countsBytes or fileBytes on the returned copy.
JobPhaseStart Start(JobPhase phase, const char* name, std::uint64_t total, int count = 1) {
    JobPhaseStart start;
    start.phase = phase;
    start.fileName = name;
    start.totalBytes = total;
    start.fileCount = count;
    return start;
}

TEST(ProgressFiguresTest, BytesGiveSpeedAndTimeLeftOnceMeasurable) {
    const auto t0 = ProgressClock::time_point{} + 10s;
    ProgressFigures figures;
    figures.StartPhase(Start(JobPhase::Encrypting, "report.doc", 100 * kMiB), t0);
    figures.SetBytes(10 * kMiB, 100 * kMiB, t0 + 100ms);
    // Too early to tell a speed from.
    EXPECT_FALSE(figures.Speed(t0 + 100ms));
    EXPECT_EQ(figures.Texts(t0 + 100ms).speed, "正在计算速度和剩余时间…");

    // 40 MiB done 4 s after the phase started is 10 MiB a second, and the 60 MiB still to do take
    // 6 s at that speed.
    figures.SetBytes(40 * kMiB, 100 * kMiB, t0 + 4s);
    ASSERT_TRUE(figures.Speed(t0 + 4s));
    EXPECT_DOUBLE_EQ(*figures.Speed(t0 + 4s), 10.0 * kMiB);
    EXPECT_EQ(figures.SecondsLeft(t0 + 4s), 6);
    const engine::ProgressTexts texts = figures.Texts(t0 + 4s);
    EXPECT_EQ(texts.phase, "正在加密：report.doc");
    EXPECT_EQ(texts.amount, "40%\u300040.0 MB / 100.0 MB");
    EXPECT_EQ(texts.speed, "速度 10.0 MB/秒\u3000剩余约 6 秒");
}

TEST(ProgressFiguresTest, ANewPhaseStartsFromZeroAndNamesItself) {
    const auto t0 = ProgressClock::time_point{} + 1s;
    ProgressFigures figures;
    JobPhaseStart packing = Start(JobPhase::Packing, "docs", 3000, 3);
    packing.countsBytes = true;
    figures.StartPhase(packing, t0);
    figures.SetPercent(50, t0 + 1s);  // a count of entries: the bytes decide here
    EXPECT_EQ(figures.percent(), 0);
    // 3000 done bytes against the start's total of 3000 give 100 percent, so the total of 0 in
    // this report does not replace the known one.
    figures.SetBytes(3000, 0, t0 + 2s);
    EXPECT_EQ(figures.percent(), 100);
    EXPECT_EQ(figures.Texts(t0 + 2s).phase, "正在打包：docs 等 3 个文件");
    // 3000 bytes in the 2 s since the start are 1500 bytes a second, which reads as 1.5 KB with
    // 1024 as the step.
    EXPECT_EQ(figures.Texts(t0 + 2s).speed, "速度 1.5 KB/秒");  // nothing left to wait for

    // The middleware's own stage switches the phase and keeps the file.
    figures.EnterPhase(JobPhase::Encrypting, t0 + 3s);
    EXPECT_EQ(figures.percent(), 0);
    EXPECT_EQ(figures.doneBytes(), 0u);
    EXPECT_EQ(figures.Texts(t0 + 3s).phase, "正在加密：docs");
    // The same phase again keeps its figures.
    figures.SetBytes(500, 1000, t0 + 4s);
    // EnterPhase with the phase already running leaves the 500 of 1000 bytes in place, hence 50
    // percent.
    figures.EnterPhase(JobPhase::Encrypting, t0 + 5s);
    EXPECT_EQ(figures.percent(), 50);
}

TEST(ProgressFiguresTest, APercentageAloneNeverGoesBackAndEstimatesTheRest) {
    const auto t0 = ProgressClock::time_point{} + 1s;
    ProgressFigures figures;
    // A total of 0 bytes leaves only percentages to go by, so the amount text is a bare percent.
    figures.StartPhase(Start(JobPhase::Unpacking, "docs.ZIP", 0), t0);
    figures.SetPercent(25, t0 + 10s);
    figures.SetPercent(10, t0 + 11s);  // a lower report does not move it back
    EXPECT_EQ(figures.percent(), 25);
    // 25 percent after 10 s is 2.5 percent a second, and the remaining 75 percent take 30 s at
    // that rate.
    EXPECT_EQ(figures.SecondsLeft(t0 + 10s), 30);
    EXPECT_EQ(figures.Texts(t0 + 10s).amount, "25%");
    EXPECT_EQ(figures.Texts(t0 + 10s).speed, "剩余约 30 秒");
}

TEST(ProgressFiguresTest, AReportedSpeedCountsAndTheNextFileStartsFromZero) {
    const auto t0 = ProgressClock::time_point{} + 1s;
    ProgressFigures figures;
    figures.StartPhase(Start(JobPhase::Uploading, "big.iso.P7M", 200 * kMiB), t0);
    figures.SetPercent(50, t0 + 1s);
    // 50 percent of the 200 MiB total counts as 100 MiB done; at the reported 20 MiB a second the
    // other 100 MiB take 5 s.
    figures.SetReportedSpeed(20 * kMiB);
    EXPECT_EQ(figures.doneBytes(), 100 * kMiB);
    EXPECT_EQ(figures.SecondsLeft(t0 + 1s), 5);
    EXPECT_EQ(figures.Texts(t0 + 1s).speed, "速度 20.0 MB/秒\u3000剩余约 5 秒");
    figures.SetPercent(99, t0 + 1s);  // 2 MB left at 20 MB a second
    // Less than one second left gets its own wording instead of 0 seconds.
    EXPECT_EQ(figures.Texts(t0 + 1s).speed, "速度 20.0 MB/秒\u3000剩余不到 1 秒");
    // NextFile sets the percent back to 0 but keeps the phase text naming the file.
    figures.NextFile(t0 + 2s);
    EXPECT_EQ(figures.percent(), 0);
    EXPECT_EQ(figures.Texts(t0 + 2s).phase, "正在上传：big.iso.P7M");
}

// An FTP batch reports a percentage per file; with the files' sizes the figures count the bytes
// of the whole batch and never go back when the next file starts from zero.
TEST(ProgressFiguresTest, ABatchOfKnownSizesCountsItsBytesOverAllFiles) {
    const auto t0 = ProgressClock::time_point{} + 1s;
    ProgressFigures figures;
    JobPhaseStart start = Start(JobPhase::Uploading, "a.P7M", 0, 3);
    start.fileBytes = {10 * kMiB, 30 * kMiB, 60 * kMiB};
    figures.StartPhase(start, t0);
    EXPECT_TRUE(figures.CountsBatch());
    // The batch total is the sum of the file sizes, 10 + 30 + 60 MiB, and the start's own total of
    // 0 does not count.
    EXPECT_EQ(figures.totalBytes(), 100 * kMiB);
    figures.SetPercent(50, t0 + 1s);
    // 50 percent of the 10 MiB first file is 5 MiB, which is 5 percent of the batch.
    EXPECT_EQ(figures.doneBytes(), 5 * kMiB);
    EXPECT_EQ(figures.percent(), 5);
    figures.NextFile(t0 + 2s);
    // NextFile counts the finished file in full, so done bytes stand at 10 MiB before the second
    // file reports anything.
    EXPECT_EQ(figures.doneBytes(), 10 * kMiB);
    figures.SetPercent(0, t0 + 2s);
    EXPECT_EQ(figures.percent(), 10);
    figures.SetPercent(50, t0 + 3s);
    // The whole first file plus 50 percent of the 30 MiB second file make 10 + 15 = 25 MiB.
    EXPECT_EQ(figures.doneBytes(), 25 * kMiB);
    figures.NextFile(t0 + 4s);
    // After the second NextFile 40 MiB are counted, and 100 percent of the 60 MiB third file
    // brings the batch to 100 MiB.
    figures.SetPercent(100, t0 + 5s);
    EXPECT_EQ(figures.percent(), 100);
    EXPECT_EQ(figures.Texts(t0 + 5s).amount, "100%\u3000100.0 MB / 100.0 MB");
    EXPECT_EQ(figures.Texts(t0 + 5s).phase, "正在上传：a.P7M 等 3 个文件");
}

// Sizes that are all unknown (0) leave the batch counted per file, as without sizes.
TEST(ProgressFiguresTest, ABatchOfUnknownSizesCountsPerFile) {
    const auto t0 = ProgressClock::time_point{} + 1s;
    ProgressFigures figures;
    JobPhaseStart start = Start(JobPhase::Downloading, "a.P7M", 0, 2);
    start.fileBytes = {0, 0};
    figures.StartPhase(start, t0);
    EXPECT_FALSE(figures.CountsBatch());
    figures.SetPercent(70, t0 + 1s);
    EXPECT_EQ(figures.percent(), 70);
    figures.NextFile(t0 + 2s);
    // Without a batch total, each file starts again from 0 percent.
    EXPECT_EQ(figures.percent(), 0);
}

TEST(ProgressFiguresTest, NoPhaseShowsNothing) {
    ProgressFigures figures;
    figures.SetPercent(30, ProgressClock::now());
    // Without StartPhase the percent report shows nothing, and every text stays at its default.
    EXPECT_EQ(figures.Texts(ProgressClock::now()), engine::ProgressTexts{});
}

TEST(ProgressFiguresTest, SizesAndDurationsRead) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    // Below 1024 the exact byte count is shown; KB and MB get one decimal and GB gets two.
    for (const Case& c : {Case{0, "0 B"}, Case{1023, "1023 B"}, Case{1536, "1.5 KB"},
                          Case{5 * kMiB + kMiB / 2, "5.5 MB"}, Case{3 * 1024 * kMiB, "3.00 GB"}})
        EXPECT_EQ(engine::ByteText(c.bytes), c.text) << c.bytes;
    struct Duration {
        std::int64_t seconds;
        const char* text;
    };
    // From one hour up the seconds are dropped, and the lower unit is padded to two digits; a
    // negative count shows as 0 seconds.
    for (const Duration& d :
         {Duration{0, "0 秒"}, Duration{59, "59 秒"}, Duration{65, "1 分 05 秒"},
          Duration{7440, "2 小时 04 分"}, Duration{-3, "0 秒"}})
        EXPECT_EQ(engine::DurationText(d.seconds), d.text) << d.seconds;
}

}  // namespace
