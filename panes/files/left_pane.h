#pragma once
#include <QWidget>
#include <string>

#include "gui/pane_slot.h"

class QFileSystemModel;
class QLabel;
class QMenu;
class QPushButton;
class QSplitter;
class QToolButton;
class QTreeView;

namespace commands {
class Actions;
}

namespace panes {

class CDirListCtrl;
class CDriverCombo;
struct DropInfo;

inline constexpr const char* kDecryptBoxMissingText = "解密箱目录不存在，请重新设置";

// Header of the left pane: the computer picture, "请选择要加密的文件或文件夹", the place box, the
// up button and "转到解密箱".
class CLeftDlgNew : public QWidget {
  public:
    explicit CLeftDlgNew(QWidget* parent = nullptr);
    CDriverCombo* placeBox() const { return placeBox_; }
    QToolButton* upButton() const { return up_; }
    QPushButton* decryptBoxButton() const { return decryptBox_; }

  private:
    CDriverCombo* placeBox_;
    QToolButton* up_;
    QPushButton* decryptBox_;
};

// The left pane: the local file system (header, folder tree, file list), where the user picks
// what to encrypt. The tree follows the list: the listed folder's node is expanded to and
// selected. Dragging rows onto a right-pane list encrypts them by the settings' rules.
// Its gestures (drops, context menu, keys of its list) call the actions it is given.
class CLeftPane : public gui::PaneWidget {
  public:
    explicit CLeftPane(QWidget* parent = nullptr);
    ~CLeftPane() override;

    // gui::PaneWidget (Folder without the trailing "/")
    void SetFolder(const std::string& folder) override;
    std::string Folder() const override;
    void Reload() override;
    std::optional<QSize> TreeSize() const override;
    std::optional<QSize> ListSize() const override;

    // The actions its gestures call (owned by the main window); none: the gestures do nothing.
    void SetActions(commands::Actions* actions);

    // Encrypts the left selection by the encryption rule, to the user himself or to others:
    // the action of the buttons "加密给自己" and "加密给...".
    void EncryptSelection(bool toSelf);
    // The context menu's "文件加密->" (FTP mode: "上传").
    void EncryptToOthersByMenu();
    // The context menu for the current mode (the list's own items, then "文件加密->" or
    // "上传"), shown at `globalPos`; the menu is returned by
    // BuildContextMenu for inspection.
    QMenu* BuildContextMenu();
    void ShowContextMenu(const QPoint& globalPos);

    CDirListCtrl* list() const { return list_; }
    CLeftDlgNew* header() const { return header_; }
    QTreeView* tree() const { return tree_; }

  private:
    void GoToDecryptBox();
    void TreeNodeChosen(const QModelIndex& index);
    // Expands the folder tree down to `folder` and makes its node the selected one.
    void FollowInTree(const std::string& folder);
    bool AcceptsDrop(const DropInfo& drop) const;
    void Dropped(const DropInfo& drop);

    CLeftDlgNew* header_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QTreeView* tree_ = nullptr;
    QFileSystemModel* treeModel_ = nullptr;
    CDirListCtrl* list_ = nullptr;
    commands::Actions* actions_ = nullptr;
    bool following_ = false;  // the tree follows the list: its node changes list nothing
};

}  // namespace panes
