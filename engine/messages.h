// The job and progress messages: what the task engine, its workers and the crypto middleware's
// progress callback post to the progress dialogs, the main window and the own-identity page, and
// what each parameter means. The numbers are fixed: dialogs, workers and plugins agree on them.
// The FTP session's messages are in ftp/ftp_messages.h, the windows' own in gui/frame_messages.h.
#pragma once
#include <cstddef>
#include <cstdint>

namespace engine {

enum JobMessage : std::uint32_t {
    kWmClose = 0x0010,            // to a progress dialog: close it
    kWmCryptProgress = 1125,      // to a progress dialog, wParam a CryptProgressKind
    kWmCryptDone = 1126,          // to a progress dialog, wParam a CryptDoneKind
    kWmJobPhase = 1127,           // to a progress dialog, wParam a JobPhaseKind
    kWmRefreshPanes = 1226,       // to the main window, wParam a LeftPaneRefresh, lParam a
                                  // RightPaneRefresh
    kWmCreateGroupDialog = 1247,  // to the main window, payload the first CryptTask of a group
    kWmKeysChanged = 1349,        // to the own-identity settings page
};

// wParam of kWmCryptProgress.
enum CryptProgressKind : std::uintptr_t {
    kProgressRecord = 1,    // a ProgressRecord payload from the middleware
    kProgressPacking = 2,   // packing or unpacking, lParam the percentage (see PackingPercent)
    kProgressTransfer = 3,  // copying to or from a share, lParam the percentage (0..100)
};

// The lParam of kProgressPacking for entry `done` (counted from 1) of `count`: the percentage,
// except that the last entry reports 10 instead of 100.
inline constexpr std::intptr_t kPackingLastEntryPercent = 10;
inline constexpr std::intptr_t PackingPercent(std::size_t done, std::size_t count) {
    const auto percent = static_cast<std::intptr_t>(done * 100 / count);
    return percent == 100 ? kPackingLastEntryPercent : percent;
}

// wParam of kWmJobPhase.
enum JobPhaseKind : std::uintptr_t {
    kPhaseStarted = 1,    // a new phase or file: payload a JobPhaseStart (engine/job_phase.h)
    kPhaseBytesDone = 2,  // lParam the bytes of the current phase done so far
};

// wParam of kWmCryptDone.
enum CryptDoneKind : std::uintptr_t {
    kDoneItemFailed = 0,          // the middleware failed writing an output; lParam kEndByFailure
    kDoneTaskWithHandle = 1,      // a decryption task ended, not its group's last; payload a
                                  // ProgressRecord with the middleware handle
    kDoneLastTaskWithHandle = 2,  // the group's last decryption task ended, lParam its handle
    kDoneTask = 3,                // a decryption task ended without a handle, lParam its TaskId
    kDoneLastTask = 4,            // the same for the group's last task
    kDoneJob = 8,                 // a local encryption job: lParam a JobEnding
};

// True for the kWmCryptDone kinds that report the last task of a decryption group.
inline constexpr bool EndsGroup(std::uintptr_t doneKind) {
    return doneKind == kDoneLastTaskWithHandle || doneKind == kDoneLastTask;
}

// lParam of kDoneItemFailed and kDoneJob.
enum JobEnding : std::intptr_t {
    kEndOfJob = 0,        // the job is over, after success or failure (always posted last)
    kEndByFailure = 100,  // a failure ends the item or the job
};

// wParam and lParam of kWmRefreshPanes: which panes reload their listings.
enum LeftPaneRefresh : std::uintptr_t { kLeftKept = 0, kLeftReloaded = 1 };
enum RightPaneRefresh : std::intptr_t { kRightKept = 0, kRightReloaded = 1 };

// Progress stages reported by the crypto middleware (ProgressRecord::stage).
enum ProgressStage : std::int32_t {
    kStageEncryptPrepare = 97,
    kStageEncryptData = 100,
    kStageDecryptPrepare = 115,
    kStageDecryptData = 116,
};

// The record of kWmCryptProgress with kProgressRecord and of kWmCryptDone with
// kDoneTaskWithHandle; it travels as an owned payload, so a message dropped on a closed dialog
// still frees it.
struct ProgressRecord {
    std::int32_t taskHandle = 0;
    std::int32_t stage = 0;
    std::int32_t totalHigh = 0;
    std::int32_t totalLow = 0;
    std::int32_t doneHigh = 0;
    std::int32_t doneLow = 0;
    std::int32_t percent = 0;
};

// Handle of a middleware task; 0 means "no task".
using TaskHandle = std::uint32_t;

}  // namespace engine
