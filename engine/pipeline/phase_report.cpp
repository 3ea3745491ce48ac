/*
 * Posts a job's phase changes and byte counts to its progress dialog, and measures files for them.
 */
#include "engine/pipeline/phase_report.h"

#include <sys/stat.h>

#include "engine/messages.h"
#include "platform/router.h"

namespace engine {

void ReportPhase(platform::WindowId dialog, JobPhase phase, const std::string& path,
                 std::uint64_t totalBytes, int fileCount, std::vector<std::uint64_t> fileBytes) {
    // A dialog of 0 means the job has none; nothing is posted.
    if (dialog == 0)
        return;
    JobPhaseStart start;
    start.phase = phase;
    const std::size_t slash = path.find_last_of('/');
    start.fileName = slash == std::string::npos ? path : path.substr(slash + 1);
    start.totalBytes = totalBytes;
    start.fileCount = fileCount;
    start.fileBytes = std::move(fileBytes);
    // Only packing and unpacking are marked as counted through ReportPhaseBytes.
    start.countsBytes = phase == JobPhase::Packing || phase == JobPhase::Unpacking;
    platform::PostMessage(dialog, kWmJobPhase, kPhaseStarted, 0,
                          platform::MakePayload<JobPhaseStart>(std::move(start)));
}

void ReportPhaseBytes(platform::WindowId dialog, std::uint64_t doneBytes) {
    if (dialog == 0)
        return;
    platform::PostMessage(dialog, kWmJobPhase, kPhaseBytesDone,
                          static_cast<std::intptr_t>(doneBytes));
}

std::uint64_t FileBytes(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link to a regular file gives that file's size; folders and failures
    // give 0.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace engine
