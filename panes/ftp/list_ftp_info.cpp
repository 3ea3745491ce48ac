/*
 * Lists the saved FTP accounts and edits them through the configuration store. Fill reloads the
 * configuration, keeps a copy of its accounts in accounts_ and adds one row per account in the
 * same order. Add and Edit open the account editor and refill only when it is accepted; Delete
 * removes the selected accounts by ID and saves once. Edit relies on row order matching accounts_,
 * which holds because every change ends in Fill.
 */
#include "panes/ftp/list_ftp_info.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "panes/ftp/ftp_account_dialog.h"
#include "platform/message_box.h"

namespace panes {
namespace {

// Fill puts the account's texts in columns 0 to 4, the password mark in 5 and the anonymous flag
// in 6.
constexpr int kPasswordColumn = 5;
// Eight filled circles, the same length whatever the password's length.
const QString kPasswordDots(8, QChar(0x25CF));

}  // namespace

CListFtpInfo::CListFtpInfo(QWidget* parent)
    : QDialog(parent),
      list_(new QTreeWidget(this)),
      add_(new QPushButton(QStringLiteral("新增"), this)),
      edit_(new QPushButton(QStringLiteral("编辑"), this)),
      delete_(new QPushButton(QStringLiteral("删除"), this)),
      ok_(new QPushButton(QStringLiteral("确定"), this)) {
    setWindowTitle(QStringLiteral("站点管理"));
    list_->setRootIsDecorated(false);
    list_->setAllColumnsShowFocus(true);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setHeaderLabels({QStringLiteral("编号"), QStringLiteral("服务器名称"),
                            QStringLiteral("服务器地址"), QStringLiteral("端口"),
                            QStringLiteral("用户名"), QStringLiteral("密码"),
                            QStringLiteral("是否匿名登录")});
    for (int column = 0; column < 7; ++column)
        list_->header()->resizeSection(column, 80);
    // Grid lines between the cells, as the report list draws them.
    list_->setStyleSheet(QStringLiteral("QTreeView::item { border: 1px solid #d0d0d0; }"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(add_);
    buttons->addWidget(edit_);
    buttons->addWidget(delete_);
    buttons->addStretch();
    buttons->addWidget(ok_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addLayout(buttons);
    resize(600, 300);

    add_->setDefault(true);
    connect(add_, &QPushButton::clicked, this, &CListFtpInfo::Add);
    connect(edit_, &QPushButton::clicked, this, &CListFtpInfo::Edit);
    connect(delete_, &QPushButton::clicked, this, &CListFtpInfo::Delete);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    Fill();
}

void CListFtpInfo::Fill() {
    list_->clear();
    store::ConfigStore config;
    config.LoadConfig();
    // Row i of the list shows accounts_[i]; Edit turns the selected row's index back into its
    // record.
    accounts_ = config.FtpAccount;
    for (const auto& account : accounts_) {
        auto* row = new QTreeWidgetItem(list_);
        const std::string texts[] = {account.ID, account.Accountname, account.AccountAddress,
                                     account.AccountPort, account.UserName};
        for (int column = 0; column < 5; ++column)
            row->setText(column, QString::fromStdString(texts[column]));
        // A password is never shown: a fixed row of dots says only that one is saved.
        row->setText(kPasswordColumn, account.PassWord.empty() ? QString() : kPasswordDots);
        row->setText(6, account.anonymity ? QStringLiteral("是") : QStringLiteral("否"));
    }
}

void CListFtpInfo::Add() {
    CFtpInfoEdtDlg editor(this);
    if (editor.exec() == QDialog::Accepted)
        Fill();
}

void CListFtpInfo::Edit() {
    // With several rows selected, Edit takes the first item of the selection list.
    QTreeWidgetItem* current =
        list_->selectedItems().isEmpty() ? nullptr : list_->selectedItems().first();
    if (current == nullptr) {
        platform::ShowMessageBox(kChooseAccountText, platform::MB_TOPMOST);
        return;
    }
    const int row = list_->indexOfTopLevelItem(current);
    CFtpInfoEdtDlg editor(accounts_.at(static_cast<std::size_t>(row)), this);
    if (editor.exec() == QDialog::Accepted)
        Fill();
}

void CListFtpInfo::Delete() {
    const auto selected = list_->selectedItems();
    if (selected.isEmpty()) {
        platform::ShowMessageBox(kChooseAccountToDeleteText, platform::MB_TOPMOST);
        return;
    }
    // Nothing is deleted unless the user confirms with OK.
    if (platform::ShowMessageBox(kDeleteAccountsQuestion,
                                 platform::MB_OKCANCEL | platform::MB_TOPMOST) != platform::IDOK)
        return;
    store::ConfigStore config;
    config.LoadConfig();
    // Each row is deleted by the ID in its first column, so the rows' own texts, not accounts_,
    // pick the records.
    for (const QTreeWidgetItem* row : selected)
        config.DeleteFtpAccount(row->text(0).toStdString());
    // A nonzero result from SaveConfig counts as failure. The list is refilled from the file
    // either way, so it shows what the file holds.
    if (config.SaveConfig() != 0)
        platform::ShowMessageBox(kAccountSaveFailedText, platform::MB_TOPMOST);
    Fill();
}

}  // namespace panes
