#pragma once
#include <functional>

#include "engine/worker_thread.h"

namespace engine {

struct PipelineContext;

// Runs one job body so that an exception escaping it (out of memory is the one that can happen)
// fails the job instead of ending the program: the job's own cleanup runs as the stack unwinds
// (a decryption reports its task and releases the key lock there), the user is told, and the
// dialog and the main window learn that the job is over.
void RunGuarded(JobKind kind, CEncryptDecryptProgressThread& worker, PipelineContext& context,
                const std::function<void()>& body);

// The message shown for a job that an exception ended.
inline constexpr const char* kOutOfMemoryText = "内存不足，任务未能完成";
inline constexpr const char* kUnexpectedFailureText = "任务因意外错误未能完成：";

}  // namespace engine
