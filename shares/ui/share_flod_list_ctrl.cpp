/*
 * Shows the shares of an SMB server root or the contents of a share folder, and runs each server
 * operation (login, listing, opening, deleting, renaming, new folder) as a job on a ShareWorker.
 * Each job gets a ShareSession and returns a continuation that later updates the rows or reports a
 * failure. listing_ numbers the listings, so only the latest answer is shown, and only while
 * connected_. current_ changes only when a listing succeeds, so row names are always resolved
 * against the folder on screen. TryLogin tests a login on a separate session before handing it to
 * the worker.
 */
#include "shares/ui/share_flod_list_ctrl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFileIconProvider>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMimeDatabase>
#include <QUrl>
#include <algorithm>
#include <cctype>

#include "commands/delete_confirmation.h"
#include "panes/files/dir_list_rules.h"
#include "panes/ftp/input_file_name_dlg.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "shares/active_logins.h"
#include "shares/credential_store.h"
#include "shares/share_texts.h"
#include "shares/ui/share_login_dlg.h"
#include "shares/ui/share_worker.h"

namespace shares {
namespace {

using platform::vfs::EntryInfo;
using platform::vfs::EntryKind;
using platform::vfs::VfsError;
using platform::vfs::VfsStatus;

// Each row keeps its raw server name and its entry kind in the name column under these roles.
// Later actions read these values rather than the displayed text.
constexpr int kNameRole = Qt::UserRole;
constexpr int kKindRole = Qt::UserRole + 1;
// The type the panes give rows dragged between them.
constexpr const char* kRowsMime = "application/x-orvo-pane-rows";

// The server as the keyring names it: the port only when it is not the default.
std::string KeyringServer(const SharePath& where) {
    // The name is lowercased so any spelling of one server shares a keyring entry. For example,
    // "Files" on port 8445 gives "files:8445", and on port 0 or 445 gives "files".
    std::string server = where.server;
    std::transform(server.begin(), server.end(), server.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (where.port != 0 && where.port != 445)
        server += ":" + std::to_string(where.port);
    return server;
}

// Keeps only the server and port; the login dialog names the server, not a folder of it.
SharePath ServerRootOf(SharePath path) {
    path.share.clear();
    path.components.clear();
    return path;
}

// The login dialog over `parent`.
bool AskWithDialog(QWidget* parent, const SharePath& server, Credentials& login, bool& remember) {
    // The dialog is prefilled with the user and domain of the failed attempt.
    CShareLoginDlg dialog(QString::fromStdString(ServerRootOf(server).Unc()),
                          QString::fromStdString(login.user), QString::fromStdString(login.domain),
                          parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // login and remember are overwritten only when the dialog is accepted.
    login = dialog.Login();
    remember = dialog.Remember();
    return true;
}

bool OpenWithDesktop(const std::string& localPath) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(localPath)));
}

// Copies the share file `url` into a new private folder (0700) of the scratch area and gives
// the local path; the local name is the row's name, which passed IsSafeEntryName.
VfsStatus CopyToScratch(ShareSession& session, const std::string& url, const std::string& name,
                        std::string& localPath) {
    // An empty pattern means there is no scratch area, which is reported as an I/O failure.
    const std::string pattern = platform::JobFolderPattern("tmp", "open");
    if (pattern.empty())
        return VfsStatus::Fail(VfsError::kIo);
    std::string folder = pattern;
    // mkdtemp fills in the template in place, so a writable copy is passed; afterwards it holds
    // the new folder's path.
    if (mkdtemp(folder.data()) == nullptr)
        return platform::vfs::FromErrno(errno);
    // The local name is checked again here; a refused name fails as an invalid path.
    const auto target = LocalChildPath(folder, name);
    if (!target)
        return VfsStatus::Fail(VfsError::kInvalidPath);
    std::unique_ptr<platform::vfs::ReadStream> in;
    VfsStatus status = session.OpenRead(url, in);
    if (!status.ok())
        return status;
    auto local = platform::vfs::MakeLocalFileSystem();
    std::unique_ptr<platform::vfs::WriteStream> out;
    // The folder was just created, so CreateNew meets no existing file.
    status = local->CreateNew(*target, out);
    if (!status.ok())
        return status;
    status = platform::vfs::CopyStream(*in, *out);
    if (!status.ok()) {
        // The write stream is closed before the partial copy is unlinked, so no incomplete file
        // stays under the row's name.
        out.reset();
        unlink(target->c_str());
        return status;
    }
    localPath = *target;
    return VfsStatus::Ok();
}

}  // namespace

