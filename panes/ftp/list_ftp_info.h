#pragma once
#include <QDialog>
#include <vector>

#include "store/config_store.h"

class QPushButton;
class QTreeWidget;

namespace panes {

inline constexpr const char* kChooseAccountText = "请选择一个帐号！";
inline constexpr const char* kChooseAccountToDeleteText = "请选择要删除FTP帐号";
inline constexpr const char* kDeleteAccountsQuestion = "确定要删除选中的FTP帐号？";

// The FTP account manager: one row per saved account ("编号", "服务器名称", "服务器地址", "端口",
// "用户名", "密码", "是否匿名登录"), with "新增", "编辑", "删除" and "确定". Every change goes
// straight to the configuration file; "确定" closes with OK so the FTP bar reloads its sites.
class CListFtpInfo : public QDialog {
  public:
    explicit CListFtpInfo(QWidget* parent = nullptr);

    // Reloads the configuration and refills the rows.
    void Fill();
    void Add();
    void Edit();
    void Delete();

    QTreeWidget* list() const { return list_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* editButton() const { return edit_; }
    QPushButton* deleteButton() const { return delete_; }
    QPushButton* okButton() const { return ok_; }
    // The account record each row carries, in row order.
    const std::vector<store::FtpAccountEntry>& Accounts() const { return accounts_; }

  private:
    QTreeWidget* list_;
    QPushButton* add_;
    QPushButton* edit_;
    QPushButton* delete_;
    QPushButton* ok_;
    std::vector<store::FtpAccountEntry> accounts_;
};

}  // namespace panes
