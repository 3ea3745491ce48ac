/*
 * Builds the login form for a share server: user and domain fields prefilled by the caller, a
 * hidden password field and a remember box. OK and Cancel end the dialog through accept and
 * reject; the caller then reads Login() and Remember(). On showing, focus goes to the first field
 * still needing input, and the destructor overwrites the password text before the widgets are
 * freed.
 */
#include "shares/ui/share_login_dlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace shares {

CShareLoginDlg::CShareLoginDlg(const QString& server, const QString& user, const QString& domain,
                               QWidget* parent)
    : QDialog(parent) {
    setObjectName("shareLogin");
    setWindowTitle(QStringLiteral("连接到 %1").arg(server));
    auto* layout = new QVBoxLayout(this);
    auto* note = new QLabel(QStringLiteral("请输入连接 %1 的用户名和密码").arg(server));
    note->setObjectName("shareLoginNote");
    layout->addWidget(note);
    auto* form = new QFormLayout;
    // The fields are created without a parent and are reparented to the dialog once the form is
    // placed in its layout, so the dialog deletes them.
    user_ = new QLineEdit(user);
    user_->setObjectName("shareUser");
    domain_ = new QLineEdit(domain);
    domain_->setObjectName("shareDomain");
    password_ = new QLineEdit;
    password_->setObjectName("sharePassword");
    password_->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("用户名:"), user_);
    form->addRow(QStringLiteral("域/工作组:"), domain_);
    form->addRow(QStringLiteral("密码:"), password_);
    layout->addLayout(form);
    remember_ = new QCheckBox(QString::fromUtf8(kRememberPasswordText));
    remember_->setObjectName("rememberPassword");
    layout->addWidget(remember_);
    auto* buttons = new QDialogButtonBox;
    // As the default button, OK is pressed by Enter in any field.
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

CShareLoginDlg::~CShareLoginDlg() {
    // QLineEdit keeps its text in a QString of its own; overwrite it before it is released.
    password_->setText(QString(password_->text().size(), QLatin1Char(' ')));
    password_->clear();
}

void CShareLoginDlg::showEvent(QShowEvent* event) {
    // When a user name was prefilled, focus goes straight to the password.
    QDialog::showEvent(event);
    (user_->text().isEmpty() ? user_ : password_)->setFocus();
}

Credentials CShareLoginDlg::Login() const {
    // User and domain are trimmed, but the password is kept exactly as typed, so spaces at its
    // ends stay part of it.
    return Credentials(user_->text().trimmed().toStdString(),
                       domain_->text().trimmed().toStdString(), password_->text().toStdString());
}

bool CShareLoginDlg::Remember() const {
    return remember_->isChecked();
}

}  // namespace shares
