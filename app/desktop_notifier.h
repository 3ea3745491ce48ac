#pragma once
#include <QObject>
#include <functional>
#include <string>

namespace app {

inline constexpr const char* kEncryptFinishedTitle = "加密完成";
inline constexpr const char* kDecryptFinishedTitle = "解密完成";
inline constexpr const char* kResultFolderText = "结果在：";

// The desktop's notification service: org.freedesktop.Notifications on the session bus.
inline constexpr const char* kNotificationService = "org.freedesktop.Notifications";
inline constexpr const char* kNotificationPath = "/org/freedesktop/Notifications";

// Tells the user that a request started from outside the main window (the file manager, a
// second start) has finished, without making him look for the result: a desktop notification
// through D-Bus, or, where no notification service answers, the fallback (the tray icon's
// message). Never waits for the desktop: the D-Bus call is asynchronous.
class DesktopNotifier : public QObject {
  public:
    using Fallback = std::function<void(const std::string& title, const std::string& body)>;

    DesktopNotifier(QObject* parent, Fallback fallback);

    // "结果在：" followed by the folder, titled by the kind of work.
    void ResultReady(bool encryption, const std::string& folder);
    void Notify(const std::string& title, const std::string& body);

  private:
    Fallback fallback_;
};

}  // namespace app
