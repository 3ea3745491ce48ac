/*
 * Builds the two-page settings sheet and runs its OK and Cancel. Each showing reloads the stored
 * configuration into the pages. OK validates the own identity, saves a freshly loaded
 * configuration with the pages' values, hides the sheet and then hands any held request to the
 * matching route in SetupRoutes. A request is held as a copy, so the caller's object may go away
 * while the sheet is open.
 */
#include "app/encrypt_decrypt_setup.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/pending_request.h"
#include "app/set_myself_page.h"
#include "app/startup_steps.h"
#include "platform/message_box.h"
#include "store/config_store.h"

namespace app {
namespace {

constexpr const char* kNotAvailableText = "此功能尚未提供：";

std::string ConfirmText(const std::string& identity) {
    std::string text = kConfirmIdentityText;
    // Puts the identity in place of the first "%s" of the confirmation text.
    text.replace(text.find("%s"), 2, identity);
    return text;
}

}  // namespace

CEncryptDecryptSetup::CEncryptDecryptSetup(QWidget* parent, KavemInterface* middleware,
                                           SetupRoutes routes, FolderChooser chooser)
    : QDialog(parent), middleware_(middleware), routes_(std::move(routes)) {
    setWindowTitle(QStringLiteral("设置"));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget;
    tabs_->setObjectName("tab1155");
    // The pages are created without a parent; addTab reparents them into the tab widget.
    identityPage_ = new CSetMyselfDlg(nullptr, middleware_);
    settingsPage_ = new CLocalEncryptSetupDlg(nullptr, std::move(chooser));
    tabs_->addTab(identityPage_, QStringLiteral("私钥设置"));
    tabs_->addTab(settingsPage_, QStringLiteral("加解密设置"));
    layout->addWidget(tabs_);

    auto* buttons = new QHBoxLayout;
    auto* service = new QPushButton(QStringLiteral("人工服务"));
    service->setObjectName("button3");
    service->setVisible(false);
    buttons->addWidget(service);
    buttons->addStretch();
    ok_ = new QPushButton(QStringLiteral("确定"));
    ok_->setObjectName("button1");
    ok_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("取消"));
    cancel_->setObjectName("button2");
    // Only OK acts as the default button, so Enter in a field confirms the sheet even when Cancel
    // has focus.
    cancel_->setAutoDefault(false);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);
    connect(ok_, &QPushButton::clicked, this, &CEncryptDecryptSetup::accept);
    connect(cancel_, &QPushButton::clicked, this, &CEncryptDecryptSetup::reject);
    adjustSize();
}

CEncryptDecryptSetup::~CEncryptDecryptSetup() = default;

void CEncryptDecryptSetup::ShowSheet() {
    store::ConfigStore config;
    config.LoadConfig();
    identityPage_->Fill(config.SelfAddress);
    settingsPage_->Fill(config);
    tabs_->setCurrentIndex(0);
    // An already open sheet keeps its place. Only a newly shown sheet is centred, and only over an
    // owner that is visible.
    if (!isVisible()) {
        // Centred over the main window (or the screen when it is hidden).
        QWidget* owner = parentWidget();
        if (owner != nullptr && owner->isVisible()) {
            QRect frame(QPoint(0, 0), size());
            frame.moveCenter(owner->frameGeometry().center());
            move(frame.topLeft());
        }
    }
    show();
    raise();
    activateWindow();
}

void CEncryptDecryptSetup::ShowInFront() {
    ShowSheet();
}

void CEncryptDecryptSetup::ShowWithPending(const engine::CryptRequest* request, int pendingKind,
                                           bool fromOutside) {
    request_.reset();
    if (request != nullptr) {
        // The request is copied into the sheet's own object, so it outlives the caller's.
        request_ = engine::NewRequest();
        engine::CopyRequest(*request_, *request);
    }
    pending_ = true;
    pendingKind_ = pendingKind;
    pendingFromOutside_ = fromOutside;
    ShowInFront();
}

void CEncryptDecryptSetup::accept() {
    if (identityPage_->currentIdentity().empty()) {
        const std::string typed = identityPage_->typedIdentity();
        if (typed.empty()) {
            platform::ShowMessageBox(kNeedIdentityText);
            return;
        }
        // The typed identity is taken only when the user confirms it. If the user cancels, the
        // check below returns and the pending request is kept.
        if (platform::ShowMessageBox(ConfirmText(typed), platform::MB_OKCANCEL) == platform::IDOK)
            identityPage_->SetIdentity(typed);
        if (identityPage_->currentIdentity().empty())
            return;  // the sheet stays open
    }
    // A fresh configuration, so that what others saved while the sheet was open is kept.
    store::ConfigStore config;
    config.LoadConfig();
    config.SelfAddress = identityPage_->currentIdentity();
    // The box folder is read before the pages write into the configuration, so a change can be
    // reported to encryptBoxChanged after saving.
    const std::string oldBox = config.EncryptDir;
    settingsPage_->Collect(config);
    ApplyDecryptPasswordRule(config);
    // A failed save returns with the sheet still open and the request still pending.
    if (config.SaveConfig() != store::kStoreOk) {
        platform::ShowMessageBox(kSaveFailedText);
        return;
    }
    hide();
    if (config.EncryptDir != oldBox && routes_.encryptBoxChanged)
        routes_.encryptBoxChanged(config.EncryptDir);
    CarryOutPending();
}

void CEncryptDecryptSetup::reject() {
    hide();
    pending_ = false;
    request_.reset();
}

void CEncryptDecryptSetup::CarryOutPending() {
    if (!pending_)
        return;
    // The flag is cleared and the request moved out before any route runs, so a route that parks a
    // new request in the sheet keeps it.
    pending_ = false;
    std::unique_ptr<engine::CryptRequest> request = std::move(request_);
    store::ConfigStore config;
    // The configuration is loaded again so the identity that accept just saved is the one settled
    // into the request. When settling fails, the request is dropped.
    config.LoadConfig();
    // The request is carried out as it stands: the identity it waited for is all that changes.
    if (request && !SettlePendingRequest(*request, config.SelfAddress))
        return;
    auto unavailable = [](const char* what) {
        platform::ShowMessageBox(std::string(kNotAvailableText) + what);
    };
    // The wizard needs no request; the other kinds do nothing without one. A missing encrypt route
    // drops the request silently, while a missing route of another kind tells the user that the
    // feature is not available.
    switch (pendingKind_) {
        case kPendingEncrypt:
            if (request && routes_.encrypt)
                routes_.encrypt(*request, pendingFromOutside_);
            break;
        case kPendingRecipients:
            if (!request)
                break;
            if (routes_.chooseRecipients)
                routes_.chooseRecipients(*request);
            else
                unavailable("加密给他人（选择接收人）");
            break;
        case kPendingWizard:
            if (routes_.encryptWizard)
                routes_.encryptWizard();
            else
                unavailable("加密向导");
            break;
        case kPendingUpload:
            if (!request)
                break;
            if (routes_.encryptUpload)
                routes_.encryptUpload(*request);
            else
                unavailable("加密并上传");
            break;
        default:
            break;
    }
}

}  // namespace app
