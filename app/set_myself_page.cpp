/*
 * Builds the own-identity page of the settings sheet and applies a chosen identity. The combo box
 * lists each identity that has a private key, and keeps that key's location as the item's tooltip
 * data. The set button has the key library produce the identity's key before saving it as the own
 * identity in the configuration. A router port relists the page when keys change, and its id is
 * published in a process-wide slot so the page can be found while it exists.
 */
#include "app/set_myself_page.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <atomic>
#include <set>

#include "crypto/keylib/cert_identity.h"
#include "crypto/keylib/key_library.h"
#include "crypto/keylib/private_key_list.h"
#include "engine/messages.h"
#include "gui/router_port.h"
#include "platform/message_box.h"
#include "store/config_store.h"

namespace app {
namespace {

// Router id of the last page built, set to 0 again when that page is destroyed.
std::atomic<platform::WindowId> g_pageWindow{0};

constexpr const char* kSaveFailedText = "无法保存设置文件，请检查数据目录的权限！";
constexpr const char* kNotAnAddressText = "请输入正确的邮箱地址作为您的默认私钥标识！";

std::string Trimmed(const QString& text) {
    return text.trimmed().toStdString();
}

// The key handed over by the key library belongs to the caller.
struct HandedKey {
    // Zero-initialised, so the destructor has nothing to free when the key library hands back no
    // key.
    KavemPrivateKey key{};
    // Frees the key and its certificate on every return path of SetIdentity, the failing ones
    // included.
    ~HandedKey() {
        EVP_PKEY_free(key.key);
        X509_free(key.certificate);
    }
};

}  // namespace

platform::WindowId OwnIdentityPageWindow() {
    return g_pageWindow.load();
}

CSetMyselfDlg::CSetMyselfDlg(QWidget* parent, KavemInterface* middleware)
    : QWidget(parent), middleware_(middleware) {
    auto* layout = new QVBoxLayout(this);
    currentLabel_ = new QLabel;
    currentLabel_->setObjectName("static1159");
    currentLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(currentLabel_);

    auto* prompt = new QLabel(QStringLiteral("设置默认私钥：（请输入或选择自己的邮箱帐号）"));
    prompt->setObjectName("static1157");
    layout->addWidget(prompt);
    auto* row = new QHBoxLayout;
    combo_ = new QComboBox;
    combo_->setObjectName("combo1158");
    combo_->setEditable(true);
    combo_->setInsertPolicy(QComboBox::NoInsert);
    combo_->lineEdit()->setMaxLength(64);
    combo_->setMinimumWidth(260);
    row->addWidget(combo_, 1);
    set_ = new QPushButton(QStringLiteral("设置"));
    set_->setObjectName("button1160");
    set_->setAutoDefault(false);
    row->addWidget(set_);
    layout->addLayout(row);
    location_ = new QLabel;
    location_->setObjectName("keyLocation");
    location_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(location_);
    connect(combo_, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int index) { ShowKeyLocation(index); });

    auto* group = new QGroupBox(QStringLiteral("说明"));
    group->setObjectName("group1265");
    auto* groupLayout = new QVBoxLayout(group);
    auto* note = new QLabel(QStringLiteral(
        "您在加密文件时，需要有一把加密使用的私钥。\n您查看自己的加密文件，就用这把私钥来解密。"));
    note->setObjectName("static1212");
    note->setWordWrap(true);
    groupLayout->addWidget(note);
    layout->addWidget(group);
    layout->addStretch();

    // The button applies the trimmed text of the box, so an identity typed but not in the list is
    // taken as well.
    connect(set_, &QPushButton::clicked, this, [this] { SetIdentity(typedIdentity()); });
    port_ = new gui::RouterPort(this, [this](const platform::Message& message) {
        if (message.msg == engine::kWmKeysChanged)
            ReloadIdentities();
    });
    // The newest page takes the slot.
    g_pageWindow.store(port_->id());
    // The slot is cleared only if it still holds this page's id, so a newer page's id is kept; the
    // id is captured by value rather than through this.
    connect(this, &QObject::destroyed, [id = port_->id()] {
        platform::WindowId expected = id;
        g_pageWindow.compare_exchange_strong(expected, 0);
    });
}

