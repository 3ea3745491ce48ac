#pragma once
#include <QDialog>
#include <functional>
#include <memory>

#include "app/local_encrypt_setup_page.h"
#include "crypto/kavem/kavem_api.h"
#include "engine/crypt_request.h"

class QPushButton;
class QTabWidget;

namespace app {

class CSetMyselfDlg;

// Kinds of a request waiting in the sheet for an own identity.
inline constexpr int kPendingEncrypt = 0;     // encrypt the request as it stands
inline constexpr int kPendingRecipients = 1;  // the recipient dialog with the request
inline constexpr int kPendingWizard = 2;      // the encryption wizard
inline constexpr int kPendingUpload = 3;      // encrypt and upload

inline constexpr const char* kSaveFailedText = "无法保存设置文件，请检查数据目录的权限！";
inline constexpr const char* kNeedIdentityText = "请输入正确的邮箱地址作为您的默认私钥标识！";
inline constexpr const char* kConfirmIdentityText = "你确定要以 %s 作为默认私钥标识吗？";

// What the sheet does with a pending request once the identity is set.
struct SetupRoutes {
    // `fromOutside`: the request came from the file manager or a second start.
    std::function<void(const engine::CryptRequest&, bool fromOutside)> encrypt;
    std::function<void(const engine::CryptRequest&)> chooseRecipients;
    std::function<void()> encryptWizard;
    std::function<void(const engine::CryptRequest&)> encryptUpload;
    // The encryption box folder was changed and saved (the new folder).
    std::function<void(const std::string& folder)> encryptBoxChanged;
};

// The settings sheet "设置": own identity and encryption settings on two pages. Modeless, hidden
// rather than destroyed. While no own identity is set it can hold one request and carries it out
// after OK; Cancel drops it.
class CEncryptDecryptSetup : public QDialog {
  public:
    CEncryptDecryptSetup(QWidget* parent, KavemInterface* middleware, SetupRoutes routes,
                         FolderChooser chooser = DefaultFolderChooser());
    ~CEncryptDecryptSetup() override;

    // Loads the configuration into both pages, selects the first page and shows the sheet.
    void ShowSheet();
    // The same, in front of all windows.
    void ShowInFront();
    // Shows the sheet holding `request` (nullptr for the wizard) of the given pending kind; a
    // request held before is replaced. `fromOutside`: it came from the file manager or a second
    // start.
    void ShowWithPending(const engine::CryptRequest* request, int pendingKind,
                         bool fromOutside = false);

    bool hasPending() const { return pending_; }
    int pendingKind() const { return pendingKind_; }

    CSetMyselfDlg* identityPage() const { return identityPage_; }
    CLocalEncryptSetupDlg* settingsPage() const { return settingsPage_; }
    QTabWidget* tabs() const { return tabs_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

    void accept() override;
    void reject() override;

  private:
    void CarryOutPending();

    KavemInterface* middleware_;
    SetupRoutes routes_;
    QTabWidget* tabs_ = nullptr;
    CSetMyselfDlg* identityPage_ = nullptr;
    CLocalEncryptSetupDlg* settingsPage_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    std::unique_ptr<engine::CryptRequest> request_;
    bool pending_ = false;
    int pendingKind_ = 0;
    bool pendingFromOutside_ = false;
};

}  // namespace app
