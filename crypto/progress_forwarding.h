// What the middleware's progress callback does: it turns a progress report into a
// kWmCryptProgress record for the progress dialog of the task.
#pragma once
#include <cstdint>
#include <functional>

#include "engine/messages.h"
#include "platform/message.h"

namespace crypto {

// The percentage of a progress report of stage 100 or 116, from 64-bit totals split into halves.
// Both low halves are taken as unsigned (a low half of 2^31 or more is part of a count, not a
// sign). done ≥ total gives 100; total 0 gives 0; otherwise done × 100 / total, computed in
// floating point (for a done high half above 0xFFFF as done / (total / 100)).
int ProgressPercent(std::int32_t totalHigh, std::int32_t totalLow, std::int32_t doneHigh,
                    std::int32_t doneLow);

// True for the stages whose reports carry a percentage (100 and 116).
bool IsDataStage(std::int32_t stage);

// Where the records go. The defaults use the engine's thread registry and the router.
struct ProgressSink {
    // Records the percentage as the best of the handle; false when it is not higher.
    std::function<bool(std::uint32_t handle, int percent)> recordProgress;
    // The dialog of the task's group, else the dialog of the worker running the handle; 0: none.
    std::function<platform::WindowId(std::uint32_t handle)> dialogOf;
    std::function<bool(platform::WindowId dialog, const engine::ProgressRecord& record)> post;
    // Lets the next decryption start: the task of the handle has its key and decrypts data.
    std::function<void(std::uint32_t handle)> releaseKeyLock;
};

ProgressSink EngineProgressSink();

// The whole callback: a report of stage 116 first releases the key lock of the task (once per
// task, whoever comes first: this, the dialog or the worker's end); then the record is posted.
// Returns 0 when nothing was posted, else the result of the post (1).
std::int32_t ForwardProgress(const ProgressSink& sink, std::uint32_t handle, std::int32_t stage,
                             std::int32_t totalHigh, std::int32_t totalLow, std::int32_t doneHigh,
                             std::int32_t doneLow);

}  // namespace crypto
