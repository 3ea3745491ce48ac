/*
 * A dialog with two tabs: own private keys, from key-store files and token identities, and other
 * people's certificates. Each row keeps its file path, or a pkcs11 URI for a token row, under
 * kPathRole in column 0. The import, export and delete actions read that value. File and password
 * questions go through KeyManagementPrompts, so the Qt dialogs of DefaultKeyManagementPrompts can
 * be swapped out. Every successful change goes through Changed, which refreshes the key library,
 * reloads both lists and calls keysChanged.
 */
#include "crypto/ui/key_management_dlg.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <filesystem>

#include "crypto/keylib/key_folder_ops.h"
#include "crypto/keylib/key_library.h"
#include "crypto/keylib/token_identities.h"
#include "platform/message_box.h"

namespace keyui {

using namespace keyfolders;
namespace {

// The data role of column 0 holding the row's path or token URI.
constexpr int kPathRole = Qt::UserRole;
// The number of password tries before an import ends with the wrong-password message.
constexpr int kImportAttempts = 3;

bool IsTokenUri(const std::string& path) {
    // rfind at position 0 only tests the prefix: "pkcs11:token=x" is true, "/a/pkcs11:b" is false.
    return path.rfind("pkcs11:", 0) == 0;
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// The separator goes only between entries; an empty list gives an empty string.
std::string JoinIdentities(const std::vector<std::string>& identities) {
    std::string text;
    for (const auto& identity : identities) {
        if (!text.empty())
            text += "、";
        text += identity;
    }
    return text;
}

// keyFile picks the wording for a key file versus a certificate file; Ok, or any status not
// listed, yields an empty text.
std::string ImportFailureText(const ImportResult& result, bool keyFile) {
    switch (result.status) {
        case ImportStatus::Unreadable:
            return keyFile ? "无法读取这个文件，它不是有效的私钥文件（PKCS#12）。"
                           : "无法读取这个文件，它不是证书文件。";
        case ImportStatus::WrongPassword:
            return "密码错误，无法打开这个私钥文件。";
        case ImportStatus::NoIdentity:
            return "文件中的证书没有邮箱地址，不能作为身份使用。";
        case ImportStatus::AlreadyPresent:
            return keyFile ? "这个私钥已经存在。" : "这些证书已经存在。";
        case ImportStatus::WriteFailed:
            return "保存失败：" + result.error;
        case ImportStatus::Ok:
            break;
    }
    return {};
}

// Created without a parent; it gets one when added to the tab widget. Rows are flat and only one
// can be selected.
QTreeWidget* MakeList(const QStringList& headers, const char* name) {
    auto* list = new QTreeWidget;
    list->setObjectName(name);
    list->setHeaderLabels(headers);
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->header()->setStretchLastSection(true);
    return list;
}

}  // namespace

KeyManagementPrompts DefaultKeyManagementPrompts() {
    KeyManagementPrompts prompts;
    prompts.openFile = [](QWidget* parent, const QString& title, const QString& filter) {
        // Cancelling gives an empty string, which the callers treat as "do nothing".
        return QFileDialog::getOpenFileName(parent, title, QString(), filter).toStdString();
    };
    prompts.saveFile = [](QWidget* parent, const QString& title, const QString& suggested) {
        return QFileDialog::getSaveFileName(parent, title, suggested,
                                            QStringLiteral("证书 (*.pem)"))
            .toStdString();
    };
    prompts.importPassword = [](QWidget* parent, const std::string& file,
                                bool previousWasWrong) -> std::optional<std::string> {
        QString label = QStringLiteral("请输入私钥文件的密码：\n%1").arg(Q(file));
        if (previousWasWrong)
            label = QStringLiteral("密码错误，请重新输入。\n") + label;
        bool ok = false;
        QString password = QInputDialog::getText(parent, QStringLiteral("导入私钥"), label,
                                                 QLineEdit::Password, QString(), &ok);
        if (!ok)
            return std::nullopt;
        return password.toStdString();
    };
    return prompts;
}

CKeyManagementDlg::CKeyManagementDlg(QWidget* parent, keystore::KeyStore store,
                                     KeyManagementPrompts prompts,
                                     std::function<void()> keysChanged)
    : QDialog(parent),
      store_(std::move(store)),
      prompts_(std::move(prompts)),
      keysChanged_(std::move(keysChanged)) {
    setWindowTitle(QStringLiteral("私钥管理"));
    resize(720, 420);
    // The layout parents every widget added below to this dialog.
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget;
    own_ = MakeList({QStringLiteral("邮箱地址"), QStringLiteral("姓名"), QStringLiteral("密钥类型"),
                     QStringLiteral("有效期至"), QStringLiteral("文件")},
                    "ownKeys");
    certificates_ = MakeList({QStringLiteral("邮箱地址"), QStringLiteral("姓名"),
                              QStringLiteral("有效期至"), QStringLiteral("文件")},
                             "certificates");
    tabs_->addTab(own_, QStringLiteral("我的私钥"));
    tabs_->addTab(certificates_, QStringLiteral("他人的证书"));
    layout->addWidget(tabs_);

    auto* note = new QLabel(
        QStringLiteral("把“导出我的证书”得到的文件交给别人，别人导入后就能加密文件给您。"));
    note->setWordWrap(true);
    layout->addWidget(note);

    auto* buttons = new QHBoxLayout;
    auto* importKey = new QPushButton(QStringLiteral("导入私钥文件..."));
    importKey->setObjectName("importKey");
    auto* importCertificate = new QPushButton(QStringLiteral("导入证书..."));
    importCertificate->setObjectName("importCertificate");
    export_ = new QPushButton(QStringLiteral("导出我的证书..."));
    export_->setObjectName("exportCertificate");
    auto* remove = new QPushButton(QStringLiteral("删除"));
    remove->setObjectName("delete");
    auto* close = new QPushButton(QStringLiteral("关闭"));
    close->setObjectName("close");
    // Close is added after the stretch, so it sits apart at the right.
    for (QPushButton* button : {importKey, importCertificate, export_, remove})
        buttons->addWidget(button);
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);

