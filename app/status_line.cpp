#include "app/status_line.h"

#include <QHBoxLayout>
#include <QLabel>

#include "app/router_port.h"

namespace app {

StatusLine::StatusLine(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    auto* caption = new QLabel(QStringLiteral("当前状态："));
    caption->setObjectName("static1211");
    layout->addWidget(caption);
    text_ = new QLabel(QStringLiteral("就绪"));
    text_->setObjectName("status1212");
    layout->addWidget(text_, 1);
    port_ = new RouterPort(this, [this](const platform::Message& message) {
        if (message.msg == kWmWelcome) {
            welcomed_ = true;
            SetText(QString::fromUtf8(kWelcomeText));
        }
    });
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

void StatusLine::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The welcome stays until the user has seen it; afterwards every show restores the hint.
    if (!welcomed_)
        SetText(QString::fromUtf8(kStatusStartText));
}

}  // namespace app
