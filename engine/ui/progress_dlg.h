#pragma once
#include <QDialog>
#include <memory>

#include "engine/progress_controller.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace gui {
class RouterPort;
}

namespace engine {

// The small modeless dialog of one job or one decryption group: what is being done to which file,
// a bar, the amount done with speed and time left, and "取消". It only draws and forwards: the
// controller decides what every message and the cancel button do. The dialog deletes itself when
// its window closes; messages that arrive later find no window.
class CProgressDlg : public QDialog, public ProgressView {
  public:
    CProgressDlg(QWidget* owner, ProgressMode mode,
                 std::shared_ptr<CEncryptDecryptProgressThread> worker, ProgressHooks hooks = {});
    ~CProgressDlg() override;

    // Its id in the message router (the worker and the registry address it by this).
    platform::WindowId windowId() const;
    ProgressController& controller() { return *controller_; }
    QProgressBar* bar() const { return bar_; }
    QPushButton* cancelButton() const { return cancel_; }
    // The detail lines as shown (the file name may be shortened in the middle to fit).
    QLabel* phaseLine() const { return phase_; }
    QLabel* amountLine() const { return amount_; }
    QLabel* speedLine() const { return speed_; }
    // The detail texts in full.
    const ProgressTexts& details() const { return details_; }

    // Shows it in front of all windows, centred over its owner and 150 pixels lower.
    void ShowInFront();

    // ProgressView
    void SetTitle(const std::string& title) override;
    void SetBar(int position) override;
    void SetShown(bool shown) override;
    void CloseWindow() override;
    void SetDetails(const ProgressTexts& texts) override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void PlaceOverOwner();

    QProgressBar* bar_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QLabel* phase_ = nullptr;
    QLabel* amount_ = nullptr;
    QLabel* speed_ = nullptr;
    QTimer* tick_ = nullptr;
    ProgressTexts details_;
    gui::RouterPort* port_ = nullptr;
    std::unique_ptr<ProgressController> controller_;
    bool closing_ = false;
};

// The hooks every progress dialog of the program uses: FTP cancel flags and scratch folders.
ProgressHooks DefaultProgressHooks();

}  // namespace engine
