/*
 * Qt front end for EncryptWizardSteps. On the first step, the radio choices are copied into the
 * steps object when Next is pressed. After that, the Choose button opens whichever picker the
 * current step names. Handle maps each StepResult outcome to a redraw, a refusal, acceptance, a
 * rejection flagged as a missing own address, or the settings sheet. RunEncryptWizard reads that
 * flag and TakeRequest after exec returns, then hands the request to the encrypt callback.
 */
#include "wizards/encrypt_guide_dlg.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "panes/recipients/choose_recipients.h"

namespace wizards {
namespace {

QString Text(const char* text) {
    return QString::fromUtf8(text);
}

// Replaces the list's rows with the entries, in order.
void Fill(QListWidget* list, const std::vector<std::string>& entries) {
    list->clear();
    for (const std::string& entry : entries)
        list->addItem(QString::fromStdString(entry));
}

}  // namespace

// Wraps panes::ChooseRecipients: a false return becomes nullopt, meaning cancel; otherwise the
// chooser returns the text it filled in.
RecipientChooser RecipientDialogChooser() {
    return [](QWidget* parent) -> std::optional<std::string> {
        std::string chosen;
        if (!panes::ChooseRecipients(parent, chosen, /*useUnifiedSettings=*/0))
            return std::nullopt;
        return chosen;
    };
}

CEncryptGuideDlg::CEncryptGuideDlg(QWidget* parent, EncryptWizardPeers peers)
    : QDialog(parent), peers_(std::move(peers)) {
    setObjectName("dialog256");
    // Empty peers are filled with defaults one at a time, so tests can inject only what they need.
    if (!peers_.chooseRecipients)
        peers_.chooseRecipients = RecipientDialogChooser();
    const WizardPickers desktop = DesktopPickers();
    if (!peers_.pickers.files)
        peers_.pickers.files = desktop.files;
    if (!peers_.pickers.folder)
        peers_.pickers.folder = desktop.folder;

    auto* choices = new QGridLayout;
    objectTypeLabel_ = new QLabel(Text(kObjectTypeLabel));
    objectTypeLabel_->setObjectName("label1228");
    files_ = new QRadioButton(Text(kFilesChoiceText));
    files_->setObjectName("radio1229");
    folder_ = new QRadioButton(Text(kFolderChoiceText));
    folder_->setObjectName("radio1230");
    decryptableByLabel_ = new QLabel(Text(kDecryptableByLabel));
    decryptableByLabel_->setObjectName("label1233");
    self_ = new QRadioButton(Text(kSelfChoiceText));
    self_->setObjectName("radio1234");
    others_ = new QRadioButton(Text(kOthersChoiceText));
    others_->setObjectName("radio1235");
    // Two groups split the four radios into independent exclusive pairs: object kind, and who can
    // decrypt.
    auto* kindGroup = new QButtonGroup(this);
    kindGroup->addButton(files_);
    kindGroup->addButton(folder_);
    auto* whoGroup = new QButtonGroup(this);
    whoGroup->addButton(self_);
    whoGroup->addButton(others_);
    // The defaults are Files and Self, so Next on the first step always finds a checked choice to
    // copy.
    files_->setChecked(true);
    self_->setChecked(true);
    // Each label spans both columns on rows 0 and 2, and each radio pair sits on the row below its
    // label.
    choices->addWidget(objectTypeLabel_, 0, 0, 1, 2);
    choices->addWidget(files_, 1, 0);
    choices->addWidget(folder_, 1, 1);
    choices->addWidget(decryptableByLabel_, 2, 0, 1, 2);
    choices->addWidget(self_, 3, 0);
    choices->addWidget(others_, 3, 1);

    stepLabel_ = new QLabel;
    stepLabel_->setObjectName("label1225");
    sources_ = new QListWidget;
    sources_->setObjectName("list1227");
    recipients_ = new QListWidget;
    recipients_->setObjectName("list1232");
    output_ = new QLineEdit;
    output_->setObjectName("edit1231");
    output_->setReadOnly(true);
    choose_ = new QPushButton(Text(kChooseText));
    choose_->setObjectName("button1226");
    choose_->setAutoDefault(false);

    QHBoxLayout* middle = MakeStepContent({sources_, recipients_, output_}, choose_);

    buttons_ = MakeStepButtons(this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(choices);
    layout->addWidget(stepLabel_);
    layout->addLayout(middle, 1);
    layout->addLayout(buttons_.row);
    resize(520, 320);

    connect(buttons_.back, &QPushButton::clicked, this, [this] { Back(); });
    connect(buttons_.next, &QPushButton::clicked, this, [this] { Next(); });
    connect(choose_, &QPushButton::clicked, this, [this] { Choose(); });
    ShowStep();
}

CEncryptGuideDlg::~CEncryptGuideDlg() = default;

void CEncryptGuideDlg::ShowStep() {
    const StepView view = steps_.View();
    ApplyStepView(this, buttons_, view);
    // The six first-step widgets are shown only when the view asks for choices.
    for (QWidget* choice :
         {static_cast<QWidget*>(objectTypeLabel_), static_cast<QWidget*>(files_),
          static_cast<QWidget*>(folder_), static_cast<QWidget*>(decryptableByLabel_),
          static_cast<QWidget*>(self_), static_cast<QWidget*>(others_)})
        choice->setVisible(view.choicesShown);
    stepLabel_->setText(QString::fromStdString(view.label));
    stepLabel_->setVisible(!view.label.empty());
    choose_->setVisible(view.picker != Picker::None);
    sources_->setVisible(view.sourceListShown);
    recipients_->setVisible(view.recipientListShown);
    output_->setVisible(view.outputFolderShown);
    // Both lists are refilled from the steps object on every redraw, so they never drift from it.
    Fill(sources_, steps_.Sources());
    Fill(recipients_, steps_.RecipientEntries());
    output_->setText(QString::fromStdString(steps_.OutputFolder()));
}

void CEncryptGuideDlg::Back() {
    steps_.Back();
    ShowStep();
}

void CEncryptGuideDlg::Next() {
    // Radio states reach the steps object only when leaving the first step, and before Next
    // validates it. On later steps the radios are not read.
    if (steps_.Step() == EncryptStep::ObjectType) {
        steps_.SetObjectKind(folder_->isChecked() ? ObjectKind::Folder : ObjectKind::Files);
        steps_.SetDecryptableBy(others_->isChecked() ? DecryptableBy::Others : DecryptableBy::Self);
    }
    Handle(steps_.Next());
}

void CEncryptGuideDlg::Choose() {
    switch (steps_.View().picker) {
        case Picker::Files: {
            const std::vector<std::string> chosen =
                peers_.pickers.files(this, {Text(kEncryptFileFilter)});
            if (!chosen.empty())
                Handle(steps_.ChooseFiles(chosen));
            break;
        }
        case Picker::Folder: {
            const std::string chosen = peers_.pickers.folder(this, Text(kChooseFolderTitle));
            if (!chosen.empty())
                Handle(steps_.ChooseFolder(chosen));
            break;
        }
        case Picker::Recipients: {
            // nullopt means the user cancelled, and the recipient list stays unchanged.
            if (const std::optional<std::string> text = peers_.chooseRecipients(this))
                Handle(steps_.ChooseRecipients(*text));
            break;
        }
        case Picker::OutputFolder: {
            const std::string chosen = peers_.pickers.folder(this, Text(kChooseFolderTitle));
            if (!chosen.empty())
                Handle(steps_.ChooseOutputFolder(chosen));
            break;
        }
        case Picker::None:
            break;
    }
}

// Done redraws. OwnAddressMissing sets the flag and then rejects, so exec returns and
// RunEncryptWizard runs the setup. SettingsWanted keeps the current step and opens the settings
// only when a callback exists.
void CEncryptGuideDlg::Handle(const StepResult& result) {
    switch (result.outcome) {
        case Outcome::Done:
            ShowStep();
            break;
        case Outcome::Refused:
            ShowRefusal(result);
            break;
        case Outcome::Finished:
            accept();
            break;
        case Outcome::OwnAddressMissing:
            ownAddressMissing_ = true;
            reject();
            break;
        case Outcome::SettingsWanted:
            if (peers_.showSettings)
                peers_.showSettings();
            break;
    }
}

bool RunEncryptWizard(QWidget* parent, EncryptWizardPeers peers) {
    // Copied before peers is moved into the dialog, because the moved-from functions cannot be
    // relied on afterwards.
    auto encrypt = peers.encrypt;
    auto ownAddressSetup = peers.ownAddressSetup;
    CEncryptGuideDlg dialog(parent, std::move(peers));
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // Checked ahead of the accepted result: a missing own address always returns false and skips
    // any request.
    if (dialog.ownAddressMissing()) {
        if (ownAddressSetup)
            ownAddressSetup();
        return false;
    }
    // nullptr unless the dialog closed with OK, so Cancel, Esc and the close box all end with
    // false here.
    std::unique_ptr<engine::CryptRequest> request = dialog.TakeRequest();
    if (!accepted || !request || !encrypt)
        return false;
    // The wizard itself encrypts nothing; the caller's callback starts the work.
    encrypt(*request);
    return true;
}

}  // namespace wizards
