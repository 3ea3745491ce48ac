#pragma once
#include <QComboBox>
#include <QWidget>
#include <functional>

#include "shares/share_path.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace shares {

class CShareFlodListCtrl;
class CShareFoldCombo;

// The path entry of the disconnected share bar. Its drop-down offers the share paths this
// program connected to and the desktop's smb:// bookmarks, read again each time it opens.
class CSharePathBox : public QComboBox {
  public:
    explicit CSharePathBox(QWidget* parent = nullptr);
    // Refills the entries; the typed text stays.
    void FillRunHistory();
    void showPopup() override;
};

// The share bar: the mode box, "只显示加密文件", the notice, and either the path entry with
// "连接" and "选择" (disconnected) or the path box with "上" and "断开" (connected).
class CShareDirDlg : public QWidget {
  public:
    CShareDirDlg(CShareFlodListCtrl* list, QWidget* parent = nullptr);

    // Reads the entry and connects the list to it; a text that is not a share path is refused
    // with the example path.
    void ConnectShare();
    void DisconnectShare();
    // The folder picker; a share folder it returns becomes the entry's text.
    void BrowseShare();
    // Shows the layout of a connected or disconnected bar.
    void SetConnected(bool connected);
    bool IsConnected() const { return connected_; }

    // Called with the mode chosen in the mode box when it is not the share mode.
    std::function<void(int index)> onModeChosen;
    // Called after "只显示加密文件" changed the setting.
    std::function<void(bool only)> onOnlyEncrypted;
    // The folder picker (the desktop's dialog); tests answer it. Returns "" when cancelled.
    std::function<QString(QWidget* parent)> pickFolder;

    QComboBox* modeBox() const { return mode_; }
    CSharePathBox* pathEntry() const { return entry_; }
    CShareFoldCombo* pathBox() const { return pathBox_; }
    QPushButton* connectButton() const { return connect_; }
    QPushButton* browseButton() const { return browse_; }
    QPushButton* disconnectButton() const { return disconnect_; }
    QToolButton* upButton() const { return up_; }
    QLabel* notice() const { return notice_; }
    QCheckBox* onlyEncrypted() const { return only_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void Connected(const SharePath& typed);

    CShareFlodListCtrl* list_;
    QComboBox* mode_;
    QCheckBox* only_;
    QLabel* notice_;
    CSharePathBox* entry_;
    CShareFoldCombo* pathBox_;
    QPushButton* connect_;
    QPushButton* browse_;
    QPushButton* disconnect_;
    QToolButton* up_;
    bool connected_ = false;
};

}  // namespace shares