CShareFlodListCtrl::CShareFlodListCtrl(QWidget* parent)
    : QTreeWidget(parent), worker_(std::make_unique<ShareWorker>()) {
    setObjectName("shareList");
    setRootIsDecorated(false);
    // ExtendedSelection allows several rows to be picked for delete and decrypt; only open and
    // rename want exactly one.
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setHeaderLabels({QStringLiteral("名称"), QStringLiteral("大小"), QStringLiteral("类型"),
                     QStringLiteral("修改时间")});
    setColumnWidth(panes::kColumnName, 160);
    setColumnWidth(panes::kColumnSize, 80);
    setColumnWidth(panes::kColumnType, 80);
    setColumnWidth(panes::kColumnTime, 80);
    setDragEnabled(true);
    // Rows can be dragged out but nothing is dropped onto the list; the drag's content comes from
    // dragData.
    setDragDropMode(QAbstractItemView::DragOnly);
    openLocal = OpenWithDesktop;
    askLogin = [this](const SharePath& server, Credentials& login, bool& remember) {
        return AskWithDialog(this, server, login, remember);
    };
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this] { OpenSelected(); });
}

CShareFlodListCtrl::~CShareFlodListCtrl() {
    // The worker first: no answer may arrive once the list is going.
    worker_.reset();
    // Each TryLogin still waiting pushed one wait cursor. Its continuation will never run now, so
    // the cursor is popped here to leave the application's cursor stack balanced.
    for (; waitCursors_ > 0; --waitCursors_)
        QGuiApplication::restoreOverrideCursor();
}

bool CShareFlodListCtrl::Busy() const {
    // Counts jobs queued and running alike.
    return worker_->Pending() > 0;
}

std::string CShareFlodListCtrl::FolderUrl() const {
    if (!connected_)
        return {};
    std::string url = current_.Url();
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    return url;
}

void CShareFlodListCtrl::Connect(const SharePath& where) {
    TryLogin(where, nullptr, false);
}

void CShareFlodListCtrl::TryLogin(const SharePath& where, const Credentials* given, bool remember) {
    // A null `given` means a first attempt from Connect; otherwise the credentials come from the
    // login dialog.
    const bool asked = given != nullptr;
    const Credentials typed = asked ? *given : Credentials{};
    // The wait cursor while the server is asked; the window itself stays usable.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    ++waitCursors_;
    // Everything is captured by value because the job runs on the worker thread.
    worker_->Run([this, where, asked, typed, remember](ShareSession&) -> ShareWorker::Continuation {
        Credentials login = typed;
        // An automatic attempt tries this program's active login for the server first, then a
        // password recalled from the keyring, and otherwise goes on as a guest.
        if (!asked) {
            if (auto active = ActiveLogins::Instance().Find(where)) {
                login = *active;
            } else {
                SecretKey key{"smb", KeyringServer(where), ""};
                if (auto password = CredentialStore::Instance().RecallAnyUser(key))
                    login = Credentials(key.user, "", *password);
            }
        }
        // A session of its own: the list's session keeps its login until this one is proven.
        ShareSession probe(login, ShareWorker::Options());
        const VfsStatus status = probe.Connect(where.Url());
        // A login is saved to the keyring only after it worked, only when typed into the dialog
        // with remember set, and never for the guest login.
        if (status.ok() && asked && remember && !login.Anonymous())
            CredentialStore::Instance().Remember({"smb", KeyringServer(where), login.user},
                                                 login.password);
        return [this, where, asked, login, status] {
            --waitCursors_;
            QGuiApplication::restoreOverrideCursor();
            if (status.ok()) {
                // On success the login is shared with other jobs, the worker's own session
                // switches to it, and the folder is listed.
                ActiveLogins::Instance().Put(where, login);
                worker_->UseLogin(login);
                connected_ = true;
                ShowFolder(where);
                if (onConnected)
                    onConnected(where);
                return;
            }
            // Only an automatic attempt leads to the dialog. The retry passes `given`, so a second
            // denial shows the failure message instead of asking again.
            if (status.code == VfsError::kAccessDenied && !asked) {
                Credentials next(login.user, login.domain, "");
                bool keep = false;
                if (askLogin && askLogin(where, next, keep))
                    TryLogin(where, &next, keep);
                return;  // cancelled: nothing to tell
            }
            platform::ShowMessageBox(kShareConnectFailedText);
        };
    });
}

