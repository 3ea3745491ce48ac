/*
 * Dialog for adding an FTP account or editing one, chosen by the constructor. Build makes the
 * fields and ties the anonymous box to the user and password fields; the edit constructor fills
 * them from a copy of the account. accept checks that name, address and port are filled, then puts
 * the entry into the stored configuration, replacing the one with the same ID or adding it. After
 * saving it tells the password keeper to forget a password the user cleared.
 */
#include "panes/ftp/ftp_account_dialog.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/message_box.h"
#include "store/ftp_password_keeper.h"

namespace panes {

CFtpInfoEdtDlg::CFtpInfoEdtDlg(QWidget* parent) : QDialog(parent), editMode_(false) {
    Build();
    setWindowTitle(QString::fromUtf8(kAddAccountTitle));
}

// The account is copied into account_, whose ID and old password accept uses later.
CFtpInfoEdtDlg::CFtpInfoEdtDlg(const store::FtpAccountEntry& account, QWidget* parent)
    : QDialog(parent), account_(account), editMode_(true) {
    Build();
    setWindowTitle(QString::fromUtf8(kEditAccountTitle));
    name_->setText(QString::fromStdString(account.Accountname));
    address_->setText(QString::fromStdString(account.AccountAddress));
    port_->setText(QString::fromStdString(account.AccountPort));
    user_->setText(QString::fromStdString(account.UserName));
    password_->setText(QString::fromStdString(account.PassWord));
    anonymous_->setChecked(account.anonymity);
    // Setting the user and password text already ran the rule, but the stored anonymity flag is
    // set after them; running it again unchecks that flag when a user name or password is present.
    ApplyAnonymousRule();
}

void CFtpInfoEdtDlg::Build() {
    name_ = new QLineEdit(this);
    address_ = new QLineEdit(this);
    port_ = new QLineEdit(this);
    user_ = new QLineEdit(this);
    password_ = new QLineEdit(this);
    password_->setEchoMode(QLineEdit::Password);
    anonymous_ = new QCheckBox(QStringLiteral("是否匿名登录"), this);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("服务器名称:"), name_);
    form->addRow(QStringLiteral("服务器地址:"), address_);
    form->addRow(QStringLiteral("端口:"), port_);
    form->addRow(QStringLiteral("用户名:"), user_);
    form->addRow(QStringLiteral("密码:"), password_);
    form->addRow(QString(), anonymous_);

    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    connect(user_, &QLineEdit::textChanged, this, &CFtpInfoEdtDlg::ApplyAnonymousRule);
    connect(password_, &QLineEdit::textChanged, this, &CFtpInfoEdtDlg::ApplyAnonymousRule);
    ApplyAnonymousRule();
}

// Any user name or password unchecks and disables the anonymous box; with both empty it is enabled
// again and keeps its state.
void CFtpInfoEdtDlg::ApplyAnonymousRule() {
    const bool credentials = !user_->text().isEmpty() || !password_->text().isEmpty();
    if (credentials)
        anonymous_->setChecked(false);
    anonymous_->setEnabled(!credentials);
}

void CFtpInfoEdtDlg::accept() {
    store::ConfigStore config;
    config.LoadConfig();
    const std::pair<QLineEdit*, const char*> required[] = {
        {name_, kNameEmptyText}, {address_, kAddressEmptyText}, {port_, kPortEmptyText}};
    // Fields are checked in order name, address, port; the first empty one is reported and focused
    // and the dialog stays open. Whitespace counts as filled.
    for (const auto& [field, message] : required) {
        if (field->text().isEmpty()) {
            platform::ShowMessageBox(message, platform::MB_TOPMOST);
            field->setFocus();
            return;
        }
    }
    store::FtpAccountEntry entry;
    // A new account carries the ID of the default-constructed account_.
    entry.ID = account_.ID;
    entry.Accountname = name_->text().toStdString();
    entry.AccountAddress = address_->text().toStdString();
    entry.AccountPort = port_->text().toStdString();
    entry.UserName = user_->text().toStdString();
    entry.PassWord = password_->text().toStdString();
    entry.anonymity = anonymous_->isChecked();

    auto same = std::find_if(config.FtpAccount.begin(), config.FtpAccount.end(),
                             [&](const store::FtpAccountEntry& a) { return a.ID == entry.ID; });
    // Only in edit mode is an entry with the same ID replaced.
    if (editMode_ && same != config.FtpAccount.end()) {
        *same = entry;
    } else {
        // Also an edited account that was deleted meanwhile: it comes back as a new one rather
        // than losing what the user typed.
        config.AddFtpAccount(entry);
    }
    // A nonzero result counts as failure and keeps the dialog open, before any password is
    // forgotten.
    if (config.SaveConfig() != 0) {
        platform::ShowMessageBox(kAccountSaveFailedText, platform::MB_TOPMOST);
        return;
    }
    // A password the user cleared goes from where it is kept too; otherwise the next load of the
    // configuration would bring it back.
    if (editMode_ && !account_.PassWord.empty() && entry.PassWord.empty()) {
        // account_ still holds the old entry with its earlier password; without a current keeper
        // the step is skipped.
        if (auto keeper = store::CurrentFtpPasswordKeeper())
            keeper->Forget(account_);
    }
    QDialog::accept();
}

}  // namespace panes
