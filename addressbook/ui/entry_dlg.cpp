/*
 * A small modal dialog with one or two text fields, labelled according to EntryMode, whose OK
 * button defers to a check supplied by the caller. The check carries out the change and answers
 * accepted or refused. Only an accepted outcome closes the dialog; otherwise the outcome's message
 * is shown and the field it names gets the focus.
 */
#include "addressbook/ui/entry_dlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/message_box.h"

namespace bookui {
namespace {

struct EntryTexts {
    const char* caption;
    const char* first;
    const char* second;  // nullptr: the second field is hidden
};

// EditContact and any value outside the enum both reach the return after the switch, so every mode
// gets a set of texts.
EntryTexts TextsOf(EntryMode mode) {
    switch (mode) {
        case EntryMode::NewGroup:
            return {"新建组", "组名", nullptr};
        case EntryMode::EditGroup:
            return {"编辑组", "原组名", "新组名"};
        case EntryMode::NewContact:
            return {"新建联系人", "名称", "电子邮件"};
        case EntryMode::EditContact:
            break;
    }
    return {"编辑联系人", "名称", "电子邮件"};
}

}  // namespace

CEdtGroupLinkManDlg::CEdtGroupLinkManDlg(QWidget* parent, EntryMode mode, EntryCheck check,
                                         const QString& first, const QString& second)
    : QDialog(parent), mode_(mode), check_(std::move(check)) {
    const EntryTexts texts = TextsOf(mode);
    setObjectName("dialog255");
    setWindowTitle(QString::fromUtf8(texts.caption));
    firstLabel_ = new QLabel(QString::fromUtf8(texts.first));
    // The second label is created even when unused so that both form rows exist; the hidden case
    // is handled after the rows are added.
    secondLabel_ = new QLabel(QString::fromUtf8(texts.second ? texts.second : ""));
    firstEdit_ = new QLineEdit(first);
    firstEdit_->setObjectName("firstEdit");
    secondEdit_ = new QLineEdit(second);
    secondEdit_->setObjectName("secondEdit");
    // The old name of a group is what is being renamed, not something to type.
    firstEdit_->setReadOnly(mode == EntryMode::EditGroup);

    auto* form = new QFormLayout;
    form->addRow(firstLabel_, firstEdit_);
    form->addRow(secondLabel_, secondEdit_);
    // A null second text means a one-field mode, which is NewGroup here.
    if (!texts.second) {
        secondLabel_->hide();
        secondEdit_->hide();
    }
    auto* buttons = new QDialogButtonBox;
    auto* ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    ok->setObjectName("button1");
    ok->setDefault(true);
    auto* cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    cancel->setObjectName("button2");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The focus goes to the first editable field: the new name when editing a group, since the old
    // name is read-only, and the first field otherwise.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setMinimumWidth(320);
    (mode == EntryMode::EditGroup ? secondEdit_ : firstEdit_)->setFocus();
}

// Both field texts go to the check even when the second field is hidden, so the check receives
// whatever that field holds, empty by default.
void CEdtGroupLinkManDlg::accept() {
    const addressbook::EntryOutcome outcome =
        check_(firstEdit_->text().toStdString(), secondEdit_->text().toStdString());
    if (outcome.accepted) {
        QDialog::accept();
        return;
    }
    // A refusal skips QDialog::accept, so the dialog stays open; selecting the field's text lets
    // the user retype it at once.
    platform::ShowMessageBox(outcome.message);
    QLineEdit* field = outcome.focus == addressbook::EntryField::Second ? secondEdit_ : firstEdit_;
    field->setFocus();
    field->selectAll();
}

}  // namespace bookui
