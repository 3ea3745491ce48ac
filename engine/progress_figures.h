// The figures a progress dialog shows besides its bar: what is being done to which file, the
// percentage, the bytes done of the total, the speed and the time left. Toolkit-free; the
// caller passes the clock so that the figures can be checked without waiting.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/job_phase.h"

namespace engine {

using ProgressClock = std::chrono::steady_clock;

// The dialog's lines; an empty text leaves its line empty.
struct ProgressTexts {
    std::string phase;   // "正在加密：report.doc"
    std::string amount;  // "42%　12.5 MB / 30.0 MB"
    std::string speed;   // "速度 5.2 MB/秒　剩余约 4 秒"
    bool operator==(const ProgressTexts&) const = default;
};

class ProgressFigures {
  public:
    // A new phase or file: counting starts again from zero.
    void StartPhase(const JobPhaseStart& start, ProgressClock::time_point now);
    // The middleware's own phase (from its progress stages); keeps the file when it stays the
    // same phase, starts counting anew otherwise.
    void EnterPhase(JobPhase phase, ProgressClock::time_point now);
    // The next file of the same phase (an FTP batch): counting goes on over the batch when its
    // files' sizes are known, and starts again from zero otherwise.
    void NextFile(ProgressClock::time_point now);
    // Bytes done of `total` (0 keeps the known total).
    void SetBytes(std::uint64_t done, std::uint64_t total, ProgressClock::time_point now);
    // A percentage where no byte count is reported (ignored in a phase that counts bytes); it
    // never goes back within a phase.
    void SetPercent(int percent, ProgressClock::time_point now);
    // A speed measured by the sender (the FTP transfer), bytes per second; 0 forgets it.
    void SetReportedSpeed(std::uint64_t bytesPerSecond);

    JobPhase phase() const { return start_.phase; }
    int percent() const { return percent_; }
    std::uint64_t doneBytes() const { return done_; }
    std::uint64_t totalBytes() const { return start_.totalBytes; }
    // True while the figures count a batch of files with known sizes.
    bool CountsBatch() const { return start_.fileBytes.size() > 1 && start_.totalBytes > 0; }
    // Bytes per second, once measurable.
    std::optional<double> Speed(ProgressClock::time_point now) const;
    // Seconds left, once measurable.
    std::optional<std::int64_t> SecondsLeft(ProgressClock::time_point now) const;

    ProgressTexts Texts(ProgressClock::time_point now) const;

  private:
    JobPhaseStart start_;
    ProgressClock::time_point since_{};
    std::uint64_t done_ = 0;
    int percent_ = 0;
    bool bytesReported_ = false;
    std::uint64_t reportedSpeed_ = 0;
    std::size_t fileIndex_ = 0;      // the batch's file in progress
    std::uint64_t bytesBefore_ = 0;  // the sizes of the batch's files before it
};

// "999 B", "12.3 KB", "4.5 MB", "1.20 GB" (binary multiples).
std::string ByteText(std::uint64_t bytes);
// "12 秒", "3 分 05 秒", "2 小时 04 分".
std::string DurationText(std::int64_t seconds);

}  // namespace engine
