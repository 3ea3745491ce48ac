#pragma once
#include <QWidget>
#include <string>

#include "crypto/kavem/kavem_api.h"
#include "platform/message.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace gui {
class RouterPort;
}

namespace app {

inline constexpr const char* kEmptyIdentityText = "默认私钥标识不能为空！";
inline constexpr const char* kCurrentIdentityPrefix = "当前默认私钥： ";

// Page "私钥设置" of the settings sheet: the current own identity, a combo box of the identities
// that have a private key on this machine, and "设置", which makes the typed or chosen identity
// the own identity once the key library has its key (creating one when there is none).
class CSetMyselfDlg : public QWidget {
  public:
    CSetMyselfDlg(QWidget* parent, KavemInterface* middleware);

    // Shows the identity and fills the list afresh.
    void Fill(const std::string& selfAddress);
    // Fills the list of identities again, keeping what is typed.
    void ReloadIdentities();
    // "设置": true when `identity` is now the own identity (saved in the configuration).
    bool SetIdentity(const std::string& identity);

    std::string currentIdentity() const { return current_; }
    std::string typedIdentity() const;
    QComboBox* combo() const { return combo_; }
    QLabel* currentLabel() const { return currentLabel_; }
    // Where the chosen identity's key lives: its key file or its token.
    QLabel* keyLocationLabel() const { return location_; }
    QPushButton* setButton() const { return set_; }
    platform::WindowId windowId() const;

  private:
    KavemInterface* middleware_;
    std::string current_;
    QLabel* currentLabel_ = nullptr;
    void ShowKeyLocation(int index);

    QComboBox* combo_ = nullptr;
    QLabel* location_ = nullptr;
    QPushButton* set_ = nullptr;
    gui::RouterPort* port_ = nullptr;
};

// The router id of the page of the running program, 0 while none exists; the middleware
// binding posts engine::kWmKeysChanged to it.
platform::WindowId OwnIdentityPageWindow();

}  // namespace app
