#pragma once
#include <QObject>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace app {

inline constexpr const char* kTrayTooltip = "TevoDireredo";

// The notification-area icon: its menu ("打开(O)" as the default item, "关于Direredo",
// "退出Direredo") and the double-click that opens the window. Commands go to the frame by number.
class CTrayIcon : public QObject {
  public:
    CTrayIcon(QObject* parent, std::function<void(int)> command);
    ~CTrayIcon() override;

    // Whether the desktop shows tray icons at all.
    static bool Available();

    void Show();
    // A balloon message at the icon (shown only while the icon is).
    void ShowMessage(const std::string& title, const std::string& body);
    void Remove();
    QMenu* menu() const { return menu_.get(); }
    QSystemTrayIcon* icon() const { return icon_; }

  private:
    std::function<void(int)> command_;
    std::unique_ptr<QMenu> menu_;  // a context menu has no parent widget
    QSystemTrayIcon* icon_ = nullptr;
};

}  // namespace app
