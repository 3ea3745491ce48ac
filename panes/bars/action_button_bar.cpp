/*
 * Builds the strip of three action buttons between the panes and wires them to the commands. The
 * bar creates one CActionButton per kButtons row at a fixed position. It connects each click to
 * Run with the row's identifier and keeps a pointer to each button for SetHintTarget and button().
 * Each button swaps its icon under the mouse, runs its own single-shot tooltip timer and, when a
 * target is set, posts hint messages to the status line. Run forwards to the Actions object given
 * by SetActions, or reports the feature as missing in a message box when there is none.
 */
#include "panes/bars/action_button_bar.h"

#include <QEnterEvent>
#include <QSplitter>
#include <QToolTip>
#include <QVBoxLayout>

#include "commands/actions.h"
#include "gui/pictures.h"
#include "panes/files/app_context.h"
#include "platform/message_box.h"
#include "platform/router.h"

namespace panes {
namespace {

constexpr const char* kMissingText = "此功能尚未提供：";

// One row per button: its identifier, the index reported to the status line, its fixed geometry
// inside the bar, the normal and hover picture names, and the tooltip text.
struct ButtonLayout {
    int identifier;
    gui::ActionHintButton index;
    QRect geometry;
    const char* picture;
    const char* hoverPicture;
    const char* tooltip;
};

// Created at (left, top, right, bottom) = (0, 260, 42, 300), (0, 200, 42, 240), (0, 320, 42, 360).
const ButtonLayout kButtons[] = {
    {kButtonEncryptOthers, gui::kHintEncryptOthers, QRect(0, 260, 42, 40), "threeicontoother",
     "threeicontoothermove", "加密给..."},
    {kButtonEncryptSelf, gui::kHintEncryptSelf, QRect(0, 200, 42, 40), "threeicontoself",
     "threeicontoselfmove", "加密给自己"},
    {kButtonDecrypt, gui::kHintDecrypt, QRect(0, 320, 42, 40), "threeicondecrypt",
     "threeicondecryptmove", "解密文件"},
};

// A bar that was given no actions says so instead of ignoring the click.
void Missing(int identifier) {
    // The name of the missing feature depends on the right pane's mode: in FTP mode the decrypt
    // button reads as FTP download and both encrypt buttons as FTP upload.
    const bool ftp = TheAppContext().RightPaneMode == commands::RightPaneMode::Ftp;
    const char* what =
        identifier == kButtonDecrypt ? (ftp ? "FTP下载" : "解密文件") : (ftp ? "FTP上传" : "加密");
    platform::ShowMessageBox(std::string(kMissingText) + what);
}

}  // namespace

// A missing picture file gives a null icon, so the button then shows no image.
CActionButton::CActionButton(gui::ActionHintButton index, const QString& picture,
                             const QString& hoverPicture, QWidget* parent)
    : QToolButton(parent),
      index_(index),
      normal_(gui::Picture(picture)),
      hover_(gui::Picture(hoverPicture)) {
    setAutoRaise(true);
    setIcon(normal_);
    setIconSize(QSize(42, 40));
    tipTimer_.setSingleShot(true);
    tipTimer_.setInterval(kTipDelayMs);
    connect(&tipTimer_, &QTimer::timeout, this, [this] { ShowTip(); });
}

// Swallowing QEvent::ToolTip suppresses Qt's own tooltip, which leaves the tipTimer_-driven
// ShowTip as the only one.
bool CActionButton::event(QEvent* event) {
    // The button shows its own tooltip on its own delay instead of the application's.
    if (event->type() == QEvent::ToolTip)
        return true;
    return QToolButton::event(event);
}

// The tip is placed at the button's centre in global coordinates, and only while the button is
// visible.
void CActionButton::ShowTip() {
    if (isVisible())
        QToolTip::showText(mapToGlobal(rect().center()), toolTip(), this);
}

void CActionButton::enterEvent(QEnterEvent* event) {
    QToolButton::enterEvent(event);
    // Restarting the single-shot timer on each entry makes the tip appear kTipDelayMs after the
    // most recent entry; leaving stops it.
    tipTimer_.start();
    if (!hover_.isNull())
        setIcon(hover_);
    // A hintTarget_ of 0 means no status line; wParam carries the button's ActionHintButton index.
    if (hintTarget_ != 0)
        platform::PostMessage(hintTarget_, gui::kWmActionHint, index_);
}

void CActionButton::leaveEvent(QEvent* event) {
    QToolButton::leaveEvent(event);
    tipTimer_.stop();
    QToolTip::hideText();
    // The normal icon is restored on leave even when no hover icon was set.
    setIcon(normal_);
    if (hintTarget_ != 0)
        platform::PostMessage(hintTarget_, gui::kWmActionHintEnd);
}

CMainSpdDlgBar::CMainSpdDlgBar(QWidget* parent) : QWidget(parent) {
    setObjectName("bar225");
    setFixedWidth(kMainBarWidth);
    // Tooltips of the buttons on a white background.
    setStyleSheet(QStringLiteral("QToolTip { background-color: white; color: black; }"));
    // The buttons are children of the bar, so Qt deletes them with it; they are placed by fixed
    // geometry, not by a layout.
    for (const ButtonLayout& layout : kButtons) {
        auto* button = new CActionButton(layout.index, QString::fromUtf8(layout.picture),
                                         QString::fromUtf8(layout.hoverPicture), this);
        button->setObjectName(QStringLiteral("button%1").arg(layout.identifier));
        button->setToolTip(QString::fromUtf8(layout.tooltip));
        button->setGeometry(layout.geometry);
        const int identifier = layout.identifier;
        connect(button, &QToolButton::clicked, this, [this, identifier] { Run(identifier); });
        // Any identifier other than the two encrypt ones goes to decrypt_; kButtons has exactly
        // three distinct rows, so all three pointers end up set before SetHintTarget uses them.
        if (layout.identifier == kButtonEncryptOthers)
            encryptOthers_ = button;
        else if (layout.identifier == kButtonEncryptSelf)
            encryptSelf_ = button;
        else
            decrypt_ = button;
    }
}

void CMainSpdDlgBar::SetHintTarget(platform::WindowId statusLine) {
    for (CActionButton* button : {encryptOthers_, encryptSelf_, decrypt_})
        button->SetHintTarget(statusLine);
}

// Identifiers other than the three buttons give nullptr.
CActionButton* CMainSpdDlgBar::button(int identifier) const {
    switch (identifier) {
        case kButtonEncryptOthers:
            return encryptOthers_;
        case kButtonEncryptSelf:
            return encryptSelf_;
        case kButtonDecrypt:
            return decrypt_;
        default:
            return nullptr;
    }
}

// Without actions every click reports the missing feature; with actions an unknown identifier does
// nothing.
void CMainSpdDlgBar::Run(int identifier) {
    if (actions_ == nullptr) {
        Missing(identifier);
        return;
    }
    switch (identifier) {
        case kButtonEncryptOthers:
            actions_->EncryptSelection(commands::Readers::Chosen);
            break;
        case kButtonEncryptSelf:
            actions_->EncryptSelection(commands::Readers::Self);
            break;
        case kButtonDecrypt:
            actions_->DecryptSelection();
            break;
        default:
            break;
    }
}

// The handle width is set before handle 1, the divider left of the second widget, is looked up; if
// there is no such handle, the width still changes but the bar is not placed.
void CMainSpdDlgBar::InstallInto(QSplitter* splitter) {
    splitter->setHandleWidth(kMainBarWidth);
    QSplitterHandle* handle = splitter->handle(1);
    if (handle == nullptr)
        return;
    // Adding the bar to a layout on the handle reparents it there, so it fills the divider with no
    // margins or spacing.
    auto* layout = new QVBoxLayout(handle);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(this);
}

}  // namespace panes
