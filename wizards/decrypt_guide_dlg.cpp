/*
 * Qt front end for DecryptWizardSteps. Each button click calls into the steps object, and Handle
 * turns the resulting StepResult into a redrawn view, a refusal message or acceptance. ShowStep
 * rebuilds titles, visibility and contents from steps_.View() every time, so the widgets hold no
 * state of their own. RunDecryptWizard shows the dialog modally and reports whether it was
 * accepted.
 */
#include "wizards/decrypt_guide_dlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace wizards {

CDecryptGuideDlg::CDecryptGuideDlg(QWidget* parent, DecryptSubmit submit, WizardPickers pickers)
    : QDialog(parent), steps_(std::move(submit)), pickers_(std::move(pickers)) {
    setObjectName("dialog257");
    const WizardPickers desktop = DesktopPickers();
    // Only empty pickers are replaced, so a caller can supply one picker and keep the desktop's
    // other.
    if (!pickers_.files)
        pickers_.files = desktop.files;
    if (!pickers_.folder)
        pickers_.folder = desktop.folder;

    stepLabel_ = new QLabel;
    stepLabel_->setObjectName("label1233");
    files_ = new QListWidget;
    files_->setObjectName("list1227");
    output_ = new QLineEdit;
    output_->setObjectName("edit1231");
    output_->setReadOnly(true);
    choose_ = new QPushButton(QString::fromUtf8(kChooseText));
    choose_->setObjectName("button1234");
    // Not auto-default, so this button does not become the default button that Enter presses.
    choose_->setAutoDefault(false);

    QHBoxLayout* middle = MakeStepContent({files_, output_}, choose_);

    buttons_ = MakeStepButtons(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(stepLabel_);
    layout->addLayout(middle, 1);
    layout->addLayout(buttons_.row);
    resize(520, 320);

    // Back returns no result, so the view is redrawn here directly.
    connect(buttons_.back, &QPushButton::clicked, this, [this] {
        steps_.Back();
        ShowStep();
    });
    connect(buttons_.next, &QPushButton::clicked, this, [this] { Handle(steps_.Next()); });
    connect(choose_, &QPushButton::clicked, this, [this] { Choose(); });
    ShowStep();
}

CDecryptGuideDlg::~CDecryptGuideDlg() = default;

void CDecryptGuideDlg::ShowStep() {
    const StepView view = steps_.View();
    ApplyStepView(this, buttons_, view);
    stepLabel_->setText(QString::fromStdString(view.label));
    stepLabel_->setVisible(!view.label.empty());
    choose_->setVisible(view.picker != Picker::None);
    files_->setVisible(view.sourceListShown);
    output_->setVisible(view.outputFolderShown);
    // The list is refilled from Files() on each call, so it always mirrors the steps' list,
    // reversed order included.
    files_->clear();
    for (const std::string& file : steps_.Files())
        files_->addItem(QString::fromStdString(file));
    output_->setText(QString::fromStdString(steps_.OutputFolder()));
}

void CDecryptGuideDlg::Choose() {
    // The current step's picker decides what Choose opens; Picker::None falls through to the
    // default branch and does nothing.
    switch (steps_.View().picker) {
        case Picker::Files: {
            const std::vector<std::string> chosen = pickers_.files(
                this,
                {QString::fromUtf8(kDecryptFileFilter), QString::fromUtf8(kDecryptAllFilesFilter)});
            // An empty pick counts as a cancel and leaves the stored list as it was.
            if (!chosen.empty())
                Handle(steps_.ChooseFiles(chosen));
            break;
        }
        case Picker::OutputFolder: {
            const std::string chosen = pickers_.folder(this, QString::fromUtf8(kChooseFolderTitle));
            if (!chosen.empty())
                Handle(steps_.ChooseOutputFolder(chosen));
            break;
        }
        default:
            break;
    }
}

// Any outcome other than Refused or Finished redraws, which is how Ok shows the next step.
void CDecryptGuideDlg::Handle(const StepResult& result) {
    switch (result.outcome) {
        case Outcome::Refused:
            ShowRefusal(result);
            break;
        case Outcome::Finished:
            // Finished comes only from the last step, after the queue took the request, so exec
            // returns Accepted.
            accept();
            break;
        default:
            ShowStep();
            break;
    }
}

bool RunDecryptWizard(QWidget* parent, DecryptSubmit submit, WizardPickers pickers) {
    CDecryptGuideDlg dialog(parent, std::move(submit), std::move(pickers));
    // True only when Handle accepted, meaning a request was queued.
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace wizards
