/*
 * Builds the modal prompt for the password of an own key, or the PIN of the token holding it, from
 * a PasswordRequest and hands back what was typed. The constructor lays out the identity, the
 * token (PIN case only), the file when one is named, a masked edit and a notice line. Ask runs the
 * dialog modally and reads the edit once it closes.
 */
#include "crypto/ui/key_password_dlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace keyui {

CKeyPasswordDlg::CKeyPasswordDlg(QWidget* parent, const keylib::PasswordRequest& request)
    : QDialog(parent) {
    // This flag switches the title and labels between PIN and password wording, and alone decides
    // whether the token row and the lock warning can appear.
    const bool pin = request.forPin();
    setWindowTitle(pin ? QStringLiteral("输入令牌PIN码") : QStringLiteral("输入私钥密码"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("私钥标识："),
                 new QLabel(QString::fromStdString(request.identity)));
    if (pin) {
        auto* token = new QLabel(QString::fromStdString(request.token));
        token->setObjectName("token");
        form->addRow(QStringLiteral("令牌："), token);
    }
    if (!request.file.empty()) {
        auto* file = new QLabel(QString::fromStdString(request.file));
        file->setWordWrap(true);
        form->addRow(QStringLiteral("文件："), file);
    }
    password_ = new QLineEdit;
    password_->setObjectName("password");
    password_->setEchoMode(QLineEdit::Password);
    form->addRow(pin ? QStringLiteral("PIN码：") : QStringLiteral("密码："), password_);
    layout->addLayout(form);
    notice_ = new QLabel;
    notice_->setObjectName("notice");
    QString notice;
    // The notice names the current attempt number, e.g. attempt 2 after one wrong entry.
    if (request.previousWasWrong) {
        notice = pin ? QStringLiteral("PIN码错误，请重新输入（第 %1 次）。").arg(request.attempt)
                     : QStringLiteral("密码错误，请重新输入（第 %1 次）。").arg(request.attempt);
    }
    // Appended, not replacing: a wrong previous PIN with triesLeft 1 shows the retry text followed
    // by the lock warning.
    if (pin && request.triesLeft == 1)
        notice += QStringLiteral("再输错一次，PIN码将被锁定！");
    notice_->setText(notice);
    // Hidden when empty, so a first prompt without a warning shows no blank line.
    notice_->setVisible(!notice.isEmpty());
    layout->addWidget(notice_);
    auto* buttons = new QDialogButtonBox;
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    password_->setFocus();
}

std::optional<std::string> CKeyPasswordDlg::Ask(QWidget* parent,
                                                const keylib::PasswordRequest& request) {
    CKeyPasswordDlg dialog(parent, request);
    // Any close other than OK gives nullopt; an accepted empty field gives "" instead.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    std::string password = dialog.password_->text().toStdString();
    // The text is copied out first, then the edit is emptied before the dialog is destroyed at the
    // end of this function.
    dialog.password_->clear();
    return password;
}

}  // namespace keyui
