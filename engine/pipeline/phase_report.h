// How a job tells its progress dialog which phase it is in and on which file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/job_phase.h"
#include "platform/message.h"

namespace engine {

// Posts kWmJobPhase/kPhaseStarted: `phase` starts on `path` (shown without its folder), with
// `totalBytes` to do (0 when unknown) over `fileCount` files. Packing and unpacking count their
// bytes with ReportPhaseBytes. `fileBytes`, each file's size of a batch, lets a dialog count the
// bytes of a whole batch from per-file percentages.
void ReportPhase(platform::WindowId dialog, JobPhase phase, const std::string& path,
                 std::uint64_t totalBytes, int fileCount = 1,
                 std::vector<std::uint64_t> fileBytes = {});

// Posts kWmJobPhase/kPhaseBytesDone.
void ReportPhaseBytes(platform::WindowId dialog, std::uint64_t doneBytes);

// The size of a regular file, 0 when it cannot be read.
std::uint64_t FileBytes(const std::string& path);

}  // namespace engine
