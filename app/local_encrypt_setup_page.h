#pragma once
#include <QWidget>
#include <functional>
#include <string>

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace store {
class ConfigStore;
}

namespace app {

// Asks the user for a folder: (parent, title, current folder) → the chosen folder, "" when
// cancelled. The program uses the desktop's folder chooser; tests script it.
using FolderChooser =
    std::function<std::string(QWidget* parent, const QString& title, const std::string& current)>;
FolderChooser DefaultFolderChooser();

// Page "加解密设置": the two box folders, the packing rule, deletion of the sources, what a drop
// does, and whether every decryption asks for the password.
class CLocalEncryptSetupDlg : public QWidget {
  public:
    CLocalEncryptSetupDlg(QWidget* parent, FolderChooser chooser);

    void Fill(const store::ConfigStore& config);
    // Copies the page's values into `config`.
    void Collect(store::ConfigStore& config) const;

    // "选择" beside one of the folders: the chosen folder is kept when the rules allow it.
    void ChooseEncryptDir();
    void ChooseDecryptDir();

    QLineEdit* encryptDirEdit() const { return encryptDir_; }
    QLineEdit* decryptDirEdit() const { return decryptDir_; }
    QRadioButton* oneByOne() const { return oneByOne_; }
    QRadioButton* packed() const { return packed_; }
    QRadioButton* deleteYes() const { return deleteYes_; }
    QRadioButton* deleteNo() const { return deleteNo_; }
    QRadioButton* dropForSelf() const { return dropForSelf_; }
    QRadioButton* dropForOthers() const { return dropForOthers_; }
    QCheckBox* askPassword() const { return askPassword_; }

  private:
    void ChooseInto(QLineEdit* edit);

    FolderChooser chooser_;
    QLineEdit* encryptDir_ = nullptr;
    QLineEdit* decryptDir_ = nullptr;
    QRadioButton* oneByOne_ = nullptr;
    QRadioButton* packed_ = nullptr;
    QRadioButton* deleteYes_ = nullptr;
    QRadioButton* deleteNo_ = nullptr;
    QRadioButton* dropForSelf_ = nullptr;
    QRadioButton* dropForOthers_ = nullptr;
    QCheckBox* askPassword_ = nullptr;
};

}  // namespace app
