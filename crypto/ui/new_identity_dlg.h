#pragma once
#include <QDialog>
#include <optional>

#include "crypto/keylib/key_library_hooks.h"

class QLineEdit;
class QRadioButton;

namespace keyui {

inline constexpr int kMinPasswordLength = 6;
inline constexpr const char* kPasswordsDifferText = "两次输入的密码不一致！";
inline constexpr const char* kPasswordTooShortText = "密码不能少于6个字符！";

// Offers to create a new own identity: the e-mail address it is for, a name, the password
// twice and the key kind (RSA-3072 or EC P-256). OK is refused while the passwords differ or
// are too short.
class CNewIdentityDlg : public QDialog {
  public:
    CNewIdentityDlg(QWidget* parent, const keylib::NewIdentityRequest& request);

    QLineEdit* emailEdit() const { return email_; }
    QLineEdit* nameEdit() const { return name_; }
    QLineEdit* passwordEdit() const { return password_; }
    QLineEdit* repeatEdit() const { return repeat_; }
    QRadioButton* rsaButton() const { return rsa_; }
    QRadioButton* ecButton() const { return ec_; }

    // The answer after OK; nullopt when the user declines.
    static std::optional<keylib::NewIdentityAnswer> Ask(QWidget* parent,
                                                        const keylib::NewIdentityRequest& request);

    void accept() override;

  private:
    keylib::NewIdentityAnswer Answer() const;

    QLineEdit* email_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLineEdit* repeat_ = nullptr;
    QRadioButton* rsa_ = nullptr;
    QRadioButton* ec_ = nullptr;
};

}  // namespace keyui
