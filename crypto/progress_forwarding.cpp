/*
 * Turns middleware progress reports into posted progress records. ForwardProgress drives the steps
 * in order: a decryption data report first releases the task's key lock, data stages get a
 * percentage that must be accepted by recordProgress, and then the record is posted to the dialog
 * found for the handle. ProgressPercent rebuilds 64-bit counts from their halves.
 * EngineProgressSink binds each step to the engine's thread registry and the platform router.
 */
#include "crypto/progress_forwarding.h"

#include "engine/engine_sync.h"
#include "engine/thread_registry.h"
#include "platform/router.h"

namespace crypto {
namespace {

// Each half is cast to uint32 first, so a negative low half is not sign-extended over the high
// bits: high 1, low -1 gives 0x1FFFFFFFF.
std::uint64_t Join(std::int32_t high, std::int32_t low) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32) |
           static_cast<std::uint32_t>(low);
}

}  // namespace

bool IsDataStage(std::int32_t stage) {
    return stage == engine::kStageEncryptData || stage == engine::kStageDecryptData;
}

int ProgressPercent(std::int32_t totalHigh, std::int32_t totalLow, std::int32_t doneHigh,
                    std::int32_t doneLow) {
    const std::uint64_t total = Join(totalHigh, totalLow);
    const std::uint64_t done = Join(doneHigh, doneLow);
    // A report at or past the end is capped here: done 50, total 40 gives 100.
    if (done >= total)
        return 100;
    if (total == 0)
        return 0;
    double percent;
    // For a large done count, total is divided by 100 first instead of done being multiplied.
    // Either way total 1000, done 250 gives 25.0.
    if (static_cast<std::uint32_t>(doneHigh) > 0xFFFFu)
        percent = static_cast<double>(done) / (static_cast<double>(total) / 100.0);
    else
        percent = static_cast<double>(done) * 100.0 / static_cast<double>(total);
    // The cast truncates (99.9 becomes 99), and the result is clamped to 0..100.
    int whole = static_cast<int>(percent);
    return whole < 0 ? 0 : (whole > 100 ? 100 : whole);
}

ProgressSink EngineProgressSink() {
    ProgressSink sink;
    sink.recordProgress = [](std::uint32_t handle, int percent) {
        // Its verdict decides whether ForwardProgress goes on to post a data-stage record.
        return engine::CThreadMgrEx::Instance().RecordProgress(handle, percent);
    };
    sink.dialogOf = [](std::uint32_t handle) {
        auto& registry = engine::CThreadMgrEx::Instance();
        // The lookup goes handle, task, group, dialog; a 0 from the group's dialog falls back to
        // the dialog registered for the handle.
        platform::WindowId dialog =
            registry.DialogOfGroup(registry.GroupOfTask(registry.TaskOfHandle(handle)));
        return dialog != 0 ? dialog : registry.DialogOfHandle(handle);
    };
    sink.post = [](platform::WindowId dialog, const engine::ProgressRecord& record) {
        // The router's result becomes ForwardProgress's return value, 1 or 0.
        return platform::PostMessage(dialog, engine::kWmCryptProgress, engine::kProgressRecord, 0,
                                     platform::MakePayload<engine::ProgressRecord>(record));
    };
    sink.releaseKeyLock = [](std::uint32_t handle) {
        auto& registry = engine::CThreadMgrEx::Instance();
        const int taskId = registry.TaskOfHandle(handle);
        // Task id 0 means the handle maps to no task, and nothing is released; otherwise the
        // shared key lock from engine::Sync() is released for that task.
        if (taskId != 0)
            registry.ReleaseKeyLock(taskId, engine::Sync().keyLock);
    };
    return sink;
}

std::int32_t ForwardProgress(const ProgressSink& sink, std::uint32_t handle, std::int32_t stage,
                             std::int32_t totalHigh, std::int32_t totalLow, std::int32_t doneHigh,
                             std::int32_t doneLow) {
    // This runs before any percentage check, so the lock is released even when the report is then
    // not posted.
    if (stage == engine::kStageDecryptData && sink.releaseKeyLock)
        sink.releaseKeyLock(handle);
    int percent = 0;
    // Non-data stages keep percent 0, skip recordProgress and are posted as they are.
    if (IsDataStage(stage)) {
        percent = ProgressPercent(totalHigh, totalLow, doneHigh, doneLow);
        // A missing recordProgress also suppresses data-stage posts.
        if (!sink.recordProgress || !sink.recordProgress(handle, percent))
            return 0;
    }
    // With no dialog function, no dialog, or no post function, nothing is sent and 0 is returned.
    platform::WindowId dialog = sink.dialogOf ? sink.dialogOf(handle) : 0;
    if (dialog == 0 || !sink.post)
        return 0;
    engine::ProgressRecord record;
    // The unsigned handle is narrowed to the record's int32 field.
    record.taskHandle = static_cast<std::int32_t>(handle);
    record.stage = stage;
    record.totalHigh = totalHigh;
    record.totalLow = totalLow;
    record.doneHigh = doneHigh;
    record.doneLow = doneLow;
    record.percent = percent;
    return sink.post(dialog, record) ? 1 : 0;
}

}  // namespace crypto
