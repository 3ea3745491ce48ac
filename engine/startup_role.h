#pragma once
#include <chrono>
#include <climits>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/instance_lock.h"
#include "platform/instance_socket.h"

namespace engine {

inline constexpr const char* kFromShellSwitch = "/FROMSHELL";

inline constexpr int kRunTypeUser = 0;       // started by the user
inline constexpr int kRunTypeFromShell = 1;  // started by the file-manager extension
inline constexpr int kRunTypeOpenFile = 2;   // started with one file to decrypt

// Room for the file argument in its long path form, NUL included.
inline constexpr std::size_t kFileArgumentBuffer = PATH_MAX;

struct StartupRole {
    int iRunType = kRunTypeUser;
    bool startedByShell = false;
    std::string fileArgument;  // role 2 only
};

// The role from the arguments after the program name: exactly "/FROMSHELL" (case-sensitive)
// is role 1, exactly one other argument is role 2 (a file, taken as an absolute, resolved path
// when that is shorter than PATH_MAX bytes, otherwise as given), anything else is role 0.
StartupRole DecideRole(const std::vector<std::string>& args);

// DetectProcess results.
inline constexpr int kDetectRunning = 0;      // the main window exists (or nothing is installed)
inline constexpr int kDetectStartFailed = 1;  // the program could not be started
inline constexpr int kDetectTimedOut = -1;    // its main window did not appear in time

inline constexpr const char* kStartFailedText = "打开进程失败";

// Makes sure a main instance runs: when none does, starts the program named in the program
// configuration file with "/FROMSHELL" and waits for its main window. Not installed: returns 0
// at once, as if the program ran.
int DetectProcess(const platform::InstanceWaits& waits = {});

// DoAfterRunProcess results besides those of DetectProcess.
inline constexpr int kHandedOver = 0;
inline constexpr int kNoMainWindow = -2;  // nobody received the file
inline constexpr int kPathTooLong = -88;  // the path does not fit the record; message shown

inline constexpr const char* kHandOverPathTooLongText = "文件路径过长，无法解密：";

// Loads DecryptDir from the configuration at the moment of the hand-over.
using DecryptDirLoader = std::function<std::string()>;

// Hands one file to the main instance for decryption into the file's own folder.
int DoAfterRunProcess(const std::string& path, bool windowFound, const DecryptDirLoader& loader,
                      const platform::InstanceWaits& waits = {});

// Role 2: waits for the hand-over lock (one file at a time across processes), looks for the
// main window and hands the file over. Returns the DoAfterRunProcess result.
int HandOverFile(const std::string& path, const DecryptDirLoader& loader,
                 const platform::InstanceWaits& waits = {});

// Roles 0 and 1: at most one main instance per user session.
struct SingleInstanceClaim {
    bool isMainInstance = false;
    // Held for the life of the main instance.
    std::optional<platform::InstanceLock> lock;
    // Not the main instance: whether the running one was asked to show its window.
    bool raisedRunningWindow = false;
    // The lock file could not be used (runtime folder unusable): the start must end, with a
    // message, rather than risk a second main instance.
    bool lockUnavailable = false;
};

// How long a second start waits for the running instance to confirm the "show" request.
inline constexpr std::chrono::milliseconds kShowAnswerTimeout{5000};

// Takes the main-instance lock. When another main instance holds it, asks that one to bring its
// window to the front and reports that this process must end.
SingleInstanceClaim ClaimSingleInstance();

// The signal that the main window exists: the main instance starts listening for requests and
// hands every accepted frame to `handler` (see MakeCommandReceiver). nullptr when the socket
// cannot be created.
std::unique_ptr<platform::InstanceServer> SignalMainWindowCreated(
    platform::InstanceServer::FrameHandler handler);

}  // namespace engine
