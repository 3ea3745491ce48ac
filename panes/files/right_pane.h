#pragma once
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "gui/pane_slot.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QTreeWidget;

namespace commands {
class Actions;
class SharePlace;
}  // namespace commands

namespace panes {

// The pages of the right pane, in the order of the mode box every page's header shows.
enum class RightPage : int { EncryptionBox = 0, Ftp = 1, Share = 2 };

class CDirListCtrl;
class CDriverCombo;
struct DropInfo;

inline constexpr const char* kEncryptBoxMissingText = "加密箱目录不存在，请重新设置";
inline constexpr const char* kOnlyEncryptedText = "只显示加密文件";

// Mode box entries (index 0, 1, 2 of every header's mode box).
inline constexpr const char* kModeNames[3] = {"本地加密", "FTP", "共享目录"};

// The encryption-box header: "只显示加密文件", the mode box, "请选择要解密的文件或文件夹", the
// place box, the up button and "转到加密箱".
class CLocalDirDlg : public QWidget {
  public:
    explicit CLocalDirDlg(QWidget* parent = nullptr);
    QCheckBox* onlyEncrypted() const { return only_; }
    QComboBox* modeBox() const { return mode_; }
    CDriverCombo* placeBox() const { return placeBox_; }
    QToolButton* upButton() const { return up_; }
    QPushButton* encryptBoxButton() const { return encryptBox_; }

  private:
    QCheckBox* only_;
    QComboBox* mode_;
    CDriverCombo* placeBox_;
    QToolButton* up_;
    QPushButton* encryptBox_;
};

// The header of a mode whose parts are not installed (FTP, share): its mode box and a note.
class CModePlaceholderDlg : public QWidget {
  public:
    CModePlaceholderDlg(int ownIndex, const QString& note, QWidget* parent = nullptr);
    QComboBox* modeBox() const { return mode_; }

  private:
    QComboBox* mode_;
};

// The right pane: the target side in one of three modes (the local encryption box, an FTP
// server, a network share), each with its header and its list; only the current mode's are
// shown. In the encryption-box mode, rows dragged to the left pane are decrypted into the
// left folder and files dropped from the file manager are encrypted into the box.
class CRightPane : public gui::PaneWidget {
  public:
    explicit CRightPane(QWidget* parent = nullptr);
    ~CRightPane() override;

    // The actions its gestures call and the share of share mode (owned by the main window);
    // without actions the gestures do nothing, without a share none is connected.
    void SetActions(commands::Actions* actions, const commands::SharePlace* share);
    // Lists the FTP mode's folder again (set by the FTP mode's parts).
    std::function<void()> refreshFtp;
    // Lists the share mode's folder again (set by the share mode's parts).
    std::function<void()> refreshShare;
    // Whether an encryption box folder about to be shown exists; a missing one is reported by
    // it (with its path) and may be replaced. Unset: the plain message
    // "加密箱目录不存在，请重新设置".
    std::function<bool(const std::string& folder)> checkEncryptBox;

    // gui::PaneWidget (the local list's folder, without the trailing "/")
    void SetFolder(const std::string& folder) override;
    std::string Folder() const override;
    void Reload() override { RefreshRight(); }

    // Shows the page and sets the right-pane mode. A value outside the enum (a mode box with
    // more entries) shows the encryption box without listing it again.
    void SwitchMode(RightPage page);
    // Lists the current mode's folder again.
    void RefreshRight();
    // Decrypts the visible list's selection into the left folder (FTP mode: downloads it): the
    // action of "解密文件".
    void DecryptOrDownload();
    // Files dropped from the file manager on a right list.
    void FilesDropped(const std::vector<std::string>& paths);
    // The context menu of the local list: the list's own items, then "<-文件解密".
    QMenu* BuildContextMenu();

    // Puts a mode's own header and list in place of its placeholders.
    void SetModeParts(RightPage page, QWidget* header, QWidget* list);

    CDirListCtrl* localList() const { return local_; }
    CLocalDirDlg* localHeader() const { return localHeader_; }
    // Whether a drop is taken by the right lists, and its handling (rows of the left list are
    // encrypted by the drop rules, files from the file manager into the current place).
    bool AcceptsDrop(const DropInfo& drop) const;
    void Dropped(const DropInfo& drop);

    QWidget* header(int index) const;
    QWidget* list(int index) const;
    int currentIndex() const;

  private:
    void OnlyEncryptedClicked(bool checked);
    void GoToEncryptBox();
    void ModeChosen(QComboBox* box, RightPage own, int chosen);
    QTreeWidget* MakePlaceholderList(int columns);

    QStackedWidget* headers_ = nullptr;
    QStackedWidget* lists_ = nullptr;
    CLocalDirDlg* localHeader_ = nullptr;
    CDirListCtrl* local_ = nullptr;
    commands::Actions* actions_ = nullptr;
    const commands::SharePlace* share_ = nullptr;
};

}  // namespace panes
