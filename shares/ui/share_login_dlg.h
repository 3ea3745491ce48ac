#pragma once
#include <QDialog>

#include "shares/credentials.h"

class QCheckBox;
class QLineEdit;

namespace shares {

inline constexpr const char* kRememberPasswordText = "记住密码";

// Asks who logs on to a share server: user, domain or workgroup, password and "记住密码". The
// password field never echoes and its text is wiped when the dialog goes.
class CShareLoginDlg : public QDialog {
  public:
    // `server` is shown as the place asked for; `user` and `domain` prefill their fields.
    CShareLoginDlg(const QString& server, const QString& user, const QString& domain,
                   QWidget* parent = nullptr);
    ~CShareLoginDlg() override;

    // The login entered (valid after OK).
    Credentials Login() const;
    bool Remember() const;

    QLineEdit* userField() const { return user_; }
    QLineEdit* domainField() const { return domain_; }
    QLineEdit* passwordField() const { return password_; }
    QCheckBox* rememberBox() const { return remember_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QLineEdit* user_;
    QLineEdit* domain_;
    QLineEdit* password_;
    QCheckBox* remember_;
};

}  // namespace shares
