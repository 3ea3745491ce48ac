#pragma once
#include <QDialog>
#include <functional>
#include <optional>
#include <string>

#include "crypto/keylib/key_store.h"

class QPushButton;
class QTabWidget;
class QTreeWidget;

namespace keyui {

// Where the window gets file names and the password of a file to import; tests replace them.
struct KeyManagementPrompts {
    // A file to open ("" = cancelled).
    std::function<std::string(QWidget* parent, const QString& title, const QString& filter)>
        openFile;
    // A file to write ("" = cancelled).
    std::function<std::string(QWidget* parent, const QString& title, const QString& suggested)>
        saveFile;
    // The password of a PKCS#12 file to import (nullopt = cancelled).
    std::function<std::optional<std::string>(QWidget* parent, const std::string& file,
                                             bool previousWasWrong)>
        importPassword;
};

KeyManagementPrompts DefaultKeyManagementPrompts();

// Key management of the key library: the own identities and other people's certificates of
// this machine, import of PKCS#12 and certificate files, export of one's own certificate to give
// to others, and deletion after a confirmation.
class CKeyManagementDlg : public QDialog {
  public:
    CKeyManagementDlg(QWidget* parent, keystore::KeyStore store,
                      KeyManagementPrompts prompts = DefaultKeyManagementPrompts(),
                      std::function<void()> keysChanged = {});

    void Reload();
    void ImportKeyFile();
    void ImportCertificateFile();
    void ExportCertificate();
    void DeleteSelected();

    QTabWidget* tabs() const { return tabs_; }
    QTreeWidget* ownList() const { return own_; }
    QTreeWidget* certificateList() const { return certificates_; }

  private:
    void Changed();

    keystore::KeyStore store_;
    KeyManagementPrompts prompts_;
    std::function<void()> keysChanged_;
    QTabWidget* tabs_ = nullptr;
    QTreeWidget* own_ = nullptr;
    QTreeWidget* certificates_ = nullptr;
    QPushButton* export_ = nullptr;
};

}  // namespace keyui
