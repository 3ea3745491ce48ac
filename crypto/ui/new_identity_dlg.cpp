/*
 * Asks for the data of a new own identity and returns it as a NewIdentityAnswer. The constructor
 * shows the requested address read-only, an optional name, the password twice and a choice between
 * RSA-3072 and EC P-256, with RSA preselected. The overridden accept keeps the dialog open until
 * the two passwords match and are long enough. Ask runs it modally, builds the answer from the
 * widgets and then clears both password edits.
 */
#include "crypto/ui/new_identity_dlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/message_box.h"

namespace keyui {

CNewIdentityDlg::CNewIdentityDlg(QWidget* parent, const keylib::NewIdentityRequest& request)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("创建新的私钥"));
    auto* layout = new QVBoxLayout(this);
    auto* intro =
        new QLabel(QStringLiteral("这个邮箱地址在本机还没有私钥。现在创建一把新的私钥和它的证书，"
                                  "私钥文件由您设置的密码保护。"));
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* form = new QFormLayout;
    email_ = new QLineEdit(QString::fromStdString(request.identity));
    email_->setObjectName("email");
    // The address comes from the request and cannot be changed here.
    email_->setReadOnly(true);
    form->addRow(QStringLiteral("邮箱地址："), email_);
    name_ = new QLineEdit;
    name_->setObjectName("name");
    name_->setPlaceholderText(QStringLiteral("可不填，默认为邮箱地址"));
    form->addRow(QStringLiteral("姓名："), name_);
    password_ = new QLineEdit;
    password_->setObjectName("password");
    password_->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("密码："), password_);
    repeat_ = new QLineEdit;
    repeat_->setObjectName("repeat");
    repeat_->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("确认密码："), repeat_);
    layout->addLayout(form);

    auto* kind = new QGroupBox(QStringLiteral("密钥类型"));
    auto* kindLayout = new QHBoxLayout(kind);
    rsa_ = new QRadioButton(QStringLiteral("RSA-3072"));
    rsa_->setObjectName("rsa");
    ec_ = new QRadioButton(QStringLiteral("椭圆曲线 P-256"));
    ec_->setObjectName("ec");
    // With RSA preselected, Answer yields Rsa unless the user picks the curve.
    rsa_->setChecked(true);
    kindLayout->addWidget(rsa_);
    kindLayout->addWidget(ec_);
    layout->addWidget(kind);

    auto* buttons = new QDialogButtonBox;
    buttons->addButton(QStringLiteral("创建"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    // Connected to the override rather than QDialog::accept, so OK always passes the password
    // checks first.
    connect(buttons, &QDialogButtonBox::accepted, this, &CNewIdentityDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    name_->setFocus();
}

void CNewIdentityDlg::accept() {
    // Mismatch is checked before length, so "abc" against "abcd" reports the mismatch rather than
    // the short password.
    if (password_->text() != repeat_->text()) {
        platform::ShowMessageBox(kPasswordsDifferText);
        return;
    }
    // Length counts QString UTF-16 units: "12345" is refused, "123456" passes, and a character
    // outside the basic plane counts as two.
    if (password_->text().size() < kMinPasswordLength) {
        platform::ShowMessageBox(kPasswordTooShortText);
        return;
    }
    QDialog::accept();
}

keylib::NewIdentityAnswer CNewIdentityDlg::Answer() const {
    keylib::NewIdentityAnswer answer;
    answer.password = password_->text().toStdString();
    answer.options.kind = ec_->isChecked() ? keystore::KeyKind::EcP256 : keystore::KeyKind::Rsa;
    // Set to 3072 whatever kind was chosen.
    answer.options.rsaBits = 3072;
    // Surrounding blanks are removed, so a name of only spaces becomes "".
    answer.options.commonName = name_->text().trimmed().toStdString();
    return answer;
}

std::optional<keylib::NewIdentityAnswer> CNewIdentityDlg::Ask(
    QWidget* parent, const keylib::NewIdentityRequest& request) {
    CNewIdentityDlg dialog(parent, request);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // Answer copies the password out of the edits, so it must run before they are cleared.
    keylib::NewIdentityAnswer answer = dialog.Answer();
    dialog.password_->clear();
    dialog.repeat_->clear();
    return answer;
}

}  // namespace keyui
