/*
 * Turns one request record into an action. dispatchCmd copies the record, chooses a route by Kind,
 * derives the target folder or archive path from the configuration and the first item, and reports
 * the outcome as a DispatchResult. Messages are shown only for a missing box or a target that is
 * too long; a route that is not installed makes the request Ignored. MakeCommandReceiver wraps the
 * dispatch in a frame handler for the instance socket, and TaskQueueRoute binds decryption to the
 * queue singleton.
 */
#include "engine/command_dispatch.h"

#include <filesystem>
#include <system_error>

#include "engine/request_record.h"
#include "engine/task_queue.h"
#include "platform/message_box.h"
#include "platform/paths.h"

namespace engine {
namespace {

// Appended to a path to name the archive, e.g. "/home/u/docs" becomes "/home/u/docs.ZIP.P7M".
inline constexpr const char* kPackedSuffix = ".ZIP.P7M";

// Splits the first item into its folder (A) and its name (D). An item directly below the root
// has the folder "/".
void SplitFirstItem(const std::string& item, std::string& folder, std::string& name) {
    std::string path = platform::WithoutTrailingSlash(item);
    std::size_t slash = path.rfind('/');
    // Traces: "/home/u/docs/" gives folder "/home/u" and name "docs"; "/docs" gives "/" and
    // "docs"; "docs" without a slash gives folder "" and name "docs".
    if (slash == std::string::npos) {
        folder.clear();
        name = path;
        return;
    }
    folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    name = path.substr(slash + 1);
}

bool SetTargetOrReport(CryptRequest& request, const std::string& target) {
    if (request.SetTarget(target))
        return true;
    // The refused target is appended to the message so the user sees which path failed.
    platform::ShowMessageBox(std::string(kTargetTooLongText) + target);
    return false;
}

}  // namespace

std::function<bool(const CryptRequest&)> TaskQueueRoute() {
    // The singleton is looked up each time the route runs, not when the route is built.
    return [](const CryptRequest& request) { return CTaskQueue::Instance().AddTask(request); };
}

DispatchResult dispatchCmd(const CryptRequest& record, const DispatchSettingsLoader& loadSettings,
                           const DispatchRoutes& routes) {
    // The dispatch works on its own copy, so `record` stays unchanged.
    auto request = NewRequest();
    CopyRequest(*request, record);
    // The file manager's "only me" request carries one empty recipient slot: nobody besides the
    // user, never a recipient named "".
    request->DropEmptyRecipients();

    // Settings requests are handled before the item check, so they need no items.
    if (request->Kind == kKindSettings) {
        if (!routes.openSettings)
            return DispatchResult::Ignored;
        routes.openSettings(request->ParentWindow);
        return DispatchResult::SettingsOpened;
    }
    if (request->Kind != kKindEncryptSelf && request->Kind != kKindEncryptShared &&
        request->Kind != kKindDecrypt) {
        return DispatchResult::Ignored;
    }
    // A request without items has nothing to work on.
    if (request->ItemCount() < 1)
        return DispatchResult::Ignored;

    request->Origin = 1;
    // Read for every request; without a loader all texts are empty and EncryptRule is 0, so
    // packing is off.
    DispatchSettings settings = loadSettings ? loadSettings() : DispatchSettings{};
    std::string firstItem = request->ItemText(0);
    std::string folder;  // A
    std::string name;    // D
    SplitFirstItem(firstItem, folder, name);
    const std::string encryptBox = platform::WithoutTrailingSlash(settings.EncryptDir);  // B
    const std::string decryptBox = platform::WithoutTrailingSlash(settings.DecryptDir);  // C
    // If the configured address is refused (too long or holding a NUL), the identity is cleared
    // rather than left as the record carried it, which later parks an encryption in the settings
    // sheet.
    if (!request->SetOwnIdentity(settings.SelfAddress))
        request->SetOwnIdentity("");
    const bool toBox = request->ToBox != 0;
    const bool packed = settings.EncryptRule != 0;

    // Decryption ignores packing: the target is the decrypt box when ToBox is set, otherwise the
    // first item's folder.
    if (request->Kind == kKindDecrypt) {
        if (toBox) {
            if (!platform::IsFolder(decryptBox)) {
                platform::ShowMessageBox(kDecryptBoxMissingText);
                return DispatchResult::DecryptBoxMissing;
            }
            if (!SetTargetOrReport(*request, decryptBox))
                return DispatchResult::TargetTooLong;
        } else if (!SetTargetOrReport(*request, folder)) {
            return DispatchResult::TargetTooLong;
        }
        if (!routes.addDecryptTasks)
            return DispatchResult::Ignored;
        return routes.addDecryptTasks(*request) ? DispatchResult::DecryptQueued
                                                : DispatchResult::NothingQueued;
    }

    // Kinds 1 and 2.
    if (toBox) {
        if (!platform::IsFolder(encryptBox)) {
            platform::ShowMessageBox(kEncryptBoxMissingText);
            return DispatchResult::EncryptBoxMissing;
        }
        // Any non-zero ToBox is normalised to 1 in the copy handed on.
        request->ToBox = 1;
        // With box "/data/enc" and first item "/home/u/docs", packing gives
        // "/data/enc/docs.ZIP.P7M"; a box of "/" gives "/docs.ZIP.P7M" without a doubled slash;
        // without packing the target is "/data/enc".
        std::string target =
            packed ? (encryptBox == "/" ? "" : encryptBox) + "/" + name + kPackedSuffix
                   : encryptBox;
        if (!SetTargetOrReport(*request, target))
            return DispatchResult::TargetTooLong;
    } else {
        // Outside the box, packing puts "/home/u/docs.ZIP.P7M" beside the first item; without
        // packing the target is its folder "/home/u".
        std::string target =
            packed ? platform::WithoutTrailingSlash(firstItem) + kPackedSuffix : folder;
        if (!SetTargetOrReport(*request, target))
            return DispatchResult::TargetTooLong;
    }
    // Overwrites whatever Pack the record carried with the configuration's rule.
    request->Pack = packed ? 1 : 0;

    // Checked only after target and Pack are set, so a parked request already carries both.
    if (request->OwnIdentityText().empty()) {
        if (!routes.openSettingsPending)
            return DispatchResult::Ignored;
        routes.openSettingsPending(*request, request->Kind == kKindEncryptSelf
                                                 ? kPendingEncryptSelf
                                                 : kPendingEncryptShared);
        return DispatchResult::PendingIdentity;
    }
    if (request->Kind == kKindEncryptSelf) {
        if (!routes.startEncryption)
            return DispatchResult::Ignored;
        routes.startEncryption(*request);
        return DispatchResult::EncryptionStarted;
    }
    if (!routes.chooseRecipients)
        return DispatchResult::Ignored;
    routes.chooseRecipients(*request);
    return DispatchResult::RecipientsOpened;
}

platform::InstanceServer::FrameHandler MakeCommandReceiver(DispatchSettingsLoader loadSettings,
                                                           DispatchRoutes routes,
                                                           std::function<void()> bringToFront) {
    // The handler keeps its own moved copies of the loader, routes and callback.
    return [loadSettings = std::move(loadSettings), routes = std::move(routes),
            bringToFront = std::move(bringToFront)](std::uint32_t tag,
                                                    std::span<const std::uint8_t> body) {
        // A show frame carries no request and is answered true even when no callback is installed.
        if (tag == platform::kFrameShow) {
            if (bringToFront)
                bringToFront();
            return true;
        }
        auto request = DecodeRequestFrame(tag, body);
        // False only when decoding fails; the DispatchResult is not passed back to the socket.
        if (!request)
            return false;
        dispatchCmd(*request, loadSettings, routes);
        return true;
    };
}

}  // namespace engine