void CShareFlodListCtrl::Disconnect() {
    // Raising the serial makes any listing already on its way fail the check in ShowFolder.
    ++listing_;  // answers still on their way are not shown
    clear();
    connected_ = false;
}

void CShareFlodListCtrl::ShowFolder(const SharePath& folder) {
    // The serial taken here is compared when the answer arrives.
    const unsigned serial = ++listing_;
    worker_->Run([this, folder, serial](ShareSession& session) -> ShareWorker::Continuation {
        std::vector<EntryInfo> entries;
        const VfsStatus status = session.List(folder.Url(), entries);
        return [this, folder, serial, status, entries = std::move(entries)]() mutable {
            // An answer is dropped when a newer listing was asked for or the list was disconnected
            // in the meantime.
            if (serial == listing_ && connected_)
                Listed(folder, status, std::move(entries));
        };
    });
}

void CShareFlodListCtrl::Refresh() {
    if (connected_)
        ShowFolder(current_);
}

void CShareFlodListCtrl::Listed(const SharePath& folder, VfsStatus status,
                                std::vector<EntryInfo> entries) {
    // A failed listing leaves current_ and the rows unchanged, so "上" and refresh still act on the
    // folder shown.
    if (!status.ok()) {
        Fail(folder.Unc(), status);
        return;
    }
    current_ = folder;
    setUpdatesEnabled(false);
    clear();
    // VisibleEntries drops names that cannot stand as one local name and, with the filter on,
    // anything that is not an encrypted file.
    for (const EntryInfo& entry : VisibleEntries(entries, onlyEncrypted_))
        AddRow(entry);
    setUpdatesEnabled(true);
    if (onFolderChanged)
        onFolderChanged();
}

void CShareFlodListCtrl::AddRow(const EntryInfo& entry) {
    // The icon provider and MIME database are built once and shared by every row.
    static const QFileIconProvider icons;
    static const QMimeDatabase mimes;
    auto* item = new QTreeWidgetItem(this);  // owned by the list
    const QString name = QString::fromStdString(entry.name);
    item->setText(panes::kColumnName, name);
    item->setData(panes::kColumnName, kNameRole, name);
    item->setData(panes::kColumnName, kKindRole, static_cast<int>(entry.kind));
    if (entry.kind == EntryKind::kFile) {
        item->setIcon(panes::kColumnName, icons.icon(QFileIconProvider::File));
        item->setText(panes::kColumnSize, QString::fromStdString(panes::SizeText(entry.size)));
        // The type comes from the name's extension alone; no file content is read.
        item->setText(panes::kColumnType,
                      mimes.mimeTypeForFile(name, QMimeDatabase::MatchExtension).comment());
    } else {
        item->setIcon(panes::kColumnName,
                      icons.icon(entry.kind == EntryKind::kShare ? QFileIconProvider::Network
                                                                 : QFileIconProvider::Folder));
        item->setText(panes::kColumnType,
                      mimes.mimeTypeForName(QStringLiteral("inode/directory")).comment());
    }
    // A time of zero or less leaves the column empty.
    if (entry.modified > 0)
        item->setText(panes::kColumnTime, QString::fromStdString(panes::TimeText(entry.modified)));
}

void CShareFlodListCtrl::Fail(const std::string& what, VfsStatus status) {
    platform::ShowMessageBox(what + "\n" + ShareFailureText(status.code));
}

void CShareFlodListCtrl::GoUp() {
    if (!connected_ || current_.IsServerRoot())
        return;  // the server root is the top
    ShowFolder(current_.Parent());
}

QTreeWidgetItem* CShareFlodListCtrl::OnlySelected() const {
    const QList<QTreeWidgetItem*> items = selectedItems();
    // Null unless exactly one row is selected.
    return items.size() == 1 ? items.front() : nullptr;
}

