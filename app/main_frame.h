#pragma once
#include <QMainWindow>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/encrypt_decrypt_setup.h"
#include "app/frame_collaborators.h"
#include "app/ftp_mode.h"
#include "app/share_mode.h"
#include "commands/actions.h"
#include "crypto/kavem/kavem_api.h"
#include "engine/command_dispatch.h"
#include "panes/files/left_pane.h"
#include "panes/files/right_pane.h"
#include "platform/message.h"

class QSplitter;
class QToolBar;

namespace ftp {
class CFtpObject;
}

namespace panes {
class CMainSpdDlgBar;
}

namespace engine {
class CProgressDlg;
}

namespace gui {
class RouterPort;
}  // namespace gui

namespace app {

class CTrayIcon;
class DesktopNotifier;
class StatusLine;

inline constexpr const char* kMainFrameTitle = "Direredo V3.2";
inline constexpr const char* kExitQuestion = "当前有任务在运行，确定要退出吗？";
inline constexpr const char* kHelpProgramName = "Divoduvide";
inline constexpr const char* kChooseAnotherBoxText = "现在选择另一个文件夹作为加密箱吗？";

// Layout sizes are stored only for a window larger than this.
inline constexpr int kMinSavedWidth = 400;
inline constexpr int kMinSavedHeight = 200;

// Parts of the program the frame's commands open (wizards, contacts, recipient choice, FTP and
// share pages), each filled by the program when it has that part. A missing one is reported to
// the user when its command is used.
struct FrameExtensions {
    std::function<void()> encryptWizard;
    std::function<void()> decryptWizard;
    std::function<void()> contacts;  // empty: the address-book window "联系人记录"
    std::function<void(panes::RightPage page)> showRightPage;
    std::function<void(const engine::CryptRequest&)> chooseRecipients;
    std::function<void(const engine::CryptRequest&)> encryptUpload;
};

struct FrameOptions {
    // Whether the desktop has a tray; unset = ask the desktop.
    std::optional<bool> trayAvailable;
    // The pause between the exit question and stopping the workers.
    std::chrono::milliseconds exitWait{1000};
    // Start the help program of the installation (when present) at creation.
    bool startHelpProgram = true;
    // The middleware interface handed to the key library before its dialogs.
    KavemInterface* middleware = nullptr;
    // The folder chooser of the settings sheet.
    FolderChooser folderChooser = DefaultFolderChooser();
    // Called once the frame has closed for good (the program then ends).
    std::function<void()> onExit;
    // Stand-ins for the collaborators of the user's actions.
    FrameCollaborators collaborators;
};

// The main window "Direredo V3.2": toolbar, menus, tray icon, the two panes side by side, the
// status line, the settings sheet, and the window's share of the engine's messages.
class CMainFrame : public QMainWindow {
  public:
    explicit CMainFrame(FrameOptions options = {}, FrameExtensions extensions = {});
    ~CMainFrame() override;

    platform::WindowId windowId() const;

    // Runs the action of any command number of the menus, toolbar or tray.
    void ExecuteCommand(int number);

    panes::CLeftPane* leftPane() const { return left_; }
    panes::CRightPane* rightPane() const { return right_; }
    // The user's actions on the panes, called by every gesture that means them; the wizards
    // hand their filled requests to actions().encrypt().Submit and actions().decrypt().Submit.
    commands::Actions& actions() const { return *actions_; }

    // Where requests from the file manager and second starts go; used on this thread only.
    engine::DispatchRoutes Routes();
    static engine::DispatchSettings LoadDispatchSettings();
    // Carries out one request the way the instance socket delivers it.
    engine::DispatchResult Dispatch(const engine::CryptRequest& request);

    // The file manager's "encrypt for other people": the recipient dialog with the request
    // pending, opened from the event loop, so that the caller (and the request's sender) never
    // waits for the user. Requests that arrive while a dialog is open wait for it in order.
    void QueueRecipientChoice(const engine::CryptRequest& request);
    std::size_t queuedRecipientChoices() const { return recipientQueue_.size(); }

