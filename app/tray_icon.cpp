/*
 * Builds the notification-area icon with its context menu, and turns each menu choice and each
 * double-click on the icon into a call of the command callback with a number. The constructor
 * makes the menu first so that the icon can take it as its context menu. The destructor hides the
 * icon and detaches the menu before the owned menu is destroyed.
 */
#include "app/tray_icon.h"

#include <QMenu>
#include <QSystemTrayIcon>

#include "app/frame_commands.h"
#include "gui/pictures.h"

namespace app {

CTrayIcon::CTrayIcon(QObject* parent, std::function<void(int)> command)
    : QObject(parent), command_(std::move(command)) {
    menu_ = std::make_unique<QMenu>();
    auto add = [this](const QString& text, int number) {
        QAction* action = menu_->addAction(text);
        action->setData(number);
        // Each action captures its own number, so choosing it calls the callback with kTrayOpen,
        // kTrayAbout or kTrayExit.
        connect(action, &QAction::triggered, this, [this, number] { command_(number); });
        return action;
    };
    QAction* open = add(QStringLiteral("打开(O)"), kTrayOpen);
    QFont bold = open->font();
    bold.setBold(true);
    open->setFont(bold);  // the default item
    menu_->addSeparator();
    add(QStringLiteral("关于Direredo"), kTrayAbout);
    menu_->addSeparator();
    add(QStringLiteral("退出Direredo"), kTrayExit);

    icon_ = new QSystemTrayIcon(gui::TrayPicture(), this);
    icon_->setToolTip(QString::fromUtf8(kTrayTooltip));
    icon_->setContextMenu(menu_.get());
    connect(icon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Only a double-click opens the window; every other activation reason is ignored
                // here.
                if (reason == QSystemTrayIcon::DoubleClick)
                    command_(kTrayOpen);
            });
}

CTrayIcon::~CTrayIcon() {
    Remove();
    // The members, menu_ among them, are destroyed before the QObject base deletes its child
    // icon_, so the icon must stop pointing at the menu first.
    icon_->setContextMenu(nullptr);
}

bool CTrayIcon::Available() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void CTrayIcon::Show() {
    icon_->show();
}

void CTrayIcon::Remove() {
    if (icon_ != nullptr)
        icon_->hide();
}

void CTrayIcon::ShowMessage(const std::string& title, const std::string& body) {
    if (icon_ != nullptr && icon_->isVisible())
        icon_->showMessage(QString::fromStdString(title), QString::fromStdString(body));
}

}  // namespace app
