#pragma once
#include <string>

namespace shellext {

// Shows a desktop notification through org.freedesktop.Notifications on the user's session bus
// ($DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus; never a newly launched bus). True when
// the notification server accepted it.
bool SendDesktopNotification(const std::string& summary, const std::string& body);

// Message handler of the orvomenu command and the Nautilus module: standard error always, then a
// desktop notification, else the default message of the menu library (a dialog program) when
// `dialogFallback` is set.
void NotifyUser(const std::string& text, const std::string& caption, bool dialogFallback);

}  // namespace shellext
