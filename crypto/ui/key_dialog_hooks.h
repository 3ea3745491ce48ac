#pragma once
#include <functional>
#include <string>

class QWidget;

namespace keyui {

struct KeyDialogSettings {
    // The window the dialogs belong to.
    std::function<QWidget*()> owner;
    // An own identity was created, imported or deleted.
    std::function<void()> keysChanged;
    // Opens the support page for (application, page, identity); returns 0 when it was opened.
    std::function<int(const std::string&, const std::string&, const std::string&)> openLink;
};

// Fills the key library's hooks with this folder's dialogs. Every dialog runs on the
// user-interface thread, also when the key library is called from a worker or the middleware.
void InstallKeyLibraryDialogs(KeyDialogSettings settings);

}  // namespace keyui
