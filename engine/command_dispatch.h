#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "engine/crypt_request.h"
#include "platform/instance_socket.h"

namespace engine {

// The configuration values the dispatch reads. The caller loads them afresh for every request.
struct DispatchSettings {
    std::string SelfAddress;
    std::string EncryptDir;
    std::string DecryptDir;
    std::int32_t EncryptRule = 0;  // non-zero: pack the selection into one archive
};
using DispatchSettingsLoader = std::function<DispatchSettings()>;

// Pending kinds handed to the settings sheet while no own identity is set.
inline constexpr int kPendingEncryptSelf = 0;
inline constexpr int kPendingEncryptShared = 1;

// Where dispatched requests go. Every route receives the dispatch's finished copy of the record
// and copies what it keeps.
struct DispatchRoutes {
    // Kind 4: the settings sheet in front of all windows, owned by `parentWindow`.
    std::function<void(std::uint32_t parentWindow)> openSettings;
    // Kinds 1 and 2 without an own identity: the settings sheet with the request pending.
    std::function<void(const CryptRequest& request, int pendingKind)> openSettingsPending;
    // Kind 1: a new encryption worker with its progress dialog, started at once.
    std::function<void(const CryptRequest& request)> startEncryption;
    // Kind 2: the recipient dialog, which starts the encryption when the user confirms.
    std::function<void(const CryptRequest& request)> chooseRecipients;
    // Kind 3: the decryption task queue; true when at least one task was added.
    std::function<bool(const CryptRequest& request)> addDecryptTasks;
};

// The decryption route of the running program: CTaskQueue::Instance().AddTask.
std::function<bool(const CryptRequest&)> TaskQueueRoute();

enum class DispatchResult {
    Ignored,            // unknown kind, no items, or the route is not installed
    SettingsOpened,     // kind 4
    PendingIdentity,    // kinds 1, 2 parked in the settings sheet
    EncryptionStarted,  // kind 1
    RecipientsOpened,   // kind 2
    DecryptQueued,      // kind 3, tasks added
    NothingQueued,      // kind 3, no encrypted file among the items
    EncryptBoxMissing,  // message shown, nothing else done
    DecryptBoxMissing,  // message shown, nothing else done
    TargetTooLong,      // message shown, nothing else done
};

inline constexpr const char* kEncryptBoxMissingText = "加密箱目录不存在，请重新设置";
inline constexpr const char* kDecryptBoxMissingText = "解密箱目录不存在，请重新设置";
inline constexpr const char* kTargetTooLongText = "目标路径过长，无法处理：";

// Carries out one request from the file-manager extension or a second instance: decides the
// target and the packing from the configuration and the place the user picked (ToBox), checks
// the boxes and hands the request to its route. Works on its own copy of `record`.
DispatchResult dispatchCmd(const CryptRequest& record, const DispatchSettingsLoader& loadSettings,
                           const DispatchRoutes& routes);

// The receiving side of the instance socket: decodes a request frame (dropping any image that
// is not a well-formed record) and dispatches it; a show frame calls `bringToFront`. The program
// runs the returned handler on its user-interface thread.
platform::InstanceServer::FrameHandler MakeCommandReceiver(DispatchSettingsLoader loadSettings,
                                                           DispatchRoutes routes,
                                                           std::function<void()> bringToFront);

}  // namespace engine
