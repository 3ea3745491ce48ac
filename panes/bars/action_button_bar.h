#pragma once
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include "gui/frame_messages.h"
#include "platform/message.h"

class QSplitter;

namespace commands {
class Actions;
}

namespace panes {

// Identifiers of the three action buttons between the panes.
inline constexpr int kButtonEncryptOthers = 1861;
inline constexpr int kButtonEncryptSelf = 1862;
inline constexpr int kButtonDecrypt = 1863;
// Width of the strip between the panes.
inline constexpr int kMainBarWidth = 47;
// How long the mouse rests on a button before its tooltip shows.
inline constexpr int kTipDelayMs = 500;

// A picture button that swaps to its second picture under the mouse, reports entering and
// leaving to the status line (gui::kWmActionHint, gui::kWmActionHintEnd), and shows its tooltip
// after kTipDelayMs under the mouse.
class CActionButton : public QToolButton {
  public:
    CActionButton(gui::ActionHintButton index, const QString& picture, const QString& hoverPicture,
                  QWidget* parent);
    gui::ActionHintButton index() const { return index_; }
    void SetHintTarget(platform::WindowId target) { hintTarget_ = target; }

  protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void ShowTip();

    gui::ActionHintButton index_;
    QTimer tipTimer_;
    QIcon normal_;
    QIcon hover_;
    platform::WindowId hintTarget_ = 0;
};

// The strip between the left and the right pane with the buttons "加密给...", "加密给自己" and
// "解密文件".
class CMainSpdDlgBar : public QWidget {
  public:
    explicit CMainSpdDlgBar(QWidget* parent = nullptr);

    // The actions the buttons call (owned by the main window): "加密给..." and "加密给自己"
    // encrypt the left selection, "解密文件" decrypts the right one, each as the right pane's
    // mode has it (FTP mode uploads and downloads).
    void SetActions(commands::Actions* actions) { actions_ = actions; }
    // Where hover hints go (the status line); 0 = nowhere.
    void SetHintTarget(platform::WindowId statusLine);
    CActionButton* button(int identifier) const;
    // The action of a button.
    void Run(int identifier);

    // Puts the bar into the divider between the splitter's first two widgets, a strip
    // kMainBarWidth pixels wide.
    void InstallInto(QSplitter* splitter);

  private:
    CActionButton* encryptOthers_ = nullptr;
    CActionButton* encryptSelf_ = nullptr;
    CActionButton* decrypt_ = nullptr;
    commands::Actions* actions_ = nullptr;
};

}  // namespace panes
