#pragma once
#include <QDialog>
#include <optional>
#include <string>

#include "crypto/keylib/key_library_hooks.h"

class QLabel;
class QLineEdit;

namespace keyui {

// Asks the password of an own identity's key (or the PIN of the token holding it), saying whose
// key and for which file, that the previous attempt was wrong and when a token has one try left.
class CKeyPasswordDlg : public QDialog {
  public:
    CKeyPasswordDlg(QWidget* parent, const keylib::PasswordRequest& request);

    QLineEdit* passwordEdit() const { return password_; }
    QLabel* noticeLabel() const { return notice_; }

    // The password, or nullopt when the user cancels.
    static std::optional<std::string> Ask(QWidget* parent, const keylib::PasswordRequest& request);

  private:
    QLineEdit* password_ = nullptr;
    QLabel* notice_ = nullptr;
};

}  // namespace keyui
