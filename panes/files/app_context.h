#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/crypt_request.h"

class QWidget;

namespace panes {

class CLeftPane;
class CRightPane;

// Right-pane modes.
inline constexpr int kModeNone = 0;
inline constexpr int kModeLocalBox = 1;
inline constexpr int kModeFtp = 2;
inline constexpr int kModeShare = 3;

// The process-wide record through which the panes find each other and share state. Lives on the
// user-interface thread. The hooks are filled by the main window (and by tests); an empty hook
// falls back to the program's default where one exists.
struct AppContext {
    std::string LeftPath;   // the folder the left list shows
    std::string RightPath;  // the folder last entered in the right local list
    int RightPaneMode = kModeNone;
    std::string ChosenRecipients;  // tokens joined by ";"
    int UseUnifiedSettings = 0;    // 1: the recipient choice is skipped

    CLeftPane* leftView = nullptr;
    CRightPane* rightView = nullptr;
    QWidget* folderTree = nullptr;
    QWidget* statusBar = nullptr;

    // The recipient choice: true when a recipient text is ready in `chosen`, false when the user
    // cancelled. Default: the recipient dialog.
    std::function<bool(QWidget* parent, std::string& chosen, int useUnifiedSettings)>
        chooseRecipients;
    // Records the tokens as recent recipients, expands groups into `request`, saves the
    // configuration. Default: the address book's resolution, refusing a text that does not fit
    // the request.
    std::function<void(const std::string& tokens, engine::CryptRequest& request)> resolveRecipients;
    // Starts an encryption job with its progress dialog.
    std::function<void(const engine::CryptRequest& request)> startEncryption;
    // Holds the request in the settings sheet until the user has set his own identity.
    std::function<void(const engine::CryptRequest& request)> waitForIdentity;
    // Queues decryptions; default: the task queue.
    std::function<bool(const engine::CryptRequest& request)> addDecryptTasks;
    // Opens a plain file with the desktop's program; default: the desktop services.
    std::function<void(const std::string& path)> openFile;
    // Asks for a new name (dialog "输入新名称"); nullopt when cancelled; default: an input dialog.
    std::function<std::optional<std::string>(QWidget* parent, const std::string& current)>
        askNewName;

    // The share pane (mode 3): until it exists no share is ever connected.
    std::function<bool()> shareConnected;
    std::function<bool()> shareAtRoot;
    std::function<std::string()> shareFolder;
    // Actions of FTP mode (mode 2), filled by the FTP pane.
    std::function<void()> refreshFtp;  // asks the session to list its folder again
    std::function<void(bool toSelf)> uploadEncrypted;
    std::function<void()> uploadPlain;
    std::function<void()> downloadSelected;
    std::function<void(const std::vector<std::string>& paths, bool toSelf)> uploadDropped;
};

// The program's one context.
AppContext& TheAppContext();

}  // namespace panes
