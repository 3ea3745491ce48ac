/*
 * Sends a desktop notification through the session bus's Notify method. It falls back to the given
 * callback when no session bus is connected or when the call comes back with an error.
 */
#include "app/desktop_notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace app {
namespace {

constexpr const char* kApplicationName = "Direredo V3.2";
constexpr const char* kIconName = "orvo";
constexpr int kServerDecidesExpiry = -1;

}  // namespace

DesktopNotifier::DesktopNotifier(QObject* parent, Fallback fallback)
    : QObject(parent), fallback_(std::move(fallback)) {}

void DesktopNotifier::ResultReady(bool encryption, const std::string& folder) {
    Notify(encryption ? kEncryptFinishedTitle : kDecryptFinishedTitle,
           std::string(kResultFolderText) + folder);
}

void DesktopNotifier::Notify(const std::string& title, const std::string& body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        if (fallback_)
            fallback_(title, body);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromUtf8(kNotificationService), QString::fromUtf8(kNotificationPath),
        QString::fromUtf8(kNotificationService), QStringLiteral("Notify"));
    // The arguments follow the order that Notify expects: replaces id 0 asks for a new
    // notification, there are no actions and no hints, and the server picks the expiry.
    call << QString::fromUtf8(kApplicationName) << 0u << QString::fromUtf8(kIconName)
         << QString::fromStdString(title) << QString::fromStdString(body) << QStringList()
         << QVariantMap() << kServerDecidesExpiry;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    // Title and body are captured by value because the reply may arrive after the caller's strings
    // are gone. The watcher is owned by this object and is freed once its reply has been read.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, title, body] {
        const QDBusPendingReply<unsigned> reply = *watcher;
        if (reply.isError() && fallback_)
            fallback_(title, body);
        watcher->deleteLater();
    });
}

}  // namespace app
