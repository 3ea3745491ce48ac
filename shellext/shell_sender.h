#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/instance_socket.h"

namespace shellext {

enum class Place { Current = 0, Box = 1 };

// What a send did.
enum class SendOutcome {
    Sent,         // the program handled the request
    StartFailed,  // the program could not be started; message shown
    TimedOut,     // the started program did not show its main window in time
    NoWindow,     // nobody received the request (not installed and not running)
    Dropped,      // the program refused the request
};

// The selection as the menu handler holds it.
struct Selection {
    std::uint32_t ownerWindow = 0;
    bool hasFolder = false;
    std::vector<std::string> paths;  // at most 256, each below 256 bytes
};

inline constexpr const char* kStartFailedFormat =
    "打开进程失败,请检查是否有权限打开ORVO进程，如果是VISTA操作系统，请关闭UAC,错误码为 %d";
inline constexpr const char* kStartFailedCaption = "请注意";

// The waits used by DetectProcessForShell (process-wide, for tests).
void SetShellWaits(const platform::InstanceWaits& waits);
platform::InstanceWaits ShellWaits();

// The extension's own copy of the main-instance detection: 0 when the program runs (or is not
// installed), 1 when it could not be started, -1 when it did not come up in time. When the
// program already runs it returns at once without waiting.
int DetectProcessForShell();

SendOutcome SendEncryptSelfOnly(const Selection& selection, const std::string& destinationName,
                                Place place);
SendOutcome SendEncryptShared(const Selection& selection, const std::string& destinationName,
                              Place place);
SendOutcome SendDecrypt(const Selection& selection, const std::string& target, Place place);
SendOutcome EncryptDecryptSetup(std::uint32_t ownerWindow);

}  // namespace shellext
