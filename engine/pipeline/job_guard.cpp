/*
 * Runs a job body and turns any exception into a message box plus the closing messages for the
 * job's kind. A normal return does nothing more, leaving all reporting to the job itself.
 */
#include "engine/pipeline/job_guard.h"

#include <exception>
#include <new>
#include <string>

#include "engine/engine_sync.h"
#include "engine/messages.h"
#include "engine/pipeline/pipeline_context.h"
#include "platform/router.h"

namespace engine {
namespace {

// What the dialog and the main window are told when a job of this kind ends early.
void CloseFailedJob(JobKind kind, CEncryptDecryptProgressThread& worker, PipelineContext& context) {
    const platform::WindowId mainWindow = context.sync.mainWindow.load();
    switch (kind) {
        case JobKind::EncryptLocal:
            // Local encryption tells its dialog the job ended by failure and has the main window
            // refresh its panes.
            platform::PostMessage(worker.DialogWindow(), kWmCryptDone, kDoneJob, kEndByFailure);
            platform::PostMessage(mainWindow, kWmRefreshPanes, kLeftKept, kRightReloaded);
            break;
        case JobKind::DecryptTask:
            // The task was reported and the key lock released by the job's TaskEnding.
            platform::PostMessage(mainWindow, kWmRefreshPanes, kLeftReloaded, kRightKept);
            break;
        case JobKind::UploadOnly:
        case JobKind::EncryptUpload:
        case JobKind::DownloadDecrypt:
            platform::PostMessage(worker.DialogWindow(), kWmClose);
            break;
        // Nothing was started, so no window is told anything.
        case JobKind::NotStarted:
            break;
    }
}

}  // namespace

void RunGuarded(JobKind kind, CEncryptDecryptProgressThread& worker, PipelineContext& context,
                const std::function<void()>& body) {
    std::string message;
    try {
        body();
        return;
    } catch (const std::bad_alloc&) {
        // Out of memory gets the fixed text alone. Other standard exceptions append what(), and
        // anything else appends a question mark.
        message = kOutOfMemoryText;
    } catch (const std::exception& error) {
        message = std::string(kUnexpectedFailureText) + error.what();
    } catch (...) {
        message = std::string(kUnexpectedFailureText) + "?";
    }
    // Runs for every kind after any exception, before the message and the closing messages.
    worker.SetTaskHandle(0);
    ShowPipelineMessage(message);
    CloseFailedJob(kind, worker, context);
}

}  // namespace engine
