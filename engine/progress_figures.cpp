/*
 * Keeps the figures of the current job phase: done bytes, total, percentage, a reported speed and
 * a batch position. It derives speed and time left from these, and formats everything as the
 * dialog's detail lines. StartPhase resets everything, EnterPhase resets only when the phase
 * changes, and NextFile moves a batch to its next file. Within a phase, done bytes and percentage
 * only rise, and bytes are capped at the total. SetPercent maps a file's percentage onto batch
 * bytes when a batch is counted. Speed prefers a reported figure over the average since the phase
 * began.
 */
#include "engine/progress_figures.h"

#include <algorithm>
#include <cstdio>

namespace engine {
namespace {

// Below this the figures would jump about: speed and time left wait for it.
constexpr std::chrono::milliseconds kMeasurableAfter{500};
constexpr const char* kGap = "\u3000";  // an ideographic space between two figures

double SecondsBetween(ProgressClock::time_point from, ProgressClock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

std::string Format(const char* pattern, double value, const char* unit) {
    char text[64];
    // snprintf truncates to 63 characters, so the buffer cannot overflow.
    std::snprintf(text, sizeof text, pattern, value, unit);
    return text;
}

}  // namespace

void ProgressFigures::StartPhase(const JobPhaseStart& start, ProgressClock::time_point now) {
    start_ = start;
    // With several file sizes, the total is their sum: {100, 300} gives 400. A single size, or
    // none, keeps the given total.
    if (start_.fileBytes.size() > 1) {
        start_.totalBytes = 0;
        for (std::uint64_t bytes : start_.fileBytes)
            start_.totalBytes += bytes;
    }
    fileIndex_ = 0;
    bytesBefore_ = 0;
    since_ = now;
    done_ = 0;
    percent_ = 0;
    bytesReported_ = false;
    reportedSpeed_ = 0;
}

void ProgressFigures::EnterPhase(JobPhase phase, ProgressClock::time_point now) {
    // A repeated phase keeps its counts and clock, so every data record of one phase measures from
    // the same start.
    if (phase == start_.phase)
        return;
    JobPhaseStart start;
    start.phase = phase;
    // The middleware works on the file the job named last (packing hands its archive on).
    start.fileName = start_.fileName;
    // A new phase carries over only the file name. Sizes and totals start empty.
    StartPhase(start, now);
}

void ProgressFigures::NextFile(ProgressClock::time_point now) {
    if (CountsBatch()) {
        // Sizes {100, 300}: finishing the first file makes bytesBefore_ 100 and the done count 100
        // (25%). Once the index has passed the last size, further finish messages add nothing.
        if (fileIndex_ < start_.fileBytes.size())
            bytesBefore_ += start_.fileBytes[fileIndex_++];
        SetBytes(bytesBefore_, 0, now);
        return;
    }
    // Outside a batch, each file restarts the clock and counts from zero.
    since_ = now;
    done_ = 0;
    percent_ = 0;
    bytesReported_ = false;
}

void ProgressFigures::SetBytes(std::uint64_t done, std::uint64_t total,
                               ProgressClock::time_point now) {
    (void)now;
    // A total of 0 means none given, and the known total is kept.
    if (total > 0)
        start_.totalBytes = total;
    done_ = std::max(done_, done);
    if (start_.totalBytes > 0 && done_ > start_.totalBytes)
        done_ = start_.totalBytes;
    bytesReported_ = true;
    if (start_.totalBytes > 0) {
        // The percentage is truncated: 150 of 400 bytes gives 37, and it never falls below an
        // earlier value.
        const int percent = static_cast<int>(static_cast<double>(done_) * 100.0 /
                                             static_cast<double>(start_.totalBytes));
        percent_ = std::clamp(std::max(percent_, percent), 0, 100);
    }
}

void ProgressFigures::SetPercent(int percent, ProgressClock::time_point now) {
    (void)now;
    if (start_.countsBytes)
        return;  // the bytes tell more than a count of entries
    if (CountsBatch()) {
        // The percentage is that of the file in progress: bytes over the whole batch.
        const std::uint64_t current =
            fileIndex_ < start_.fileBytes.size() ? start_.fileBytes[fileIndex_] : 0;
        // Sizes {100, 300} with the second file at 50%: 100 + 150 = 250 bytes, which SetBytes
        // turns into 62%.
        const double within = static_cast<double>(current) * std::clamp(percent, 0, 100) / 100.0;
        SetBytes(bytesBefore_ + static_cast<std::uint64_t>(within), 0, now);
        return;
    }
    percent_ = std::clamp(std::max(percent_, percent), 0, 100);
    if (!bytesReported_ && start_.totalBytes > 0) {
        // Without byte reports, done bytes are estimated from the percentage: 25% of 400 gives
        // 100.
        done_ = std::max(done_, static_cast<std::uint64_t>(static_cast<double>(start_.totalBytes) *
                                                           percent_ / 100.0));
    }
}

void ProgressFigures::SetReportedSpeed(std::uint64_t bytesPerSecond) {
    reportedSpeed_ = bytesPerSecond;
}

std::optional<double> ProgressFigures::Speed(ProgressClock::time_point now) const {
    if (reportedSpeed_ > 0)
        return static_cast<double>(reportedSpeed_);
    // Before 500 ms, or with nothing done, no speed is given. After that it is the average since
    // the phase or file began.
    if (now - since_ < kMeasurableAfter || done_ == 0)
        return std::nullopt;
    return static_cast<double>(done_) / SecondsBetween(since_, now);
}

std::optional<std::int64_t> ProgressFigures::SecondsLeft(ProgressClock::time_point now) const {
    if (start_.phase == JobPhase::None || percent_ >= 100)
        return std::nullopt;
    if (start_.totalBytes > 0 && (bytesReported_ || reportedSpeed_ > 0)) {
        if (const auto speed = Speed(now); speed && *speed > 0) {
            // 300 bytes left at 100 bytes per second gives 3 seconds, rounded to the nearest
            // second.
            const double left = static_cast<double>(start_.totalBytes - done_) / *speed;
            return static_cast<std::int64_t>(left + 0.5);
        }
        return std::nullopt;
    }
    // Only a percentage: the rest at the pace so far.
    if (now - since_ < kMeasurableAfter || percent_ == 0)
        return std::nullopt;
    const double elapsed = SecondsBetween(since_, now);
    // 10 seconds elapsed at 25% gives 10 × 75 / 25 = 30 seconds left.
    return static_cast<std::int64_t>(elapsed * (100 - percent_) / percent_ + 0.5);
}

ProgressTexts ProgressFigures::Texts(ProgressClock::time_point now) const {
    ProgressTexts texts;
    // With no phase started, every line stays empty.
    if (start_.phase == JobPhase::None)
        return texts;
    texts.phase = std::string("正在") + PhaseVerb(start_.phase);
    if (!start_.fileName.empty()) {
        texts.phase += "：" + start_.fileName;
        if (start_.fileCount > 1)
            texts.phase += " 等 " + std::to_string(start_.fileCount) + " 个文件";
    }
    texts.amount = std::to_string(percent_) + "%";
    if (start_.totalBytes > 0)
        texts.amount += kGap + ByteText(done_) + " / " + ByteText(start_.totalBytes);
    const auto speed = Speed(now);
    const auto left = SecondsLeft(now);
    if (speed)
        texts.speed = "速度 " + ByteText(static_cast<std::uint64_t>(*speed)) + "/秒";
    if (left) {
        if (!texts.speed.empty())
            texts.speed += kGap;
        texts.speed += *left < 1 ? std::string("剩余不到 1 秒") : "剩余约 " + DurationText(*left);
    }
    // The placeholder shows only while neither figure is known and the work is not complete.
    if (texts.speed.empty() && percent_ < 100)
        texts.speed = "正在计算速度和剩余时间…";
    return texts;
}

std::string ByteText(std::uint64_t bytes) {
    constexpr double kKiB = 1024.0;
    const double value = static_cast<double>(bytes);
    if (bytes < 1024)
        return std::to_string(bytes) + " B";
    if (value < kKiB * kKiB)
        return Format("%.1f %s", value / kKiB, "KB");
    if (value < kKiB * kKiB * kKiB)
        return Format("%.1f %s", value / (kKiB * kKiB), "MB");
    return Format("%.2f %s", value / (kKiB * kKiB * kKiB), "GB");
}

std::string DurationText(std::int64_t seconds) {
    // A negative count shows as 0 seconds.
    seconds = std::max<std::int64_t>(seconds, 0);
    char text[64];
    if (seconds < 60) {
        std::snprintf(text, sizeof text, "%lld 秒", static_cast<long long>(seconds));
    } else if (seconds < 3600) {
        std::snprintf(text, sizeof text, "%lld 分 %02lld 秒", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    } else {
        // Past an hour, seconds are dropped: 3725 gives 1 hour and 02 minutes.
        std::snprintf(text, sizeof text, "%lld 小时 %02lld 分",
                      static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds / 60 % 60));
    }
    return text;
}

}  // namespace engine