    connect(importKey, &QPushButton::clicked, this, [this] { ImportKeyFile(); });
    connect(importCertificate, &QPushButton::clicked, this, [this] { ImportCertificateFile(); });
    connect(export_, &QPushButton::clicked, this, [this] { ExportCertificate(); });
    connect(remove, &QPushButton::clicked, this, [this] { DeleteSelected(); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // Export applies only to own keys (tab 0). The dialog opens on tab 0, so the button starts
    // enabled.
    connect(tabs_, &QTabWidget::currentChanged, this,
            [this](int index) { export_->setEnabled(index == 0); });
    Reload();
}

void CKeyManagementDlg::Reload() {
    own_->clear();
    // Both lists are cleared and refilled from the store on every reload, so rows never pile up.
    for (const auto& row : ListOwnKeys(store_)) {
        auto* item = new QTreeWidgetItem(
            own_, {Q(row.identity), Q(row.commonName), Q(row.keyKind), Q(row.validUntil),
                   Q(std::filesystem::path(row.path).filename())});
        item->setData(0, kPathRole, Q(row.path));
    }
    // Identities on tokens: where their key lives is the token, named by its label.
    for (const auto& onToken : tokens::ListTokenIdentities().identities) {
        const X509* certificate = onToken.certificate.get();
        EVP_PKEY* publicKey = X509_get0_pubkey(certificate);
        // Gives "EC 256" or "RSA-2048" from the key's bit count, and empty when the certificate
        // has no readable public key.
        const std::string kind = publicKey == nullptr
                                     ? std::string()
                                     : (EVP_PKEY_is_a(publicKey, "EC") ? "EC " : "RSA-") +
                                           std::to_string(EVP_PKEY_get_bits(publicKey));
        auto* item = new QTreeWidgetItem(
            own_, {Q(onToken.identity), Q(std::string()), Q(kind), Q(std::string()),
                   QStringLiteral("令牌“%1”").arg(Q(onToken.tokenLabel))});
        // The URI is stored where file rows store a path; IsTokenUri later tells the two apart.
        item->setData(0, kPathRole, Q(onToken.uri));
        item->setToolTip(4, Q(onToken.uri));
    }
    certificates_->clear();
    for (const auto& row : ListCertificates(store_)) {
        auto* item = new QTreeWidgetItem(
            certificates_,
            {Q(row.identity.empty() ? std::string("（无邮箱地址）") : row.identity),
             Q(row.commonName), Q(row.validUntil), Q(std::filesystem::path(row.path).filename())});
        item->setData(0, kPathRole, Q(row.path));
    }
    // The first row of each list is made current so export and delete have a selection. The last
    // column is not resized because it stretches.
    for (QTreeWidget* list : {own_, certificates_}) {
        if (list->topLevelItemCount() > 0)
            list->setCurrentItem(list->topLevelItem(0));
        for (int column = 0; column + 1 < list->columnCount(); ++column)
            list->resizeColumnToContents(column);
    }
}

void CKeyManagementDlg::Changed() {
    keylib::DoDeviceChange(0, 0);  // forgets unlocked keys whose file is gone
    Reload();
    // Called after the reload, so a listener sees the store as the dialog shows it.
    if (keysChanged_)
        keysChanged_();
}

void CKeyManagementDlg::ImportKeyFile() {
    const std::string file = prompts_.openFile(this, QStringLiteral("导入私钥文件"),
                                               QStringLiteral("私钥文件 (*.p12 *.pfx)"));
    if (file.empty())
        return;
    // A password is asked only for a file that a password can open.
    if (const std::string problem = KeyFileProblem(file); !problem.empty()) {
        // The problem text is shown as it is, and no password is asked.
        platform::ShowMessageBox(problem);
        return;
    }
    ImportResult result;
    bool wrong = false;
    // Up to three tries: a cancel returns silently, and any status other than WrongPassword ends
    // the loop. Three wrong passwords leave WrongPassword, which is shown below.
    for (int attempt = 0; attempt < kImportAttempts; ++attempt) {
        std::optional<std::string> password = prompts_.importPassword(this, file, wrong);
        if (!password)
            return;
        result = ImportPkcs12(store_, file, *password);
        if (result.status != ImportStatus::WrongPassword)
            break;
        wrong = true;
    }
    if (result.status != ImportStatus::Ok) {
        platform::ShowMessageBox(ImportFailureText(result, true));
        return;
    }
    Changed();
    // Switches to own keys so the imported key is visible.
    tabs_->setCurrentIndex(0);
    platform::ShowMessageBox("已导入私钥：" + JoinIdentities(result.identities));
}

void CKeyManagementDlg::ImportCertificateFile() {
    const std::string file =
        prompts_.openFile(this, QStringLiteral("导入证书"),
                          QStringLiteral("证书 (*.pem *.crt *.cer *.der);;所有文件 (*)"));
    if (file.empty())
        return;
    ImportResult result = ImportCertificates(store_, file);
    if (result.status != ImportStatus::Ok) {
        platform::ShowMessageBox(ImportFailureText(result, false));
        return;
    }
    Changed();
    // Switches to the certificates tab so the imported certificates are visible.
    tabs_->setCurrentIndex(1);
    platform::ShowMessageBox("已导入证书：" + JoinIdentities(result.identities));
}

void CKeyManagementDlg::ExportCertificate() {
    QTreeWidgetItem* item = own_->currentItem();
    if (item == nullptr) {
        platform::ShowMessageBox("请先选择要导出证书的私钥！");
        return;
    }
    const std::string keyFile = item->data(0, kPathRole).toString().toStdString();
    // Token rows carry a URI, not a key file, so export is refused.
    if (IsTokenUri(keyFile)) {
        platform::ShowMessageBox("该私钥在令牌上，其证书请用令牌自带的工具导出！");
        return;
    }
    // The suggested name is the identity in column 0 followed by ".pem".
    const QString suggested = item->text(0) + QStringLiteral(".pem");
    const std::string destination =
        prompts_.saveFile(this, QStringLiteral("导出我的证书"), suggested);
    if (destination.empty())
        return;
    std::string error;
    if (!ExportOwnCertificate(keyFile, destination, error)) {
        platform::ShowMessageBox("导出失败：" + error);
        return;
    }
    platform::ShowMessageBox("证书已导出到：" + destination);
}

void CKeyManagementDlg::DeleteSelected() {
    // The current tab decides which list is acted on; deleting never looks at the other tab's
    // selection.
    const bool ownTab = tabs_->currentIndex() == 0;
    QTreeWidget* list = ownTab ? own_ : certificates_;
    QTreeWidgetItem* item = list->currentItem();
    if (item == nullptr) {
        platform::ShowMessageBox("请先选择要删除的项目！");
        return;
    }
    const std::string name = item->text(0).toStdString();
    // Token keys are refused before the confirmation is asked.
    if (ownTab && IsTokenUri(item->data(0, kPathRole).toString().toStdString())) {
        platform::ShowMessageBox("令牌上的私钥不能在这里删除！");
        return;
    }
    const std::string question =
        ownTab ? "确定要删除私钥 " + name + " 吗？删除后，只能用它解密的文件将无法再解密！"
               : "确定要删除 " + name + " 的证书吗？";
    // Anything but OK in the warning box cancels the deletion.
    if (platform::ShowMessageBox(question, platform::MB_OKCANCEL | platform::MB_ICONWARNING) !=
        platform::IDOK)
        return;
    std::string error;
    // The stored path is deleted for both key and certificate rows; on failure the lists stay as
    // they are.
    if (!DeleteKeyFile(item->data(0, kPathRole).toString().toStdString(), error)) {
        platform::ShowMessageBox("删除失败：" + error);
        return;
    }
    Changed();
}

}  // namespace keyui
