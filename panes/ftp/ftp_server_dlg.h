#pragma once
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ftp/ftp_types.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolButton;

namespace ftp {
class CFtpObject;
}

namespace panes {

inline constexpr const char* kEnterSiteText = "请输入FTP站点";
inline constexpr const char* kChooseToDecryptText = "请选择要解密的文件或文件夹";
inline constexpr const char* kBatchRunningText = "当前有任务在上传或下载";
inline constexpr const char* kNetworkFailureText = "网络连接错误，请重新登录服务器";
inline constexpr int kBusyTimerId = 1234;
inline constexpr int kBusyTimerInterval = 200;

// Builds the session's account block from a saved account: address, user name, password and the
// anonymous flag (the account name is not copied). The port comes separately.
ftp::FtpAccountBlock AccountBlockFor(const std::string& address, const std::string& user,
                                     const std::string& password, bool anonymous);
// The TCP port of a port text: its leading decimal number; 0 when there is none or it is out of
// range (the connection then fails and the session reports it).
std::uint16_t PortFromText(const std::string& text);

// The FTP bar above the right pane in FTP mode: the mode box, the site box with the saved
// accounts, "连接", "站点管理", "断开", the up button, the remote path box and "只显示加密文件".
// It never decides by itself that a connection is up: only the session's state messages
// (forwarded through OnSessionState) move it to the connected layout, and a failed login leaves
// it disconnected.
//
// The session is the one the bar is given, or one of its own when it is given none; Session()
// exposes it to the right pane and the FTP jobs. Its messages reach the bar through the log sink
// (the status line), which calls OnSessionState and OnNetworkFailure.
class CFtpServerDlg : public QWidget {
  public:
    explicit CFtpServerDlg(ftp::CFtpObject* session = nullptr, QWidget* parent = nullptr);
    ~CFtpServerDlg() override;

    ftp::CFtpObject& Session() { return *session_; }

    // Reloads the accounts and refills the site box (first entry selected).
    void FillSites();
    // "连接": disables the button, starts the busy indication and hands the chosen account to
    // the right pane (or, without one, to the session directly).
    void Connect();
    // "断开": logs out unless a transfer batch runs ("当前有任务在上传或下载").
    void Disconnect();
    // The session's state (an ftp::FtpLogState): logged in after a complete login (connected
    // layout), or the session ended. Either enables "连接" and stops the busy indication; a session
    // that ended before its login completed shows why in a message box, with the server's address.
    void OnSessionState(std::uintptr_t state);
    // The link failed: the disconnected layout and "网络连接错误，请重新登录服务器", once per
    // session.
    void OnNetworkFailure();
    void SetLayout(bool connected);
    bool IsConnectedLayout() const { return connected_; }
    bool IsBusy() const;
    // Opens the account manager; the sites are reloaded when it closes.
    void ManageSites();

    QComboBox* modeBox() const { return mode_; }
    QComboBox* siteBox() const { return sites_; }
    QPushButton* connectButton() const { return connect_; }
    QPushButton* manageButton() const { return manage_; }
    QPushButton* disconnectButton() const { return disconnect_; }
    QToolButton* upButton() const { return up_; }
    QComboBox* pathBox() const { return paths_; }
    QLabel* hintLabel() const { return hint_; }
    QCheckBox* onlyEncrypted() const { return only_; }
    QProgressBar* busyBar() const { return busy_; }

    // What the bar asks of the right pane.
    std::function<void(int index)> onModeChosen;  // 0 encryption box, 2 share
    std::function<void(const ftp::FtpAccountBlock& account)> onConnect;
    std::function<void()> onLogout;
    std::function<void()> onUp;
    std::function<void(const std::string& path)> onPathChosen;
    std::function<void(bool only)> onOnlyEncryptedChanged;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void OnlyEncryptedClicked(bool checked);
    void BusyTick();
    void StopBusy();

    std::unique_ptr<ftp::CFtpObject> ownSession_;
    ftp::CFtpObject* session_;
    QComboBox* mode_;
    QComboBox* sites_;
    QPushButton* connect_;
    QPushButton* manage_;
    QPushButton* disconnect_;
    QToolButton* up_;
    QComboBox* paths_;
    QLabel* hint_;
    QCheckBox* only_;
    QPushButton* hiddenAdd_;
    QProgressBar* busy_;
    QTimer* busyTimer_;
    int busyCount_ = 0;
    bool connected_ = false;
    bool failureShown_ = false;
    // "连接" was pressed and the session has not reported a complete login yet.
    bool connecting_ = false;
};

}  // namespace panes