std::string CShareFlodListCtrl::RowUrl(const QTreeWidgetItem* item) const {
    const auto child = current_.Child(item->data(0, kNameRole).toString().toStdString());
    // A name Child refuses gives an empty URL, and callers skip it.
    return child ? child->Url() : std::string();
}

std::vector<std::string> CShareFlodListCtrl::SelectedEncrypted() const {
    std::vector<std::string> urls;
    if (!connected_)
        return urls;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = topLevelItem(i);
        const std::string name = item->data(0, kNameRole).toString().toStdString();
        // Only selected files with encrypted names count; folders and shares are skipped.
        if (item->isSelected() &&
            item->data(0, kKindRole).toInt() == static_cast<int>(EntryKind::kFile) &&
            IsEncryptedName(name)) {
            const std::string url = RowUrl(item);
            if (!url.empty())
                urls.push_back(url);
        }
    }
    return urls;
}

void CShareFlodListCtrl::OpenSelected() {
    const QTreeWidgetItem* item = OnlySelected();
    if (item == nullptr || !connected_)
        return;
    const std::string name = item->data(0, kNameRole).toString().toStdString();
    const auto child = current_.Child(name);
    if (!child)
        return;
    // Folders and shares open as a new listing.
    if (item->data(0, kKindRole).toInt() != static_cast<int>(EntryKind::kFile)) {
        ShowFolder(*child);
        return;
    }
    // An encrypted file goes to onDecrypt as a one-element list instead of being opened.
    if (IsEncryptedName(name)) {
        if (onDecrypt)
            onDecrypt({child->Url()});
        return;
    }
    OpenFile(name);
}

void CShareFlodListCtrl::OpenFile(const std::string& name) {
    const auto child = current_.Child(name);
    if (!child)
        return;
    const std::string url = child->Url();
    // The copy runs on the worker; the desktop opens the local file only when the continuation
    // runs.
    worker_->Run([this, url, name](ShareSession& session) -> ShareWorker::Continuation {
        std::string local;
        const VfsStatus status = CopyToScratch(session, url, name, local);
        return [this, name, status, local] {
            if (!status.ok()) {
                Fail(name, status);
                return;
            }
            // With no opener set, or when it returns false, the user is told that no program can
            // open the file.
            if (!openLocal || !openLocal(local))
                platform::ShowMessageBox("没有可以打开此文件的程序：" + name);
        };
    });
}

void CShareFlodListCtrl::DeleteSelected() {
    // At the server root the rows are shares, and nothing is deleted.
    if (!connected_ || current_.IsServerRoot())
        return;  // shares themselves are not deleted from here
    std::vector<std::string> names;
    for (const QTreeWidgetItem* item : selectedItems())
        names.push_back(item->data(0, kNameRole).toString().toStdString());
    if (names.empty())
        return;
    if (!commands::ConfirmDeletion(names, commands::DeletionKind::PermanentOnShare))
        return;
    // The folder is copied now, so a listing started during the job cannot change which folder the
    // names are resolved in.
    const SharePath folder = current_;
    worker_->Run([this, folder, names](ShareSession& session) -> ShareWorker::Continuation {
        std::string failed;
        VfsStatus last;
        // Deletion goes on after a failure. The failed names are joined by newlines and only the
        // last error is shown; for example, if "a" and "b" fail, "a\nb" is shown with b's error.
        for (const std::string& name : names) {
            const auto child = folder.Child(name);
            const VfsStatus status =
                child ? session.RemoveTree(child->Url()) : VfsStatus::Fail(VfsError::kInvalidPath);
            if (!status.ok()) {
                failed += (failed.empty() ? "" : "\n") + name;
                last = status;
            }
        }
        return [this, failed, last] {
            if (!failed.empty())
                Fail(failed, last);
            // The folder is listed again in every case, since some entries may be gone even when
            // others failed.
            Refresh();
        };
    });
}

