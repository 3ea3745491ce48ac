/*
 * Installs key-library hooks that show this folder's dialogs. Each hook wraps its dialog in
 * gui::RunOnGuiThread and returns the value its lambda left behind, or a default when none was
 * set.
 */
#include "crypto/ui/key_dialog_hooks.h"

#include <memory>

#include "crypto/keylib/key_library.h"
#include "crypto/ui/key_management_dlg.h"
#include "crypto/ui/key_password_dlg.h"
#include "crypto/ui/new_identity_dlg.h"
#include "gui/gui_invoker.h"
#include "platform/paths.h"

namespace keyui {

void InstallKeyLibraryDialogs(KeyDialogSettings settings) {
    // One shared settings object is captured by every hook copy and lives as long as any of them.
    auto shared = std::make_shared<KeyDialogSettings>(std::move(settings));
    // Evaluated for each dialog, so the owner window can change between calls; it is null when no
    // owner function was given.
    auto owner = [shared]() -> QWidget* { return shared->owner ? shared->owner() : nullptr; };

    keylib::KeyLibraryHooks hooks;
    hooks.askPassword = [owner](const keylib::PasswordRequest& request) {
        std::optional<std::string> answer;
        gui::RunOnGuiThread([&] { answer = CKeyPasswordDlg::Ask(owner(), request); });
        return answer;
    };
    hooks.askNewIdentity = [owner](const keylib::NewIdentityRequest& request) {
        std::optional<keylib::NewIdentityAnswer> answer;
        gui::RunOnGuiThread([&] { answer = CNewIdentityDlg::Ask(owner(), request); });
        return answer;
    };
    hooks.keyManagement = [owner, shared] {
        int result = -1;
        gui::RunOnGuiThread([&] {
            CKeyManagementDlg dialog(owner(),
                                     keystore::KeyStore::InDataFolder(platform::DataDirectory()),
                                     DefaultKeyManagementPrompts(), shared->keysChanged);
            // A rejected dialog gives 0; any other exec result gives 1.
            result = dialog.exec() == 0 ? 0 : 1;
        });
        return result;
    };
    hooks.openLink = [shared](const std::string& application, const std::string& page,
                              const std::string& identity) {
        // Stays -1 when no openLink was configured.
        int result = -1;
        if (shared->openLink)
            gui::RunOnGuiThread([&] { result = shared->openLink(application, page, identity); });
        return result;
    };
    hooks.keysChanged = [shared] {
        if (shared->keysChanged)
            gui::RunOnGuiThread(shared->keysChanged);
    };
    keylib::SetKeyLibraryHooks(std::move(hooks));
}

}  // namespace keyui
