#pragma once
#include <QTreeView>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/delete_command.h"
#include "commands/rename_command.h"
#include "panes/files/dir_list_model.h"

class QMenu;

namespace commands {
class Actions;
}

namespace panes {

inline constexpr int kRoleRight = 0;
inline constexpr int kRoleLeft = 1;

// Mime format of rows dragged out of a pane list: the text "left" or "right", then the paths,
// each preceded by a NUL (a file name may hold any other byte).
inline constexpr const char* kPaneRowsMime = "application/x-orvo-pane-rows";

// What was dropped on a list: rows of a pane list (source "left" or "right") or files from the
// file manager (source empty), and whether Ctrl was held.
struct DropInfo {
    std::string source;
    std::vector<std::string> paths;
    bool ctrl = false;
    bool fromPane() const { return !source.empty(); }
};
// Reads the dropped data; nullopt when it carries neither pane rows nor local files.
std::optional<DropInfo> ReadDrop(const QMimeData* data, bool ctrl);

inline constexpr const char* kDeleteQuestionText = commands::kDeleteQuestionText;
inline constexpr const char* kNoApplicationText = "没有可以打开此文件的应用程序：";

// The folder list of both panes: one local folder in report view ("名称", "大小", "类型",
// "修改时间"). Keys: Backspace goes up, Enter opens, Delete moves to the trash, F2 renames, F5
// lists again,
// Ctrl+A selects every row. A double-click opens. The owner learns of every listing through
// `onFolderChanged` and of the right button through `onContextMenu`; drops are handed to
// `onDrop`.
class CDirListCtrl : public QTreeView {
  public:
    CDirListCtrl(int role, QWidget* parent = nullptr);

    // The actions of its keys and double-click (owned by the main window); without them an
    // encrypted file is not opened.
    void SetActions(commands::Actions* actions) { actions_ = actions; }
    // Who asks for a new name and who opens a plain file; none: the name-entry dialog
    // "输入新名称" and the desktop's program.
    void SetNamePrompt(commands::NamePrompt* prompt) { namePrompt_ = prompt; }
    void SetFileOpener(commands::FileOpener* opener) { fileOpener_ = opener; }

    // Lists the folder and tells the owner.
    void ShowFolder(const std::string& path);
    // Shows the parent folder; at the root nothing happens.
    void GoUp();
    // Exactly one row selected: a folder is entered, an encrypted file is queued for decryption
    // into the left pane's folder, any other file is opened with the desktop's program (when
    // the desktop has none for its type, the user is told so).
    void OpenSelected();
    // Moves the selected rows to the desktop's trash after the user confirmed.
    void DeleteSelected();
    // Renames the one selected row (keeping the extension of a file when none is typed).
    void RenameSelected();
    // Asks for a name and makes a new folder in the current folder, then selects it.
    void NewFolder();
    // The list's own items of a context menu: "打开", "重命名" (one row selected), "删除" (rows
    // selected), "新建文件夹", "刷新".
    void AddListActions(QMenu* menu);
    // Header click: the same column flips the direction, another one sorts ascending. The list
    // starts sorted by name, ascending, and every listing keeps the order chosen.
    void SortByColumn(int column);
    // The current folder, ending with "/".
    const std::string& CurrentFolder() const { return folder_; }

    void SetOnlyEncrypted(bool only) { onlyEncrypted_ = only; }
    bool OnlyEncrypted() const { return onlyEncrypted_; }
    // Whether the sorted column's header shows the sort arrow (the left pane's list).
    void SetShowArrows(bool show);
    int SortColumn() const { return sortColumn_; }
    bool Ascending() const { return ascending_; }

    int role() const { return role_; }
    DirListModel* listModel() const { return model_; }
    // Full paths of the selected rows, in list order.
    std::vector<std::string> SelectedPaths() const;
    // Selected row numbers in list order.
    std::vector<int> SelectedRows() const;
    // Selects exactly the rows with these names (for tests and after a rename).
    void SelectNames(const std::vector<std::string>& names);
    // The mime data a drag of the selected rows carries.
    QMimeData* DragData() const;

    std::function<void()> onFolderChanged;
    std::function<void(const QPoint& globalPos)> onContextMenu;
    // Whether a drop of this kind is taken here (decides the drag feedback).
    std::function<bool(const DropInfo& drop)> acceptsDrop;
    // A drop that was taken; called from the event loop after the drop has finished, so that
    // dialogs it opens do not run inside the drag.
    std::function<void(const DropInfo& drop)> onDrop;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void EnteredFolder(const std::string& path);
    void ShowSortIndicator();
    void OpenWithDesktop(const std::string& path);

    int role_;
    DirListModel* model_;
    std::string folder_;
    bool onlyEncrypted_ = false;
    bool showArrows_ = false;
    int sortColumn_ = 0;
    bool ascending_ = true;
    commands::Actions* actions_ = nullptr;
    commands::NamePrompt* namePrompt_ = nullptr;
    commands::FileOpener* fileOpener_ = nullptr;
};

}  // namespace panes