void CShareFlodListCtrl::RenameSelected() {
    const QTreeWidgetItem* item = OnlySelected();
    if (item == nullptr || !connected_ || current_.IsServerRoot())
        return;
    const QString old = item->data(0, kNameRole).toString();
    panes::CInputFileNameDlg dialog(old, old, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const std::string wanted = dialog.NewName().toStdString();
    const auto from = current_.Child(old.toStdString());
    const auto to = current_.Child(wanted);
    // Both names must be valid child names before they are compared; an unchanged name then ends
    // quietly without a call to the server.
    if (!from || !to) {
        platform::ShowMessageBox(kBadEntryNameText);
        return;
    }
    if (wanted == old.toStdString())
        return;
    worker_->Run([this, from = from->Url(), to = to->Url(),
                  wanted](ShareSession& session) -> ShareWorker::Continuation {
        const VfsStatus status = session.RenameNoReplace(from, to);
        return [this, status, wanted] {
            if (!status.ok())
                Fail(wanted, status);
            Refresh();
        };
    });
}

void CShareFlodListCtrl::NewFolder() {
    if (!connected_ || current_.IsServerRoot())
        return;
    // The dialog has no old name and offers the default new-folder name.
    panes::CInputFileNameDlg dialog(QString(), QString::fromUtf8(panes::kNewFolderName), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const std::string wanted = dialog.NewName().toStdString();
    const auto folder = current_.Child(wanted);
    if (!folder) {
        platform::ShowMessageBox(kBadEntryNameText);
        return;
    }
    worker_->Run(
        [this, url = folder->Url(), wanted](ShareSession& session) -> ShareWorker::Continuation {
            const VfsStatus status = session.MakeFolder(url);
            return [this, status, wanted] {
                if (!status.ok())
                    Fail(wanted, status);
                Refresh();
            };
        });
}

void CShareFlodListCtrl::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Backspace:
            GoUp();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            OpenSelected();
            return;
        case Qt::Key_Delete:
            DeleteSelected();
            return;
        case Qt::Key_F2:
            RenameSelected();
            return;
        case Qt::Key_F5:
            Refresh();
            return;
        default:
            QTreeWidget::keyPressEvent(event);
    }
}

QMenu* CShareFlodListCtrl::BuildContextMenu() {
    auto* menu = new QMenu(this);
    menu->setObjectName("shareMenu");
    // A new menu is built for each right click and is deleted once it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Rename, delete and new folder need a folder inside a share, not the server root.
    const bool inShare = connected_ && !current_.IsServerRoot();
    QAction* open = menu->addAction(QStringLiteral("打开"));
    open->setEnabled(OnlySelected() != nullptr);
    connect(open, &QAction::triggered, this, [this] { OpenSelected(); });
    QAction* decrypt = menu->addAction(QStringLiteral("<-文件解密"));
    connect(decrypt, &QAction::triggered, this, [this] {
        // The action is always enabled; with no encrypted file selected, onDecrypt gets an empty
        // list.
        if (onDecrypt)
            onDecrypt(SelectedEncrypted());
    });
    menu->addSeparator();
    QAction* rename = menu->addAction(QStringLiteral("重命名"));
    rename->setEnabled(inShare && OnlySelected() != nullptr);
    connect(rename, &QAction::triggered, this, [this] { RenameSelected(); });
    QAction* remove = menu->addAction(QStringLiteral("删除"));
    remove->setEnabled(inShare && !selectedItems().isEmpty());
    connect(remove, &QAction::triggered, this, [this] { DeleteSelected(); });
    QAction* folder = menu->addAction(QStringLiteral("新建文件夹"));
    folder->setEnabled(inShare);
    connect(folder, &QAction::triggered, this, [this] { NewFolder(); });
    menu->addSeparator();
    QAction* refresh = menu->addAction(QStringLiteral("刷新"));
    connect(refresh, &QAction::triggered, this, [this] { Refresh(); });
    return menu;
}

void CShareFlodListCtrl::contextMenuEvent(QContextMenuEvent* event) {
    BuildContextMenu()->popup(event->globalPos());
}

QStringList CShareFlodListCtrl::mimeTypes() const {
    // The one type that rows dragged between panes carry.
    return {QString::fromUtf8(kRowsMime)};
}

QMimeData* CShareFlodListCtrl::mimeData(const QList<QTreeWidgetItem*>&) const {
    // The items passed in are not looked at; without dragData this returns null, and no drag
    // starts.
    return dragData ? dragData() : nullptr;
}

}  // namespace shares
