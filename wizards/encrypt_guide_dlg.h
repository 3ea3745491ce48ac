// The encryption wizard's window: five steps over EncryptWizardSteps. It encrypts nothing itself:
// after OK it holds the filled request for its caller.
#pragma once
#include <QDialog>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/crypt_request.h"
#include "wizards/steps/encrypt_wizard_steps.h"
#include "wizards/wizard_chrome.h"
#include "wizards/wizard_pickers.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;

namespace wizards {

// The recipient choice of the recipients step: the chosen text ("a@x;(组)team"), or nullopt when
// the user cancelled.
using RecipientChooser = std::function<std::optional<std::string>(QWidget* parent)>;

// The recipient dialog "选择可解密人", asked every time.
RecipientChooser RecipientDialogChooser();

// What the encryption wizard needs of the program around it.
struct EncryptWizardPeers {
    // Starts the encryption of the request the wizard filled (with its progress dialog).
    std::function<void(const engine::CryptRequest&)> encrypt;
    // The own-address setup, run when the wizard finds no own address configured.
    std::function<void()> ownAddressSetup;
    // The settings sheet, asked for when the recipient choice gives no recipient.
    std::function<void()> showSettings;
    // Empty: the recipient dialog.
    RecipientChooser chooseRecipients;
    // Empty functions: the desktop's dialogs.
    WizardPickers pickers;
};

class CEncryptGuideDlg : public QDialog {
  public:
    CEncryptGuideDlg(QWidget* parent, EncryptWizardPeers peers);
    ~CEncryptGuideDlg() override;

    // The request after the dialog closed with OK; nullptr otherwise.
    std::unique_ptr<engine::CryptRequest> TakeRequest() { return steps_.TakeRequest(); }
    // True when the dialog closed because no own address is configured.
    bool ownAddressMissing() const { return ownAddressMissing_; }

    const EncryptWizardSteps& steps() const { return steps_; }
    QLabel* objectTypeLabel() const { return objectTypeLabel_; }
    QRadioButton* filesChoice() const { return files_; }
    QRadioButton* folderChoice() const { return folder_; }
    QLabel* decryptableByLabel() const { return decryptableByLabel_; }
    QRadioButton* selfChoice() const { return self_; }
    QRadioButton* othersChoice() const { return others_; }
    QLabel* stepLabel() const { return stepLabel_; }
    QPushButton* chooseButton() const { return choose_; }
    QListWidget* sourceList() const { return sources_; }
    QListWidget* recipientList() const { return recipients_; }
    QLineEdit* outputEdit() const { return output_; }
    const StepButtons& buttons() const { return buttons_; }

  private:
    void ShowStep();
    void Back();
    void Next();
    void Choose();
    void Handle(const StepResult& result);

    EncryptWizardPeers peers_;
    EncryptWizardSteps steps_;
    bool ownAddressMissing_ = false;
    QLabel* objectTypeLabel_ = nullptr;
    QRadioButton* files_ = nullptr;
    QRadioButton* folder_ = nullptr;
    QLabel* decryptableByLabel_ = nullptr;
    QRadioButton* self_ = nullptr;
    QRadioButton* others_ = nullptr;
    QLabel* stepLabel_ = nullptr;
    QPushButton* choose_ = nullptr;
    QListWidget* sources_ = nullptr;
    QListWidget* recipients_ = nullptr;
    QLineEdit* output_ = nullptr;
    StepButtons buttons_;
};

// The encryption wizard, modal. After OK the request goes to `peers.encrypt`; when no own address
// is configured `peers.ownAddressSetup` runs instead; Cancel (also Esc, the close box) does
// nothing. True when an encryption was handed on.
bool RunEncryptWizard(QWidget* parent, EncryptWizardPeers peers);

}  // namespace wizards