platform::WindowId CSetMyselfDlg::windowId() const {
    return port_->id();
}

std::string CSetMyselfDlg::typedIdentity() const {
    return Trimmed(combo_->currentText());
}

void CSetMyselfDlg::Fill(const std::string& selfAddress) {
    current_ = selfAddress;
    currentLabel_->setText(QString::fromUtf8(kCurrentIdentityPrefix) +
                           QString::fromStdString(selfAddress));
    combo_->clear();
    ReloadIdentities();
    // Picks the first identity when there is any, replacing the text ReloadIdentities kept;
    // otherwise the edit is emptied.
    if (combo_->count() > 0)
        combo_->setCurrentIndex(0);
    else
        combo_->setEditText(QString());
}

void CSetMyselfDlg::ReloadIdentities() {
    // Read before the list is cleared and put back afterwards, so a reload while the user types
    // leaves the typed identity in place.
    const QString typed = combo_->currentText();
    combo_->clear();
    keylib::PrivateKeyList keys;
    keys.Fill();
    std::set<std::string> seen;
    for (const auto& entry : keys) {
        // An identity whose key appears in several places is listed once, with the location of the
        // first entry the key list yields.
        if (seen.insert(entry.identity).second) {
            combo_->addItem(QString::fromStdString(entry.identity));
            // Where the key lives: its file, or the token.
            combo_->setItemData(combo_->count() - 1, QString::fromStdString(entry.location),
                                Qt::ToolTipRole);
        }
    }
    combo_->setEditText(typed);
    // Shows the location of whichever item is current after the refill; an index of -1 shows
    // nothing.
    ShowKeyLocation(combo_->currentIndex());
}

void CSetMyselfDlg::ShowKeyLocation(int index) {
    // No current item (-1) and an item without a stored location both leave the label empty.
    const QString where =
        index >= 0 ? combo_->itemData(index, Qt::ToolTipRole).toString() : QString();
    location_->setText(where.isEmpty() ? QString() : QStringLiteral("私钥位置：") + where);
}

bool CSetMyselfDlg::SetIdentity(const std::string& identity) {
    if (identity.empty()) {
        platform::ShowMessageBox(kEmptyIdentityText);
        return false;
    }
    // The check runs on the normalized form, but the identity as typed is what is requested and
    // saved.
    if (!keystore::IsPlausibleIdentity(keystore::NormalizeIdentity(identity))) {
        platform::ShowMessageBox(kNotAnAddressText);
        return false;
    }
    // The key library is initialised with this page's middleware before each request.
    keylib::InitModual(0, middleware_);
    HandedKey handed;
    std::int32_t status = 0;
    // Only a status of 1 counts as success, whatever the returned result.
    const std::int32_t result = keylib::CallRequirePrivateKey(0, identity.c_str(), nullptr, nullptr,
                                                              0, &handed.key, &status);
    if (status != 1) {
        // The key library explains its own failures; a cancel says nothing.
        if (result < 0)
            keylib::GetKAVEMError(result);
        return false;
    }
    // The label shows the new identity even when the save below fails; that failure is only
    // reported in a message box.
    current_ = identity;
    currentLabel_->setText(QString::fromUtf8(kCurrentIdentityPrefix) +
                           QString::fromStdString(identity));
    // Loads the whole configuration and changes one field, so the other settings are written back
    // as they were read.
    store::ConfigStore config;
    config.LoadConfig();
    config.SelfAddress = identity;
    if (config.SaveConfig() != store::kStoreOk)
        platform::ShowMessageBox(kSaveFailedText);
    // Relisting picks up a key the key library may have just created for this identity.
    ReloadIdentities();
    return true;
}

}  // namespace app
