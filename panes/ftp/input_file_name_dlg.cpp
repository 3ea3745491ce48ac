/*
 * A fixed-size name dialog. The constructor places its rows by absolute geometry and uses the
 * new-folder form when the preset name equals kNewFolderName. accept copies the edited text into
 * newName_ before closing, so NewName holds the entry only after OK and stays empty after Cancel.
 */
#include "panes/ftp/input_file_name_dlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace panes {

CInputFileNameDlg::CInputFileNameDlg(const QString& oldName, const QString& newName,
                                     QWidget* parent)
    : QDialog(parent),
      oldLabel_(new QLabel(QStringLiteral("原名称:"), this)),
      oldEdit_(new QLineEdit(oldName, this)),
      newLabel_(new QLabel(QStringLiteral("新名称:"), this)),
      newEdit_(new QLineEdit(newName, this)),
      newFolderForm_(newName == QString::fromUtf8(kNewFolderName)) {
    setWindowTitle(QString::fromUtf8(kInputNameCaption));
    // The old name is for reference only; only the new-name field is read back.
    oldEdit_->setReadOnly(true);
    oldLabel_->setGeometry(20, 18, 45, 25);
    oldEdit_->setGeometry(85, 15, 185, 25);
    newLabel_->setGeometry(20, 53, 45, 25);
    newEdit_->setGeometry(85, 50, 185, 25);
    if (newFolderForm_) {
        oldLabel_->hide();
        oldEdit_->hide();
        newLabel_->setGeometry(20, 33, 45, 25);
        newEdit_->setGeometry(85, 30, 185, 25);
    }
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    ok->setGeometry(290, 15, 75, 25);
    cancel->setGeometry(290, 50, 75, 25);
    // OK is the default button, so pressing Enter in the new-name field accepts the dialog.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    setFixedSize(380, 95);
}

void CInputFileNameDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    newEdit_->setFocus();
    newEdit_->selectAll();
}

void CInputFileNameDlg::accept() {
    newName_ = newEdit_->text();
    QDialog::accept();
}

}  // namespace panes
