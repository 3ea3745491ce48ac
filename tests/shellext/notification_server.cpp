/*
 * Runs a private dbus-daemon child whose socket lives in a temporary folder, and serves
 * org.freedesktop.Notifications on it from a thread of its own. The constructor spawns the daemon,
 * waits for the socket, starts Serve on a dedicated GMainContext, then blocks for up to 10 s until
 * Serve reports whether it registered the object and won the name. OnMethodCall runs on that
 * thread and appends each Notify to notes_ under mutex_, waking WaitFor through changed_. The
 * destructor quits the loop, joins the thread and stops the daemon.
 */
#include "tests/shellext/notification_server.h"

#include <sys/stat.h>

#include "tests/instance/instance_test_support.h"

namespace shelltest {
namespace {

using namespace std::chrono_literals;

// The Notify signature takes app name, replaces id, icon, summary, body, actions, hints and
// timeout, and returns an id. OnMethodCall reads arguments 0, 3 and 4.
constexpr const char* kIntrospection =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='Notify'>"
    "<arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
    "<arg type='u' direction='out'/></method>"
    "</interface></node>";
// RequestName answers 1 only when this connection became the name's primary owner.
constexpr guint32 kRequestNameReplyPrimaryOwner = 1;

// Polls every 20 ms until a socket exists at path, and returns false once the timeout passes.
bool WaitForSocket(const std::string& path, std::chrono::milliseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        struct stat st {};
        if (stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

}  // namespace

NotificationServer::NotificationServer() {
    std::string socket = (dir_ / "bus").string();
    address_ = "unix:path=" + socket;
    daemon_ = instancetest::SpawnChild(
        {"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address_});
    // The early return leaves ready_ false and starts no thread. The destructor copes through its
    // joinable and null checks.
    if (daemon_ < 0 || !WaitForSocket(socket, 10s))
        return;
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this] { Serve(); });
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 10s, [this] { return started_; });
}

NotificationServer::~NotificationServer() {
    if (thread_.joinable()) {
        // g_main_loop_quit may be called from this thread while the loop runs on the server
        // thread.
        g_main_loop_quit(loop_);
        thread_.join();
    }
    if (loop_)
        g_main_loop_unref(loop_);
    if (context_)
        g_main_context_unref(context_);
    if (daemon_ > 0) {
        instancetest::StopProcess(daemon_);
        instancetest::WaitChild(daemon_, 5s);
    }
}

void NotificationServer::Serve() {
    // Pushing the context makes the connection's method calls dispatch on this thread's loop.
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    // Connects as a bus client and registers with the bus. A failure here only leaves connection
    // null, and the error is cleared without being reported.
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    guint registration = 0;
    bool owned = false;
    // Even on failure the loop below still runs, so the destructor's quit and join work the same
    // way.
    if (connection && node) {
        static const GDBusInterfaceVTable vtable = {
            &NotificationServer::OnMethodCall, nullptr, nullptr, {}};
        registration =
            g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications",
                                              node->interfaces[0], &vtable, this, nullptr, nullptr);
        // With flags 0 the bus queues a second claimant instead of replacing the owner. That reply
        // is not 1, so owned stays false.
        GVariant* reply = g_dbus_connection_call_sync(
            connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 0u),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (reply) {
            guint32 result = 0;
            g_variant_get(reply, "(u)", &result);
            owned = result == kRequestNameReplyPrimaryOwner;
            g_variant_unref(reply);
        }
    }
    g_clear_error(&error);
    {
        std::lock_guard lock(mutex_);
        // Ready needs both the object registration and primary ownership of the name.
        ready_ = registration != 0 && owned;
        started_ = true;
    }
    changed_.notify_all();
    g_main_loop_run(loop_);
    if (registration)
        g_dbus_connection_unregister_object(connection, registration);
    if (connection) {
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
    }
    if (node)
        g_dbus_node_info_unref(node);
    g_main_context_pop_thread_default(context_);
}

void NotificationServer::OnMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                      const gchar* method, GVariant* parameters,
                                      GDBusMethodInvocation* invocation, gpointer self) {
    auto* server = static_cast<NotificationServer*>(self);
    if (g_strcmp0(method, "Notify") != 0) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                              "unknown method");
        return;
    }
    const gchar* appName = nullptr;
    const gchar* summary = nullptr;
    const gchar* body = nullptr;
    // "&s" borrows strings from parameters, which are valid only during this call. The Note's
    // std::string members copy them at push_back.
    g_variant_get_child(parameters, 0, "&s", &appName);
    g_variant_get_child(parameters, 3, "&s", &summary);
    g_variant_get_child(parameters, 4, "&s", &body);
    guint32 id = 0;
    {
        std::lock_guard lock(server->mutex_);
        server->notes_.push_back({appName, summary, body});
        // The returned id is the 1-based count of notes, so the first notification gets id 1.
        id = static_cast<guint32>(server->notes_.size());
    }
    server->changed_.notify_all();
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
}

bool NotificationServer::WaitFor(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Counts are cumulative since construction, and this returns at once if enough notes are
    // already recorded.
    return changed_.wait_for(lock, timeout, [&] { return notes_.size() >= count; });
}

// Returns a copy, so callers read it without holding the lock.
std::vector<NotificationServer::Note> NotificationServer::notes() {
    std::lock_guard lock(mutex_);
    return notes_;
}

}  // namespace shelltest
