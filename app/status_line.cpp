#include "app/status_line.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStatusBar>
#include <QToolButton>

#include "ftp/ftp_messages.h"
#include "gui/pictures.h"
#include "gui/router_port.h"
#include "store/config_store.h"

namespace app {

std::optional<std::string> ActionHintText(commands::RightPaneMode rightPaneMode,
                                          gui::ActionHintButton button,
                                          const std::string& selfAddress) {
    const bool ftp = rightPaneMode == commands::RightPaneMode::Ftp;
    if (rightPaneMode == commands::RightPaneMode::None)
        return std::nullopt;
    switch (button) {
        case gui::kHintEncryptOthers:
            return std::string(ftp ? "上传文件给..." : "加密给...");
        case gui::kHintEncryptSelf:
            return std::string(ftp ? "上传给自己，当前自己的标识邮箱地址为 :"
                                   : "加密给自己，当前自己的标识邮箱地址为 :") +
                   selfAddress;
        case gui::kHintDecrypt:
            return std::string(ftp ? "下载文件,如果是加密文件则自动解密" : "解密文件");
        default:
            return std::nullopt;
    }
}

StatusLine::StatusLine(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 2, 2, 2);
    auto* caption = new QLabel(QStringLiteral("当前状态："));
    caption->setObjectName("static1211");
    layout->addWidget(caption);
    text_ = new QLabel(QString::fromUtf8(kReadyText));
    text_->setObjectName("status1212");
    // A long text takes a second line in a narrow window rather than being cut.
    text_->setWordWrap(true);
    layout->addWidget(text_, 1);
    close_ = new QToolButton;
    close_->setObjectName("button1300");
    close_->setAutoRaise(true);
    close_->setFixedSize(20, 20);
    close_->setIcon(gui::Picture(QStringLiteral("CloseBtn")));
    close_->setIconSize(QSize(16, 16));
    close_->setToolTip(QString::fromUtf8(kCloseButtonTip));
    layout->addWidget(close_, 0, Qt::AlignRight | Qt::AlignVCenter);
    connect(close_, &QToolButton::clicked, this, [this] { CloseLine(); });
    port_ =
        new gui::RouterPort(this, [this](const platform::Message& message) { OnMessage(message); });
    SetText(QString::fromUtf8(kStatusStartText));
}

platform::WindowId StatusLine::windowId() const {
    return port_->id();
}

QString StatusLine::text() const {
    return text_->text();
}

void StatusLine::SetText(const QString& text) {
    text_->setText(text);
}

void StatusLine::OnMessage(const platform::Message& message) {
    switch (message.msg) {
        case gui::kWmWelcome:
            welcomeShowing_ = true;
            // Arriving while the line is shown, the welcome is seen in this show already.
            welcomeSeen_ = isVisible();
            SetText(QString::fromUtf8(kWelcomeText));
            break;
        case gui::kWmActionHint: {
            const commands::RightPaneMode mode =
                hooks_.rightPaneMode ? hooks_.rightPaneMode() : commands::RightPaneMode::None;
            store::ConfigStore config;
            config.LoadConfig();
            const auto button = static_cast<gui::ActionHintButton>(message.wParam);
            if (auto hint = ActionHintText(mode, button, config.SelfAddress))
                SetText(QString::fromStdString(*hint));
            break;
        }
        case gui::kWmActionHintEnd:
            SetText(QString::fromUtf8(kReadyText));
            break;
        case ftp::kWmFtpNotice:
            if (message.wParam == ftp::kNoticeText) {
                if (const auto* text = message.PayloadAs<std::string>()) {
                    // The session ends its notices with a line break the status line has no
                    // room for.
                    std::string shown = *text;
                    while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r'))
                        shown.pop_back();
                    SetText(QString::fromStdString(shown));
                }
            } else if (message.wParam == ftp::kNoticeLinkFailed) {
                if (hooks_.ftpLinkFailed)
                    hooks_.ftpLinkFailed();
                if (hooks_.clearFtpView)
                    hooks_.clearFtpView();
            }
            break;
        case ftp::kWmFtpState:
            if (hooks_.ftpState)
                hooks_.ftpState(message.wParam);
            break;
        default:  // the session's command and reply log (kWmFtpLogCommand, kWmFtpLogReply) is
                  // not shown
            break;
    }
}

void StatusLine::CloseLine() {
    hide();
    // The status bar holding the line goes too, so the panes take its height; the menu's
    // "显示状态栏" shows both again.
    if (auto* bar = qobject_cast<QStatusBar*>(parentWidget()))
        bar->hide();
}

void StatusLine::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The welcome stays for the show it arrived for; every later show restores the hint.
    if (welcomeShowing_) {
        if (!welcomeSeen_) {
            welcomeSeen_ = true;
            return;
        }
        welcomeShowing_ = false;
    }
    SetText(QString::fromUtf8(kStatusStartText));
}

}  // namespace app
