/*
 * Builds the Qt parts both wizards share: the layout of a step's content, the back, next and
 * cancel row, the way a StepView sets that row, and the refusal box.
 */
#include "wizards/wizard_chrome.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/message_box.h"

namespace wizards {

QHBoxLayout* MakeStepContent(std::initializer_list<QWidget*> controls, QPushButton* choose) {
    auto* content = new QVBoxLayout;
    for (QWidget* control : controls)
        content->addWidget(control);
    // The stretch keeps the controls at the top; the content takes stretch factor 1, so the choose
    // column stays as narrow as its button.
    content->addStretch(1);
    auto* chooseColumn = new QVBoxLayout;
    chooseColumn->addWidget(choose);
    chooseColumn->addStretch(1);
    auto* middle = new QHBoxLayout;
    middle->addLayout(content, 1);
    middle->addLayout(chooseColumn);
    return middle;
}

StepButtons MakeStepButtons(QDialog* dialog) {
    StepButtons buttons;
    // The widgets are created without a parent; Qt reparents them once the row is placed in the
    // dialog's layout.
    buttons.row = new QHBoxLayout;
    buttons.row->addStretch(1);
    buttons.back = new QPushButton(QString::fromUtf8(kBackText));
    buttons.back->setObjectName("button1223");
    buttons.next = new QPushButton(QString::fromUtf8(kNextText));
    buttons.next->setObjectName("button1224");
    // Next is the default button, so Enter advances; back and cancel lose auto-default so that a
    // focused one does not take Enter instead.
    buttons.next->setDefault(true);
    buttons.cancel = new QPushButton(QString::fromUtf8(kCancelText));
    buttons.cancel->setObjectName("button2");
    buttons.back->setAutoDefault(false);
    buttons.cancel->setAutoDefault(false);
    buttons.row->addWidget(buttons.back);
    buttons.row->addWidget(buttons.next);
    buttons.row->addWidget(buttons.cancel);
    QObject::connect(buttons.cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return buttons;
}

void ApplyStepView(QDialog* dialog, const StepButtons& buttons, const StepView& view) {
    dialog->setWindowTitle(QString::fromStdString(view.windowTitle));
    buttons.back->setEnabled(view.backEnabled);
    buttons.next->setText(QString::fromStdString(view.nextText));
    // Next and cancel are enabled again on every view; the view's label and picker are not applied
    // here.
    buttons.next->setEnabled(true);
    buttons.cancel->setEnabled(true);
}

void ShowRefusal(const StepResult& result) {
    // An empty title falls back to the system box title.
    platform::ShowMessageBoxTitled(result.text,
                                   result.title.empty() ? kSystemBoxTitle : result.title);
}

}  // namespace wizards