    // Jobs of requests from the file manager and second starts: the user is told when their
    // result is there.
    void StartOutsideEncryption(const engine::CryptRequest& request);
    bool QueueOutsideDecryption(const engine::CryptRequest& request);

    // True when the encryption box folder `folder` exists; otherwise the user is told, with its
    // path, and may choose another one at once (saved as the box folder and shown).
    bool EncryptBoxReady(const std::string& folder);

    // Shows the window normally, restored and in front.
    void BringToFront();
    // The exit command: asks while jobs run, saves the layout, closes for good.
    void Exit();
    bool exiting() const { return exiting_; }
    bool trayAvailable() const { return trayAvailable_; }

    CEncryptDecryptSetup* settingsSheet() const { return settings_; }
    QToolBar* toolBar() const { return toolBar_; }
    StatusLine* statusLine() const { return status_; }
    CTrayIcon* trayIcon() const { return tray_; }
    DesktopNotifier* notifier() const { return notifier_; }
    QSplitter* splitter() const { return splitter_; }
    panes::CMainSpdDlgBar* actionBar() const { return actionBar_; }
    // The program's one FTP session and the FTP mode's bar and list (null once the right pane
    // that held them is replaced).
    ftp::CFtpObject& ftpSession() const { return *ftpSession_; }
    panes::CFtpServerDlg* ftpBar() const { return ftpParts_.bar; }
    panes::CFtpListView* ftpView() const { return ftpParts_.view; }
    shares::CShareDirDlg* shareBar() const { return shareParts_.bar; }
    shares::CShareFlodListCtrl* shareList() const { return shareParts_.list; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void CreateToolBar();
    void CreateMenus();
    void CreateClientArea(int leftWidth, int rightWidth);
    void CreateBars();
    void InstallCollapseButton();
    void FirstRunAndDefaults();
    void StartHelpProgram();
    void OnMessage(const platform::Message& message);
    void HideToTray();
    void ClipboardHandOver();
    void SaveLayout();
    void RefreshPanes(bool left, bool right);
    void RunEncryptWizard();
    void ShowRightPage(panes::RightPage page);
    void ShowAbout();
    void KeyManagement();
    void SupportLink();
    void NotAvailable(const char* what);
    void ChooseAnotherEncryptBox(const std::string& missing);
    bool ConfirmExitWhileBusy();
    void ChooseQueuedRecipients();
    void CreateActions();
    commands::IdentityParking& Parking() const;
    void WatchOutsideDecryption(engine::CProgressDlg* dialog, const engine::CryptTask* task);

    FrameOptions options_;
    FrameExtensions extensions_;
    bool exiting_ = false;
    bool trayAvailable_ = false;
    std::unique_ptr<gui::RouterPort> port_;  // unregistered first when the frame goes
    // Outlives the bar and the list that use it: they are deleted before it in the destructor.
    std::unique_ptr<ftp::CFtpObject> ftpSession_;
    FtpModeParts ftpParts_;
    ShareModeParts shareParts_;
    QToolBar* toolBar_ = nullptr;
    StatusLine* status_ = nullptr;
    CEncryptDecryptSetup* settings_ = nullptr;
    CTrayIcon* tray_ = nullptr;
    QSplitter* splitter_ = nullptr;
    panes::CMainSpdDlgBar* actionBar_ = nullptr;
    panes::CLeftPane* left_ = nullptr;
    panes::CRightPane* right_ = nullptr;
    // The collaborators of the user's actions the window provides itself, and the actions.
    struct OwnCollaborators;
    std::unique_ptr<OwnCollaborators> own_;
    std::unique_ptr<commands::Places> places_;
    std::unique_ptr<commands::Actions> actions_;
    // A decryption from outside, until the queue thread asks for its group's dialog.
    struct OutsideDecryption {
        std::set<std::string> items;
        std::string folder;
        std::set<std::string> before;
    };
    std::vector<OutsideDecryption> outsideDecryptions_;
    DesktopNotifier* notifier_ = nullptr;
    std::deque<std::unique_ptr<engine::CryptRequest>> recipientQueue_;
    bool recipientDialogOpen_ = false;
};

}  // namespace app
