#pragma once
#include <gio/gio.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace shelltest {

// A private session bus (a dbus-daemon started by the test, stopped by its pid) with a desktop
// notification server on it that records every notification it is asked to show.
class NotificationServer {
  public:
    struct Note {
        std::string appName;
        std::string summary;
        std::string body;
    };

    NotificationServer();
    ~NotificationServer();
    NotificationServer(const NotificationServer&) = delete;
    NotificationServer& operator=(const NotificationServer&) = delete;

    // The bus runs and the server owns org.freedesktop.Notifications on it.
    bool ready() const { return ready_; }
    // The address to put into DBUS_SESSION_BUS_ADDRESS.
    const std::string& address() const { return address_; }

    bool WaitFor(std::size_t count, std::chrono::milliseconds timeout);
    std::vector<Note> notes();

  private:
    void Serve();
    static void OnMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);

    testsupport::TempDir dir_;
    std::string address_;
    pid_t daemon_ = -1;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
    bool ready_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false;
    std::vector<Note> notes_;
};

}  // namespace shelltest
