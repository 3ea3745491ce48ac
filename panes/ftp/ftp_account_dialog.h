#pragma once
#include <QDialog>

#include "store/config_store.h"

class QCheckBox;
class QLineEdit;

namespace panes {

inline constexpr const char* kAddAccountTitle = "新增帐号";
inline constexpr const char* kEditAccountTitle = "编辑帐号";
inline constexpr const char* kNameEmptyText = "名称不能为空";
inline constexpr const char* kAddressEmptyText = "地址不能为空";
inline constexpr const char* kPortEmptyText = "端口不能为空";
inline constexpr const char* kAccountSaveFailedText = "无法保存FTP帐号，请检查数据目录是否可写";

// The FTP account editor: server name, address, port, user name, password (masked) and
// "是否匿名登录". An account with a user name or a password cannot be anonymous: the check box is
// cleared and disabled while either field holds text. OK checks the name, the address and the
// port in this order, then adds the account (the store gives it its id) or replaces the edited
// one, and saves the configuration.
class CFtpInfoEdtDlg : public QDialog {
  public:
    // Add mode.
    explicit CFtpInfoEdtDlg(QWidget* parent = nullptr);
    // Edit mode: the fields start from the record, which keeps its id.
    CFtpInfoEdtDlg(const store::FtpAccountEntry& account, QWidget* parent = nullptr);

    bool IsEditMode() const { return editMode_; }
    QLineEdit* nameField() const { return name_; }
    QLineEdit* addressField() const { return address_; }
    QLineEdit* portField() const { return port_; }
    QLineEdit* userField() const { return user_; }
    QLineEdit* passwordField() const { return password_; }
    QCheckBox* anonymousBox() const { return anonymous_; }

    void accept() override;

  private:
    void Build();
    void ApplyAnonymousRule();

    store::FtpAccountEntry account_;
    bool editMode_;
    QLineEdit* name_ = nullptr;
    QLineEdit* address_ = nullptr;
    QLineEdit* port_ = nullptr;
    QLineEdit* user_ = nullptr;
    QLineEdit* password_ = nullptr;
    QCheckBox* anonymous_ = nullptr;
};

}  // namespace panes
