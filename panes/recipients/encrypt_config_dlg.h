#pragma once
#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "engine/crypt_request.h"
#include "panes/recipients/recipient_resolution.h"

class QTabWidget;

namespace panes {

class CSelectOtherIBC;

inline constexpr const char* kNoRecipientsText = "可解密人不能为空!";
// Shown on OK, followed by the addresses, when chosen recipients have no certificate.
inline constexpr const char* kNoCertificateRefusalText =
    "以下解密人没有证书，无法为其加密。请先在私钥管理中导入他们的证书，或把他们从可解密人中移除：";

// Starts an encryption job for a request with its progress dialog.
using EncryptionStarter = std::function<void(const engine::CryptRequest&)>;

// "选择可解密人": the recipient page in a single tab, OK and Cancel. On OK the chosen recipients
// go to `chosenRecipients` (left untouched on Cancel); a pending request given to the dialog is
// then completed with them and started.
class DuzazEncryptConfigDlg : public QDialog {
  public:
    DuzazEncryptConfigDlg(QWidget* parent, std::string& chosenRecipients);
    ~DuzazEncryptConfigDlg() override;

    // The request of the file manager's "encrypt for other people" command, encrypted on OK.
    void SetPendingRequest(const engine::CryptRequest& request, EncryptionStarter start);

    CSelectOtherIBC* page() const { return page_; }
    const std::string& recipients() const { return recipients_; }

    void accept() override;

  private:
    std::string& chosenRecipients_;
    std::string recipients_;
    QTabWidget* tabs_ = nullptr;
    CSelectOtherIBC* page_ = nullptr;
    std::unique_ptr<engine::CryptRequest> pending_;
    EncryptionStarter start_;
};

// The file manager's "encrypt for other people" command: the dialog with `request` pending.
// True when the user chose recipients and the job was handed to `start`.
bool EncryptForOthers(QWidget* parent, const engine::CryptRequest& request,
                      std::string& chosenRecipients, EncryptionStarter start);

}  // namespace panes
