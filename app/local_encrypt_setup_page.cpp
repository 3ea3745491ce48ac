/*
 * Builds the encryption settings page as a column of titled boxes, copies its values to and from a
 * ConfigStore, and lets the user pick the two box folders. Fill and Collect map the same six
 * fields in opposite directions. The folder edits are read-only, so on this page a folder changes
 * only through ChooseInto. ChooseInto applies the length limit and the box-folder rules before it
 * keeps a choice. The folder dialog comes in as a FolderChooser, so it can be replaced.
 */
#include "app/local_encrypt_setup_page.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/box_folder_rules.h"
#include "platform/message_box.h"
#include "store/config_store.h"

namespace app {
namespace {

// The configuration keeps at most 259 bytes of a folder.
constexpr const char* kFolderTooLongText = "目录路径过长，请选择另外一个！";

// Makes a titled box with a stretching read-only edit and a "选择" button. Both are handed back
// through the reference parameters, so the constructor can keep the edit and wire the button.
QGroupBox* FolderGroup(const QString& title, const char* groupName, const char* editName,
                       const char* buttonName, QLineEdit*& edit, QPushButton*& button) {
    auto* group = new QGroupBox(title);
    group->setObjectName(groupName);
    auto* layout = new QHBoxLayout(group);
    edit = new QLineEdit;
    edit->setObjectName(editName);
    edit->setReadOnly(true);
    layout->addWidget(edit, 1);
    button = new QPushButton(QStringLiteral("选择"));
    button->setObjectName(buttonName);
    // Not auto-default, so pressing Enter on a dialog holding the page does not open a folder
    // chooser.
    button->setAutoDefault(false);
    layout->addWidget(button);
    return group;
}

// Lays out two radios side by side with a stretch after them and hands both back through `a` and
// `b`.
QGroupBox* RadioGroup(QWidget* owner, const QString& title, const char* groupName,
                      const QString& first, const char* firstName, const QString& second,
                      const char* secondName, QRadioButton*& a, QRadioButton*& b) {
    auto* group = new QGroupBox(title);
    group->setObjectName(groupName);
    auto* layout = new QHBoxLayout(group);
    a = new QRadioButton(first);
    a->setObjectName(firstName);
    b = new QRadioButton(second);
    b->setObjectName(secondName);
    // The button group belongs to `owner`, not to the layout, and keeps the two radios mutually
    // exclusive.
    auto* buttons = new QButtonGroup(owner);
    buttons->addButton(a);
    buttons->addButton(b);
    layout->addWidget(a);
    layout->addWidget(b);
    layout->addStretch();
    return group;
}

}  // namespace

// The real chooser is Qt's directory dialog, opened at the current folder. A cancelled dialog
// returns an empty QString, which becomes "".
FolderChooser DefaultFolderChooser() {
    return [](QWidget* parent, const QString& title, const std::string& current) {
        return QFileDialog::getExistingDirectory(parent, title, QString::fromStdString(current))
            .toStdString();
    };
}

CLocalEncryptSetupDlg::CLocalEncryptSetupDlg(QWidget* parent, FolderChooser chooser)
    : QWidget(parent), chooser_(std::move(chooser)) {
    auto* layout = new QVBoxLayout(this);
    // Needed only until the connects at the end; the page keeps no pointer to either button.
    QPushButton* chooseEncrypt = nullptr;
    QPushButton* chooseDecrypt = nullptr;
    layout->addWidget(FolderGroup(QStringLiteral("加密箱位置--用于存放加密文件"), "group1249",
                                  "edit1162", "button1160", encryptDir_, chooseEncrypt));
    layout->addWidget(RadioGroup(
        this, QStringLiteral("加密文件规则："), "group1250", QStringLiteral("对文件逐一加密"),
        "radio1216", QStringLiteral("对文件打包加密"), "radio1217", oneByOne_, packed_));
    layout->addWidget(RadioGroup(this,
                                 QStringLiteral("加密后是否要删除原文件：(原文件将会被彻底删除)"),
                                 "group1236", QStringLiteral("是"), "radio1218",
                                 QStringLiteral("否"), "radio1221", deleteYes_, deleteNo_));
    layout->addWidget(RadioGroup(
        this, QStringLiteral("鼠标拖动设置"), "group1237", QStringLiteral("只允许自己解密"),
        "radio1223", QStringLiteral("可允许多人解密"), "radio1222", dropForSelf_, dropForOthers_));
    layout->addWidget(FolderGroup(QStringLiteral("解密箱位置--用于存放解密文件"), "group1251",
                                  "edit1163", "button1161", decryptDir_, chooseDecrypt));
    askPassword_ = new QCheckBox(QStringLiteral("每次解密都需要输入密码"));
    askPassword_->setObjectName("check1040");
    layout->addWidget(askPassword_);
    layout->addStretch();

    connect(chooseEncrypt, &QPushButton::clicked, this, [this] { ChooseEncryptDir(); });
    connect(chooseDecrypt, &QPushButton::clicked, this, [this] { ChooseDecryptDir(); });
}

// Each radio pair is set from one field. EncryptRule 1 checks packed; any other value checks
// one-by-one. DeleteFileAfterEncrypt 0 checks 是, so the stored flag runs opposite to the label.
// MouseDropSetup true checks self-only.
void CLocalEncryptSetupDlg::Fill(const store::ConfigStore& config) {
    encryptDir_->setText(QString::fromStdString(config.EncryptDir));
    decryptDir_->setText(QString::fromStdString(config.DecryptDir));
    (config.EncryptRule == 1 ? packed_ : oneByOne_)->setChecked(true);
    (config.DeleteFileAfterEncrypt == 0 ? deleteYes_ : deleteNo_)->setChecked(true);
    (config.MouseDropSetup ? dropForSelf_ : dropForOthers_)->setChecked(true);
    askPassword_->setChecked(config.InputPwdDecrypt);
}

// The inverse of Fill. It writes 1 or 0 for the rule, and 0 for DeleteFileAfterEncrypt when 是 is
// checked, 1 otherwise. A Fill/Collect round trip therefore turns any other stored value into 0 or
// 1: a stored EncryptRule of 5 shows one-by-one and is saved as 0.
void CLocalEncryptSetupDlg::Collect(store::ConfigStore& config) const {
    config.EncryptDir = encryptDir_->text().toStdString();
    config.DecryptDir = decryptDir_->text().toStdString();
    config.EncryptRule = packed_->isChecked() ? 1 : 0;
    config.DeleteFileAfterEncrypt = deleteYes_->isChecked() ? 0 : 1;
    config.MouseDropSetup = dropForSelf_->isChecked();
    config.InputPwdDecrypt = askPassword_->isChecked();
}

void CLocalEncryptSetupDlg::ChooseEncryptDir() {
    ChooseInto(encryptDir_);
}

void CLocalEncryptSetupDlg::ChooseDecryptDir() {
    ChooseInto(decryptDir_);
}

// Shared by both folder buttons. On cancel, a too-long path or a refusal, the edit keeps its old
// text.
void CLocalEncryptSetupDlg::ChooseInto(QLineEdit* edit) {
    const std::string folder =
        chooser_(this, QString::fromUtf8(kChooseFolderTitle), edit->text().toStdString());
    if (folder.empty())
        return;
    // Checked before the box-folder rules, and measured in UTF-8 bytes, not characters. A 300-byte
    // path is refused here with kFolderTooLongText.
    if (folder.size() > store::kMaxFieldText) {
        platform::ShowMessageBox(kFolderTooLongText);
        return;
    }
    // The same rule check the main window applies when it offers a replacement for a missing
    // encryption box.
    const BoxFolderCheck check = CheckBoxFolder(folder);
    if (check != BoxFolderCheck::Accepted) {
        platform::ShowMessageBox(BoxFolderRefusal(check));
        return;
    }
    edit->setText(QString::fromStdString(folder));
}

}  // namespace app
