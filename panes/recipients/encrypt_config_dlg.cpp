/*
 * Builds the recipient dialog around a CSelectOtherIBC page and decides on OK whether the choice
 * can be used. SetPendingRequest keeps a copy of a request and a starter. accept then checks the
 * page and writes the text into the caller's string through the stored reference. It expands the
 * recipients into a fresh copy of the pending request and hands that copy to the starter before
 * closing. Any refusal returns early and leaves the dialog open.
 */
#include "panes/recipients/encrypt_config_dlg.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "panes/recipients/recipient_picker.h"
#include "panes/recipients/recipient_resolution.h"
#include "platform/message_box.h"

namespace panes {

DuzazEncryptConfigDlg::DuzazEncryptConfigDlg(QWidget* parent, std::string& chosenRecipients)
    : QDialog(parent), chosenRecipients_(chosenRecipients) {
    setObjectName("dialog202");
    setWindowTitle(QStringLiteral("选择可解密人"));
    tabs_ = new QTabWidget;
    tabs_->setObjectName("tab1155");
    tabs_->setFixedSize(627, 334);
    page_ = new CSelectOtherIBC;
    tabs_->addTab(page_, QStringLiteral("选择解密人邮件地址"));
    tabs_->setCurrentIndex(0);

    auto* buttons = new QDialogButtonBox;
    QPushButton* ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    ok->setObjectName("button1");
    QPushButton* cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    cancel->setObjectName("button2");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addWidget(buttons);
    // The fixed size constraint holds the dialog at the size of the fixed-size tab plus the
    // buttons.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

DuzazEncryptConfigDlg::~DuzazEncryptConfigDlg() = default;

void DuzazEncryptConfigDlg::SetPendingRequest(const engine::CryptRequest& request,
                                              EncryptionStarter start) {
    pending_ = engine::NewRequest();
    engine::CopyRequest(*pending_, request);
    // The chosen people are added after the request's own recipients; an empty slot names
    // nobody.
    pending_->DropEmptyRecipients();
    start_ = std::move(start);
}

void DuzazEncryptConfigDlg::accept() {
    const std::string text = page_->CollectRecipients();
    if (text.empty()) {
        platform::ShowMessageBox(kNoRecipientsText);
        return;
    }
    // Nothing starts for people who could not open the result.
    const std::vector<std::string> missing = page_->ChosenWithoutCertificate();
    if (!missing.empty()) {
        std::string message = kNoCertificateRefusalText;
        for (const std::string& address : missing)
            message += "\n" + address;
        platform::ShowMessageBox(message);
        return;
    }
    recipients_ = text;
    chosenRecipients_ = text;
    if (pending_) {
        // Each OK works on a new copy, so addresses appended during a refused attempt stay out of
        // pending_ and are not added twice by a later OK.
        auto request = engine::NewRequest();
        engine::CopyRequest(*request, *pending_);
        if (!ResolveRecipientsOrRefuse(text, *request))
            return;
        if (start_)
            start_(*request);
    }
    QDialog::accept();
}

}  // namespace panes
