/*
 * Delivers the menu's requests to the program. Each Send function first runs Detect, which through
 * DetectProcessForShell finds, starts and waits for the program, then builds a request from the
 * selection, encodes it into a frame and sends it. The wait settings are shared process-wide under
 * a mutex and read once per start. Not-installed and start failures show their message during
 * detection; ReportUndelivered covers timeouts, no answer and refusals.
 */
#include "shellext/shell_sender.h"

#include <cstdio>
#include <mutex>
#include <thread>

#include "engine/crypt_request.h"
#include "engine/request_record.h"
#include "platform/instance_lock.h"
#include "platform/paths.h"
#include "shellext/program_lookup.h"
#include "shellext/shell_message.h"

namespace shellext {
namespace {

inline constexpr const char* kFromShellSwitch = "/FROMSHELL";

std::mutex& WaitsMutex() {
    static std::mutex mutex;
    return mutex;
}

platform::InstanceWaits& Waits() {
    static platform::InstanceWaits waits;
    return waits;
}

// Either sign counts: another process holding the main-instance lock, or the program already
// answering.
bool MainInstanceStarted() {
    return platform::InstanceLock::IsHeldElsewhere(platform::kMainInstanceLockName) ||
           platform::InstanceReachable();
}

void FillItems(engine::CryptRequest& request, const Selection& selection) {
    for (const auto& path : selection.paths)
        request.AddItem(path);  // the handler admits only selections that fit
}

// Delivered maps to Sent, NotRunning to NoWindow, and Dropped or any other value to Dropped.
SendOutcome Deliver(const engine::CryptRequest& request) {
    const engine::RequestFrame frame = engine::EncodeRequestFrame(request);
    switch (platform::SendFrame(frame.tag, frame.body)) {
        case platform::SendResult::Delivered:
            return SendOutcome::Sent;
        case platform::SendResult::NotRunning:
            return SendOutcome::NoWindow;
        case platform::SendResult::Dropped:
            break;
    }
    return SendOutcome::Dropped;
}

// Detects (and if needed starts) the program; a non-sent outcome when that failed.
bool Detect(SendOutcome& failure) {
    // kDetectTimedOut and any code not listed become TimedOut.
    switch (DetectProcessForShell()) {
        case kDetectRunning:
            return true;
        case kDetectStartFailed:
            failure = SendOutcome::StartFailed;
            return false;
        case kDetectNotInstalled:
            failure = SendOutcome::NotInstalled;
            return false;
        default:
            failure = SendOutcome::TimedOut;
            return false;
    }
}

SendOutcome SendEncrypt(std::int32_t kind, const Selection& selection,
                        const std::string& destinationName, Place place) {
    SendOutcome failure;
    if (!Detect(failure))
        return failure;
    auto request = engine::NewRequest();
    const int count = static_cast<int>(selection.paths.size());
    // A folder or several items are packed and get a target; a single file is not. Two files whose
    // destination name ends in a.txt.zip.P7M give Pack 1 and target "/a.txt.zip.P7M", the slash
    // plus the name's last path component.
    const bool packing = selection.hasFolder || count > 1;
    request->ParentWindow = selection.ownerWindow;
    request->Kind = kind;
    request->Pack = packing ? 1 : 0;
    FillItems(*request, selection);
    // Only self-encryption sets reserved1 from hasFolder and adds an empty recipient.
    if (kind == engine::kKindEncryptSelf) {
        request->reserved1 = selection.hasFolder ? 1 : 0;
        request->AddRecipient("");
    }
    // The receiver recomputes the target; a name too long for the slot is simply not passed.
    if (packing)
        request->SetTarget("/" + platform::LastComponent(destinationName));
    request->ToBox = place == Place::Box ? 1 : 0;
    return Deliver(*request);
}

}  // namespace

void SetShellWaits(const platform::InstanceWaits& waits) {
    std::lock_guard lock(WaitsMutex());
    Waits() = waits;
}

platform::InstanceWaits ShellWaits() {
    std::lock_guard lock(WaitsMutex());
    return Waits();
}

int DetectProcessForShell() {
    // Only a lock held by another process counts as a running program here; in every other state
    // the program is looked for and started.
    auto attempt = platform::InstanceLock::TryAcquire(platform::kMainInstanceLockName);
    if (attempt.state == platform::InstanceLock::State::HeldElsewhere)
        return kDetectRunning;
    auto exeName = FindProgram();
    if (!exeName) {
        // A program that runs without being installed (from a build tree) still gets requests.
        if (platform::InstanceReachable())
            return kDetectRunning;
        ShowShellMessage(kNotInstalledText, kStartFailedCaption);
        return kDetectNotInstalled;
    }
    // Our hold on the lock, if any, is dropped before the start, so the started program can take
    // it and be seen by MainInstanceStarted.
    attempt.lock.reset();
    // The program is started detached with /FROMSHELL; a non-zero error is formatted into the
    // start-failure message, cut at 511 bytes.
    int error = platform::StartDetachedProcess({*exeName, kFromShellSwitch});
    if (error != 0) {
        char text[512];
        std::snprintf(text, sizeof text, kStartFailedFormat, error);
        ShowShellMessage(text, kStartFailedCaption);
        return kDetectStartFailed;
    }
    const platform::InstanceWaits waits = ShellWaits();
    bool started = false;
    // With the defaults (3 tries, 1000 ms) the program is checked up to three times with a
    // one-second sleep after every check, the successful one too, so this phase takes 1 to 3
    // seconds; it then has up to 12000 ms to become reachable, polled at pollInterval.
    for (int attemptNo = 0; attemptNo < waits.openTries && !started; ++attemptNo) {
        started = MainInstanceStarted();
        std::this_thread::sleep_for(waits.trySleep);
    }
    if (!started)
        return kDetectTimedOut;
    return platform::WaitUntilReachable(waits.signalWait, waits.pollInterval) ? kDetectRunning
                                                                              : kDetectTimedOut;
}

// StartFailed and NotInstalled were already shown during detection and Sent needs no message, so
// only the timeout, no-answer and refusal cases show one here.
void ReportUndelivered(SendOutcome outcome) {
    switch (outcome) {
        case SendOutcome::TimedOut:
        case SendOutcome::NoWindow:
            ShowShellMessage(kNoAnswerText, kStartFailedCaption);
            break;
        case SendOutcome::Dropped:
            ShowShellMessage(kDroppedText, kStartFailedCaption);
            break;
        case SendOutcome::Sent:
        case SendOutcome::StartFailed:
        case SendOutcome::NotInstalled:
            break;
    }
}

SendOutcome SendEncryptSelfOnly(const Selection& selection, const std::string& destinationName,
                                Place place) {
    return SendEncrypt(engine::kKindEncryptSelf, selection, destinationName, place);
}

SendOutcome SendEncryptShared(const Selection& selection, const std::string& destinationName,
                              Place place) {
    return SendEncrypt(engine::kKindEncryptShared, selection, destinationName, place);
}

// Unlike encryption, Pack is not set here and the target is passed as given rather than built from
// a name.
SendOutcome SendDecrypt(const Selection& selection, const std::string& target, Place place) {
    SendOutcome failure;
    if (!Detect(failure))
        return failure;
    auto request = engine::NewRequest();
    request->ParentWindow = selection.ownerWindow;
    request->Kind = engine::kKindDecrypt;
    FillItems(*request, selection);
    request->SetTarget(target);
    request->ToBox = place == Place::Box ? 1 : 0;
    return Deliver(*request);
}

// The settings request carries no items and no target, only its kind and owner window.
SendOutcome EncryptDecryptSetup(std::uint32_t ownerWindow) {
    SendOutcome failure;
    if (!Detect(failure))
        return failure;
    auto request = engine::NewRequest();
    request->ParentWindow = ownerWindow;
    request->Kind = engine::kKindSettings;
    return Deliver(*request);
}

}  // namespace shellext
