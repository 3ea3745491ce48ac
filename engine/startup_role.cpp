#include "engine/startup_role.h"

#include <filesystem>
#include <system_error>
#include <thread>

#include "engine/crypt_request.h"
#include "engine/request_record.h"
#include "platform/conf_file.h"
#include "platform/message_box.h"

namespace engine {
namespace {

// The argument as an absolute path with links resolved; as given when that fails or does not
// fit the buffer.
std::string LongPathForm(const std::string& argument) {
    std::error_code ec;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(argument, ec);
    if (ec || resolved.empty())
        return argument;
    std::string text = resolved.string();
    return text.size() < kFileArgumentBuffer ? text : argument;
}

// The starting main instance exists once it holds its lock; its window exists once it listens.
bool MainInstanceStarted() {
    return platform::InstanceLock::IsHeldElsewhere(platform::kMainInstanceLockName) ||
           platform::InstanceReachable();
}

}  // namespace

StartupRole DecideRole(const std::vector<std::string>& args) {
    StartupRole role;
    if (args.size() != 1)
        return role;
    if (args[0] == kFromShellSwitch) {
        role.iRunType = kRunTypeFromShell;
        role.startedByShell = true;
        return role;
    }
    role.iRunType = kRunTypeOpenFile;
    role.fileArgument = LongPathForm(args[0]);
    return role;
}

int DetectProcess(const platform::InstanceWaits& waits) {
    auto exeName = platform::ReadExeName();
    if (!exeName)
        return kDetectRunning;
    auto attempt = platform::InstanceLock::TryAcquire(platform::kMainInstanceLockName);
    if (attempt.state == platform::InstanceLock::State::Acquired) {
        // Nobody runs: release the name for the program and start it.
        attempt.lock.reset();
        if (platform::StartDetachedProcess({*exeName, kFromShellSwitch}) != 0) {
            platform::ShowMessageBox(kStartFailedText);
            return kDetectStartFailed;
        }
    }
    for (int attemptNo = 0; attemptNo < waits.openTries; ++attemptNo) {
        bool started = MainInstanceStarted();
        std::this_thread::sleep_for(waits.trySleep);
        if (started) {
            return platform::WaitUntilReachable(waits.signalWait, waits.pollInterval)
                       ? kDetectRunning
                       : kDetectTimedOut;
        }
    }
    return kDetectTimedOut;
}

int DoAfterRunProcess(const std::string& path, bool windowFound, const DecryptDirLoader& loader,
                      const platform::InstanceWaits& waits) {
    if (!windowFound) {
        int detected = DetectProcess(waits);
        if (detected != kDetectRunning)
            return detected;
    }
    auto request = NewRequest();
    request->Kind = kKindDecrypt;
    request->ParentWindow = 0;
    if (!request->AddItem(path)) {
        platform::ShowMessageBox(std::string(kHandOverPathTooLongText) + path);
        return kPathTooLong;
    }
    // The main instance decides the target itself (ToBox 0: the file's own folder); a decryption
    // box too long for the record is simply not passed.
    request->SetTarget(loader ? loader() : std::string());
    const RequestFrame frame = EncodeRequestFrame(*request);
    auto sent = platform::SendFrame(frame.tag, frame.body);
    return sent == platform::SendResult::Delivered ? kHandedOver : kNoMainWindow;
}

int HandOverFile(const std::string& path, const DecryptDirLoader& loader,
                 const platform::InstanceWaits& waits) {
    // Without the lock file the hand-overs are not serialised, but the file still goes over.
    auto turn = platform::InstanceLock::Acquire(platform::kHandOverLockName);
    bool found = platform::InstanceReachable();
    return DoAfterRunProcess(path, found, loader, waits);
}

SingleInstanceClaim ClaimSingleInstance() {
    SingleInstanceClaim claim;
    auto attempt = platform::InstanceLock::TryAcquire(platform::kMainInstanceLockName);
    if (attempt.state == platform::InstanceLock::State::Acquired) {
        claim.isMainInstance = true;
        claim.lock = std::move(attempt.lock);
        return claim;
    }
    if (attempt.state == platform::InstanceLock::State::HeldElsewhere) {
        claim.raisedRunningWindow =
            platform::SendFrame(platform::kFrameShow, {}, platform::InstanceSocketPath(),
                                kShowAnswerTimeout) == platform::SendResult::Delivered;
    } else {
        claim.lockUnavailable = true;
    }
    return claim;
}

std::unique_ptr<platform::InstanceServer> SignalMainWindowCreated(
    platform::InstanceServer::FrameHandler handler) {
    return platform::InstanceServer::Start(std::move(handler));
}

}  // namespace engine
