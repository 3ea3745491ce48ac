#pragma once
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "commands/right_pane_mode.h"
#include "gui/frame_messages.h"
#include "platform/message.h"

class QLabel;
class QToolButton;

namespace gui {
class RouterPort;
}

namespace app {

inline constexpr const char* kReadyText = "就绪";
inline constexpr const char* kWelcomeText =
    "欢迎使用Direredo，请填写自己的默认帐户和加解密目录等初始化信息！";
inline constexpr const char* kStatusStartText =
    "你可以将左边文件拖动到右边进行加密，或者将右边文件拖动到左边进行解密，该功能同样可以使用鼠标"
    "右键或点击上面的按扭进行。";
inline constexpr const char* kCloseButtonTip =
    "隐藏状态栏，你可以通过菜单操作->操作->显示->显示状态栏重新显示出来";

// The hint for an action button by right-pane mode and button, with the user's identity after
// the colon of kHintEncryptSelf; nullopt where the text stays as it is (no mode).
std::optional<std::string> ActionHintText(commands::RightPaneMode rightPaneMode,
                                          gui::ActionHintButton button,
                                          const std::string& selfAddress);

// What the status line passes on to other parts of the window.
struct StatusLineHooks {
    // For the hints; no mode (no hint) when unset.
    std::function<commands::RightPaneMode()> rightPaneMode;
    // An FTP notice of a failed link: the FTP header's failure handling, then the right pane
    // empties its FTP view.
    std::function<void()> ftpLinkFailed;
    std::function<void()> clearFtpView;
    // The FTP session's state as its log window hears it (an ftp::FtpLogState), for the FTP
    // header.
    std::function<void(std::uintptr_t state)> ftpState;
};

// The status line at the bottom of the main window: "当前状态：", a status text and a close
// button. It shows the welcome text on the first start, the hints of the action buttons between
// the panes and the notices of the FTP session.
class StatusLine : public QWidget {
  public:
    explicit StatusLine(QWidget* parent = nullptr);

    platform::WindowId windowId() const;
    QString text() const;
    void SetText(const QString& text);
    void SetHooks(StatusLineHooks hooks) { hooks_ = std::move(hooks); }
    QToolButton* closeButton() const { return close_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void OnMessage(const platform::Message& message);
    void CloseLine();

    QLabel* text_ = nullptr;
    QToolButton* close_ = nullptr;
    gui::RouterPort* port_ = nullptr;
    StatusLineHooks hooks_;
    // The first-run welcome is shown, and whether the line has been shown with it.
    bool welcomeShowing_ = false;
    bool welcomeSeen_ = false;
};

}  // namespace app
