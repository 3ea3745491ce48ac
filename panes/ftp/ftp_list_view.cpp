/*
 * Connects one FTP session to its remote file list and the server bar. Actions in the list or the
 * bar become session requests (change folder, refresh, delete, rename, make folder), and listings
 * come back as kWmFtpListReady messages through a RouterPort, which refill the list and the path
 * history. Transfers build FtpTransferItem batches from the selection or from local paths and hand
 * them to StartFtpJob after checking that the session is logged in and that no transfer is
 * running. AttachBar must be called for the path box to follow the folder; without a bar only the
 * list changes.
 */
#include "panes/ftp/ftp_list_view.h"

#include <QComboBox>
#include <QDir>
#include <QMenu>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "commands/delete_confirmation.h"
#include "ftp/ftp_messages.h"
#include "ftp/ftp_object.h"
#include "gui/router_port.h"
#include "panes/ftp/ftp_dir_list.h"
#include "panes/ftp/ftp_job_starter.h"
#include "panes/ftp/ftp_server_dlg.h"
#include "panes/ftp/input_file_name_dlg.h"
#include "panes/ftp/remote_path.h"
#include "panes/recipients/recipient_resolution.h"
#include "platform/message_box.h"
#include "store/config_store.h"

namespace panes {
namespace {

namespace fs = std::filesystem;

// Reads the leading decimal digits and stops at the first other character: "12K" gives 12, and a
// text with no leading digit gives 0.
std::uint64_t LeadingNumber(const std::string& text) {
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

}  // namespace

CFtpListView::CFtpListView(ftp::CFtpObject& session, QWidget* parent)
    : QWidget(parent), session_(session), list_(new CFtpDirList(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list_);
    // The port is the session's state sink, so listings for this session arrive in OnMessage.
    port_ = new gui::RouterPort(this, [this](const platform::Message& m) { OnMessage(m); });
    session_.SetStateSink(port_->id());
    list_->onKey = [this](int key) { OnKey(key); };
    list_->onOpen = [this] { OpenRemote(); };
    list_->onContextMenu = [this](const QPoint& pos) {
        // The menu is deleted as soon as exec() returns.
        std::unique_ptr<QMenu> menu(BuildContextMenu());
        menu->exec(pos);
    };
}

CFtpListView::~CFtpListView() {
    // Another view may have taken the sink since; it is cleared only while it is still this view's
    // port, so that view's registration stays.
    if (session_.StateSink() == port_->id())
        session_.SetStateSink(0);
}

platform::WindowId CFtpListView::windowId() const {
    return port_->id();
}

bool CFtpListView::Connected() const {
    return session_.Running() && session_.LoggedIn();
}

void CFtpListView::AttachBar(CFtpServerDlg* bar) {
    bar_ = bar;
    bar->onConnect = [this](const ftp::FtpAccountBlock& account) { ConnectFtp(account); };
    bar->onLogout = [this] { LogoutFtp(); };
    bar->onUp = [this] { RemoteUp(); };
    bar->onPathChosen = [this](const std::string& path) { ChangeToPath(path); };
    // A refresh is requested so the list is refilled with the new filter applied.
    bar->onOnlyEncryptedChanged = [this](bool only) {
        SetOnlyEncrypted(only);
        Refresh();
    };
}

void CFtpListView::ConnectFtp(const ftp::FtpAccountBlock& account) {
    // Folders seen on the previous server do not belong to the new account's history.
    history_.ClearHistory();
    // An account whose texts do not fit the session's fields must not leave the previous
    // account in place: the session then gets an empty one and reports the failed login.
    if (session_.SetAccount(account) != 1)
        session_.SetAccount(ftp::FtpAccountBlock{});
    session_.Start();
    // A refresh follows Start only when FtpMode() holds.
    if (FtpMode())
        session_.RequestRefresh();
}

void CFtpListView::EmptyView() {
    history_.ClearHistory();
    list_->Clear();
    if (bar_)
        bar_->pathBox()->clear();
}

void CFtpListView::LogoutFtp() {
    // Outside FtpMode a logout does nothing, and the view keeps its rows.
    if (!FtpMode())
        return;
    session_.Logout();
    EmptyView();
}

void CFtpListView::ClearFtpView() {
    // The rows of a session that is gone are never valid, whichever mode is shown.
    EmptyView();
}

void CFtpListView::Refresh() {
    session_.RequestRefresh();
}

void CFtpListView::RemoteUp() {
    // The parent is computed from the folder current before the request, so the path box moves to
    // that entry if it already holds it.
    const std::string parent = ParentRemotePath(session_.CurrentRemoteDir());
    session_.RequestChangeDirUp();
    RecordRemotePath(parent);
}

void CFtpListView::ChangeToPath(const std::string& path) {
    session_.RequestChangeDir(path);
    RecordRemotePath(path);
}

void CFtpListView::RecordRemotePath(const std::string& path) {
    // Only an existing entry is selected here; a new folder enters the path box when its listing
    // arrives in OnListing.
    if (FtpMode())
        session_.RequestRefresh();
    SelectPathEntry(path);
}

void CFtpListView::SelectPathEntry(const std::string& path) {
    if (!bar_)
        return;
    QComboBox* box = bar_->pathBox();
    // Both sides go through ComparableRemotePath, so two paths match when it maps them to the same
    // text; with no match the box stays as it was.
    const std::string wanted = ComparableRemotePath(path);
    for (int i = 0; i < box->count(); ++i) {
        if (ComparableRemotePath(box->itemText(i).toStdString()) == wanted) {
            box->setCurrentIndex(i);
            return;
        }
    }
}

void CFtpListView::OnMessage(const platform::Message& message) {
    if (message.msg != ftp::kWmFtpListReady)
        return;  // the session's busy/idle states need nothing here
    // The payload is moved out, not copied, into OnListing.
    if (auto* listing = message.PayloadAs<ftp::RemoteList>())
        OnListing(std::move(*listing));
}

void CFtpListView::OnListing(ftp::RemoteList listing) {
    // The listing is paired with whatever folder the session reports when it arrives.
    const std::string folder = session_.CurrentRemoteDir();
    // An empty folder shows no rows: keeping the previous folder's rows would let the user act
    // on names that are not in this folder.
    list_->Populate(listing);
    // StoreHistory returning 1 marks a folder not yet in the history; it is added at the top of
    // the path box, and a known folder only has its entry selected.
    const bool isNew =
        history_.StoreHistory(std::make_unique<ftp::RemoteList>(std::move(listing)), folder) == 1;
    if (!bar_)
        return;
    QComboBox* box = bar_->pathBox();
    if (isNew) {
        box->insertItem(0, QString::fromStdString(folder));
        box->setCurrentIndex(0);
    } else {
        SelectPathEntry(folder);
    }
}

void CFtpListView::OnKey(int key) {
    switch (key) {
        case Qt::Key_Backspace:
            RemoteUp();
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            OpenRemote();
            break;
        case Qt::Key_Delete:
            DeleteSelected();
            break;
        case Qt::Key_F2:
            RenameSelected();
            break;
        case Qt::Key_F5:
            session_.RequestRefresh();
            break;
        default:
            break;
    }
}

void CFtpListView::OpenRemote() {
    const std::vector<int> rows = list_->SelectedRows();
    if (rows.size() != 1)
        return;
    const ftp::FtpListRow& row = list_->Row(rows.front());
    // A row with an empty type is a file and is downloaded to the default folder; any other row is
    // opened as a folder under the current one.
    if (row.type.empty()) {
        DownloadSelected();
        return;
    }
    ChangeToPath(JoinRemotePath(session_.CurrentRemoteDir(), row.name));
}

void CFtpListView::DeleteSelected() {
    std::vector<std::string> names;
    for (int index : list_->SelectedRows()) {
        const ftp::FtpListRow& row = list_->Row(index);
        // "." and ".." are left out only when they are folder rows, so the confirmation lists
        // exactly the names to be deleted.
        if (!(!row.type.empty() && (row.name == "." || row.name == "..")))
            names.push_back(row.name);
    }
    if (!commands::ConfirmDeletion(names, commands::DeletionKind::PermanentOnServer))
        return;
    DeleteSelectedConfirmed();
}

void CFtpListView::DeleteSelectedConfirmed() {
    // The selection is read again after the modal confirmation; nothing is sent when the session
    // is not logged in or nothing is selected.
    const std::vector<int> rows = list_->SelectedRows();
    if (!Connected() || rows.empty())
        return;
    const std::string folder = session_.CurrentRemoteDir();
    for (int index : rows) {
        const ftp::FtpListRow& row = list_->Row(index);
        const bool directory = !row.type.empty();
        // These rows are skipped here too, so the requests match the confirmed names.
        if (directory && (row.name == "." || row.name == ".."))
            continue;
        ftp::FtpTransferItem item;
        item.account = session_.Account();
        item.remoteDirectory = folder;
        item.remoteName = row.name;
        item.isDirectory = directory;
        // One delete request per row, each carrying the session's account and the current folder.
        session_.RequestDelete(item);
    }
}

void CFtpListView::RenameSelected() {
    const std::vector<int> rows = list_->SelectedRows();
    if (rows.size() != 1)
        return;
    const std::string oldName = list_->Row(rows.front()).name;
    if (oldName == "." || oldName == "..")
        return;
    CInputFileNameDlg dialog(QString::fromStdString(oldName), QString::fromStdString(oldName),
                             this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const std::string newName = dialog.NewName().toStdString();
    // An empty name or the unchanged old name sends nothing.
    if (newName.empty() || newName == oldName)
        return;
    // A name that IsPlainRemoteName rejects is refused, and the message shows it.
    if (!IsPlainRemoteName(newName)) {
        platform::ShowMessageBox(kBadRemoteNameText + newName, platform::MB_TOPMOST);
        return;
    }
    const std::string folder = session_.CurrentRemoteDir();
    // Both paths are joined to the same folder, so a rename never moves the entry to another
    // folder.
    session_.RequestRename(JoinRemotePath(folder, oldName), JoinRemotePath(folder, newName));
    if (FtpMode())
        session_.RequestRefresh();
}

void CFtpListView::NewFolder() {
    if (!Connected()) {
        platform::ShowMessageBox(kNotConnectedText, platform::MB_TOPMOST);
        return;
    }
    CInputFileNameDlg dialog(QString(), QString::fromUtf8(kNewFolderName), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const std::string name = dialog.NewName().toStdString();
    if (name.empty())
        return;
    if (!IsPlainRemoteName(name)) {
        platform::ShowMessageBox(kBadRemoteNameText + name, platform::MB_TOPMOST);
        return;
    }
    // Only the name is sent, so the folder is made under the session's current remote folder.
    session_.RequestMakeDir(name);
    if (FtpMode())
        session_.RequestRefresh();
}

bool CFtpListView::CheckIdle() {
    if (!TransferRunning())
        return true;
    platform::ShowMessageBox(kBatchRunningText, platform::MB_TOPMOST);
    return false;
}

bool CFtpListView::DownloadSelected(const std::string& targetFolder) {
    if (!Connected()) {
        platform::ShowMessageBox(kNotConnectedText, platform::MB_TOPMOST);
        return false;
    }
    if (!CheckIdle())
        return false;
    const std::vector<int> rows = list_->SelectedRows();
    if (rows.empty()) {
        platform::ShowMessageBox(kChooseDownloadText, platform::MB_TOPMOST);
        return false;
    }
    std::string folder = targetFolder;
    // The target falls back from the argument to the leftFolder callback and then to the home
    // directory.
    if (folder.empty() && leftFolder)
        folder = leftFolder();
    if (folder.empty())
        folder = QDir::homePath().toStdString();
    // Trailing slashes are removed but a lone root is kept: "/tmp//" becomes "/tmp" and "/" stays
    // "/".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();

    engine::CryptRequest request;
    request.Kind = engine::kKindDecrypt;
    request.SetTarget(folder);
    std::vector<std::shared_ptr<ftp::FtpTransferItem>> items;
    const std::string remoteFolder = session_.CurrentRemoteDir();
    for (int index : rows) {
        const ftp::FtpListRow& row = list_->Row(index);
        request.AddItem(row.name);
        auto item = std::make_shared<ftp::FtpTransferItem>();
        item->account = session_.Account();
        item->remoteDirectory = remoteFolder;
        item->remoteName = row.name;
        item->localDirectory = folder;
        item->localName = row.name;
        item->direction = ftp::TransferDirection::Download;
        item->isDirectory = !row.type.empty();
        // The listed size is read as kilobytes from its leading digits, e.g. "2048" gives 2048 and
        // a non-numeric size gives 0.
        item->expectedSizeKb = LeadingNumber(row.size);
        item->modificationText = row.time;
        items.push_back(std::move(item));
    }
    return StartFtpJob(this, engine::JobKind::DownloadDecrypt, request, session_,
                       std::move(items)) != nullptr;
}

bool CFtpListView::UploadPlain(const std::vector<std::string>& paths) {
    // The idle check comes before the connection check here, the reverse of DownloadSelected.
    if (!CheckIdle())
        return false;
    if (!Connected()) {
        platform::ShowMessageBox(kNotConnectedText, platform::MB_TOPMOST);
        return false;
    }
    engine::CryptRequest request;
    request.Kind = engine::kKindInternal;
    std::vector<std::shared_ptr<ftp::FtpTransferItem>> items;
    const std::string remoteFolder = session_.CurrentRemoteDir();
    for (const auto& path : paths) {
        std::error_code error;
        const fs::path local(path);
        const auto status = fs::status(local, error);
        // Paths that cannot be read or do not exist are skipped without a message; if none are
        // left, nothing starts and false is returned.
        if (error || !fs::exists(status))
            continue;
        auto item = std::make_shared<ftp::FtpTransferItem>();
        item->account = session_.Account();
        item->remoteDirectory = remoteFolder;
        item->localDirectory = local.parent_path().string();
        item->localName = local.filename().string();
        item->remoteName = item->localName;
        item->direction = ftp::TransferDirection::Upload;
        item->isDirectory = fs::is_directory(status);
        if (!item->isDirectory)
            item->expectedSizeKb = fs::file_size(local, error) / 1024;
        items.push_back(std::move(item));
    }
    if (items.empty())
        return false;
    return StartFtpJob(this, engine::JobKind::UploadOnly, request, session_, std::move(items)) !=
           nullptr;
}

bool CFtpListView::UploadEncrypted(const engine::CryptRequest& request) {
    if (!CheckIdle())
        return false;
    if (!Connected()) {
        platform::ShowMessageBox(kNotConnectedText, platform::MB_TOPMOST);
        return false;
    }
    // A single item with no names: the files travel in the request, and the item only carries the
    // account, the remote folder and the direction.
    auto prepared = std::make_shared<ftp::FtpTransferItem>();
    prepared->account = session_.Account();
    prepared->remoteDirectory = session_.CurrentRemoteDir();
    prepared->direction = ftp::TransferDirection::Upload;
    return StartFtpJob(this, engine::JobKind::EncryptUpload, request, session_, {prepared}) !=
           nullptr;
}

bool PrepareEncryptedUpload(const std::vector<std::string>& paths, const std::string& self,
                            engine::CryptRequest& request) {
    // Too many paths are refused before the request is touched.
    if (paths.size() > static_cast<std::size_t>(engine::kMaxRequestItems)) {
        platform::ShowMessageBox(engine::kTooManyItemsText, platform::MB_TOPMOST);
        return false;
    }
    request.Kind = engine::kKindInternal;
    request.Origin = 0;  // the sources stay where they are
    request.Pack = 1;    // always one archive, whatever the local encryption rule
    // Each step runs only if the ones before it succeeded, so no item is added after the first one
    // that does not fit, and an empty path list gives false.
    bool fits = request.SetOwnIdentity(self);
    for (const auto& path : paths)
        fits = fits && request.AddItem(path);
    // The staging folder is chosen by the job; only the archive's name is decided here.
    fits = fits && !paths.empty() &&
           request.SetTarget(fs::path(paths.back()).filename().string() + ".zip.P7M");
    if (!fits)
        platform::ShowMessageBox(kUploadPathTooLongText, platform::MB_TOPMOST);
    return fits;
}

bool CFtpListView::UploadDroppedEncrypted(const std::vector<std::string>& paths, bool toSelf) {
    if (!CheckIdle())
        return false;
    if (!Connected()) {
        platform::ShowMessageBox(kNotConnectedText, platform::MB_TOPMOST);
        return false;
    }
    if (paths.empty())
        return false;
    // The own address comes from the stored configuration; without one, identityMissing is called,
    // when set, and nothing starts.
    store::ConfigStore config;
    config.LoadConfig();
    if (config.SelfAddress.empty()) {
        if (identityMissing)
            identityMissing();
        return false;
    }
    // Refusals of the dropped files come before the recipient choice.
    auto prepared = engine::NewRequest();
    engine::CryptRequest& request = *prepared;
    if (!PrepareEncryptedUpload(paths, config.SelfAddress, request))
        return false;
    // The recipient tokens start with the own address; unless toSelf, chooseRecipients may change
    // them, and a missing chooser or a cancelled choice stops the upload.
    std::string tokens = config.SelfAddress;
    if (!toSelf && (!chooseRecipients || !chooseRecipients(this, tokens)))
        return false;
    // A set resolveRecipients hook replaces ResolveRecipientsOrRefuse, and a request left with no
    // recipients is not uploaded.
    if (resolveRecipients)
        resolveRecipients(tokens, request);
    else if (!ResolveRecipientsOrRefuse(tokens, request))
        return false;
    if (request.RecipientCount() == 0)
        return false;
    return UploadEncrypted(request);
}

void CFtpListView::SetOnlyEncrypted(bool only) {
    list_->SetOnlyEncrypted(only);
}

QMenu* CFtpListView::BuildContextMenu() {
    // The caller owns the returned menu. Open and rename need exactly one selected row and delete
    // at least one; the other actions are always enabled.
    auto* menu = new QMenu(QStringLiteral("远程"), this);
    const std::size_t selected = list_->SelectedRows().size();
    menu->addAction(QStringLiteral("打开"), this, [this] { OpenRemote(); })
        ->setEnabled(selected == 1);
    menu->addAction(QStringLiteral("重命名"), this, [this] { RenameSelected(); })
        ->setEnabled(selected == 1);
    menu->addAction(QStringLiteral("删除"), this, [this] { DeleteSelected(); })
        ->setEnabled(selected > 0);
    menu->addAction(QStringLiteral("新建目录"), this, [this] { NewFolder(); });
    menu->addAction(QStringLiteral("刷新"), this, [this] { Refresh(); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("下载"), this, [this] { DownloadSelected(); });
    return menu;
}

}  // namespace panes
