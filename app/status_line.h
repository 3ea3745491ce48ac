#pragma once
#include <QWidget>

#include "platform/message.h"

class QLabel;

namespace app {

class RouterPort;

inline constexpr std::uint32_t kWmWelcome = 1129;  // 0x469, first start
inline constexpr const char* kWelcomeText =
    "欢迎使用Direredo，请填写自己的默认帐户和加解密目录等初始化信息！";
inline constexpr const char* kStatusStartText =
    "你可以将左边文件拖动到右边进行加密，或者将右边文件拖动到左边进行解密，该功能同样可以使用鼠标"
    "右键或点击上面的按扭进行。";

// The status line at the bottom of the main window: "当前状态：" and a status text. It shows the
// welcome text on the first start. (The action-button hints and FTP notices come with the file
// panes.)
class StatusLine : public QWidget {
  public:
    explicit StatusLine(QWidget* parent = nullptr);

    platform::WindowId windowId() const;
    QString text() const;
    void SetText(const QString& text);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QLabel* text_ = nullptr;
    RouterPort* port_ = nullptr;
    bool welcomed_ = false;
};

}  // namespace app
