/*
 * Sends desktop notifications over D-Bus and reports messages to the user. Each
 * SendDesktopNotification finds the session bus address from the environment, opens a connection
 * of its own, calls Notify synchronously with a three-second limit and closes it again. NotifyUser
 * writes the message to standard error first, then tries a notification, and shows a dialog only
 * when that fails and the caller allows it.
 */
#include "shellext/desktop_notification.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "shellext/shell_message.h"

namespace shellext {
namespace {

constexpr const char* kNotificationsName = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";
constexpr const char* kAppName = "Direredo";
constexpr const char* kIconName = "orvo";
constexpr int kCallTimeoutMs = 3000;
// Notifications of the "critical" urgency stay until the user closes them.
constexpr guchar kUrgencyCritical = 2;

// With this deleter the connection is unreferenced on every return path of its owner.
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using Connection = std::unique_ptr<GDBusConnection, ObjectUnref>;

std::string SessionBusAddress() {
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    // A non-empty bus address from the environment is used as it is.
    if (address && *address)
        return address;
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return {};
    std::string socket = std::string(runtime) + "/bus";
    struct stat st {};
    // A runtime folder without a socket named "bus" yields no address, so no connection is tried.
    if (stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode))
        return {};
    // The socket path is escaped so that special characters in it survive inside the address
    // string.
    gchar* escaped = g_dbus_address_escape_value(socket.c_str());
    std::string result = std::string("unix:path=") + escaped;
    g_free(escaped);
    return result;
}

Connection ConnectSessionBus() {
    std::string address = SessionBusAddress();
    if (address.empty())
        return nullptr;
    GError* error = nullptr;
    // Errors are dropped; a failed connect gives null, which becomes an empty Connection and a
    // false result.
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_clear_error(&error);
    return Connection(connection);
}

}  // namespace

bool SendDesktopNotification(const std::string& summary, const std::string& body) {
    Connection connection = ConnectSessionBus();
    if (!connection)
        return false;
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(kUrgencyCritical));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("orvo"));
    // Arguments in order: app name, 0 to create a new notification rather than replace one, icon,
    // summary, body, no actions, the hints, and -1 for the server's default expiry.
    GVariant* parameters = g_variant_new("(susssasa{sv}i)", kAppName, 0u, kIconName,
                                         summary.c_str(), body.c_str(), nullptr, &hints, -1);
    GError* error = nullptr;
    // A reply is expected with a single unsigned value; a timeout, an error or a different reply
    // type gives null.
    GVariant* reply = g_dbus_connection_call_sync(
        connection.get(), kNotificationsName, kNotificationsPath, kNotificationsName, "Notify",
        parameters, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    g_clear_error(&error);
    if (!reply)
        return false;
    g_variant_unref(reply);
    // The connection is flushed and closed before it is released.
    g_dbus_connection_flush_sync(connection.get(), nullptr, nullptr);
    g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
    return true;
}

void NotifyUser(const std::string& text, const std::string& caption, bool dialogFallback) {
    // Standard error gets the message whether or not a notification follows.
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    if (SendDesktopNotification(caption, text))
        return;
    if (!dialogFallback)
        return;
    ShowMessageDialog(text, caption);
}

}  // namespace shellext
