#pragma once
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/vfs.h"
#include "shares/credentials.h"
#include "shares/share_path.h"

class QMenu;
class QMimeData;

namespace shares {

class ShareWorker;

// The share list: the shares of a server root or the folders and files of a share folder, with
// the columns "名称", "大小", "类型", "修改时间". Every call to the server runs on the list's
// worker thread; the rows change when its answer is back. Names from the server that could not
// stand as one local name ("/", ".", "..") are not shown, so nothing built from a row can point
// outside its folder.
class CShareFlodListCtrl : public QTreeWidget {
  public:
    explicit CShareFlodListCtrl(QWidget* parent = nullptr);
    ~CShareFlodListCtrl() override;

    // Logs on to the server of `where` and shows it: first as the login this program already
    // made to that server, else a remembered one, else as a guest; when the server wants
    // another, the login dialog asks (cancelling it ends quietly). A failure is told.
    void Connect(const SharePath& where);
    // Empties the list; the login stays known for the jobs.
    void Disconnect();
    // Lists `folder` (the shares at a server root).
    void ShowFolder(const SharePath& folder);
    void Refresh();
    // One level up; the server root stays.
    void GoUp();
    // Enter or a double click on one row: a folder opens, an encrypted file is decrypted into
    // the left pane's folder, any other file is copied into a private folder and opened by the
    // desktop's program for it.
    void OpenSelected();
    // After our own confirmation (permanent; "取消" is the default), removes the selected rows,
    // folders with everything in them.
    void DeleteSelected();
    // Renames the one selected row through the name-entry dialog.
    void RenameSelected();
    // Makes a folder named through the name-entry dialog.
    void NewFolder();
    // Shows only files whose names end in ".p7m" (any case); takes effect with the next listing.
    void SetOnlyEncrypted(bool only) { onlyEncrypted_ = only; }
    bool OnlyEncrypted() const { return onlyEncrypted_; }
    // The context menu: "打开", "<-文件解密", "重命名", "删除", "新建文件夹", "刷新".
    QMenu* BuildContextMenu();

    bool Connected() const { return connected_; }
    const SharePath& current() const { return current_; }
    // The current folder as "smb://server[:port]/share/dir"; empty when not connected.
    std::string FolderUrl() const;
    // The selected encrypted files as smb:// addresses, in list order.
    std::vector<std::string> SelectedEncrypted() const;
    // Calls to the server queued or running.
    bool Busy() const;

    // Called after a connection succeeded (with the path typed) and after each listing.
    std::function<void(const SharePath& typed)> onConnected;
    std::function<void()> onFolderChanged;
    // Decrypts the given smb:// addresses into the left pane's folder.
    std::function<void(const std::vector<std::string>& urls)> onDecrypt;
    // The drag data of rows dragged out of the list; none: no drag.
    std::function<QMimeData*()> dragData;
    // Opens a local file with the desktop's program; false when none can.
    std::function<bool(const std::string& localPath)> openLocal;
    // Asks for a login; false when cancelled. Set to the dialog; tests answer it.
    std::function<bool(const SharePath& server, Credentials& login, bool& remember)> askLogin;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override;
    QStringList mimeTypes() const override;

  private:
    struct Row;
    void TryLogin(const SharePath& where, const Credentials* given, bool remember);
    void Listed(const SharePath& folder, platform::vfs::VfsStatus status,
                std::vector<platform::vfs::EntryInfo> entries);
    void AddRow(const platform::vfs::EntryInfo& entry);
    void Fail(const std::string& what, platform::vfs::VfsStatus status);
    QTreeWidgetItem* OnlySelected() const;
    std::string RowUrl(const QTreeWidgetItem* item) const;
    void OpenFile(const std::string& name);

    std::unique_ptr<ShareWorker> worker_;
    SharePath current_;
    bool connected_ = false;
    bool onlyEncrypted_ = false;
    unsigned listing_ = 0;
    int waitCursors_ = 0;  // connections under way, each with the wait cursor set  // the latest
                           // listing asked for; older answers are dropped
};

}  // namespace shares
