// The decryption wizard's window: three steps over DecryptWizardSteps; "完成" queues one
// decryption request for every listed file before the dialog closes.
#pragma once
#include <QDialog>

#include "wizards/steps/decrypt_wizard_steps.h"
#include "wizards/wizard_chrome.h"
#include "wizards/wizard_pickers.h"

class QLabel;
class QLineEdit;
class QListWidget;

namespace wizards {

class CDecryptGuideDlg : public QDialog {
  public:
    // `submit` queues the request (the program passes the task queue); empty pickers are the
    // desktop's dialogs.
    CDecryptGuideDlg(QWidget* parent, DecryptSubmit submit, WizardPickers pickers = {});
    ~CDecryptGuideDlg() override;

    const DecryptWizardSteps& steps() const { return steps_; }
    QLabel* stepLabel() const { return stepLabel_; }
    QPushButton* chooseButton() const { return choose_; }
    QListWidget* fileList() const { return files_; }
    QLineEdit* outputEdit() const { return output_; }
    const StepButtons& buttons() const { return buttons_; }

  private:
    void ShowStep();
    void Choose();
    void Handle(const StepResult& result);

    DecryptWizardSteps steps_;
    WizardPickers pickers_;
    QLabel* stepLabel_ = nullptr;
    QPushButton* choose_ = nullptr;
    QListWidget* files_ = nullptr;
    QLineEdit* output_ = nullptr;
    StepButtons buttons_;
};

// The decryption wizard, modal; true when it queued a request.
bool RunDecryptWizard(QWidget* parent, DecryptSubmit submit, WizardPickers pickers = {});

}  // namespace wizards
