// Transfer batches, directory trees and remote deletions: the jobs of the session thread.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "ftp/ftp_object.h"
#include "ftp/ftp_state.h"
#include "ftp/local_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"

namespace ftp {
namespace {

// A job stops on this object's abort flag or on the global transfer-cancel flag.
bool Cancelled(bool abort) {
    return abort || GlobalFtpState().TransferCancel;
}

RemoteEntry NamedEntry(const std::string& name) {
    RemoteEntry entry;
    entry.name = name;
    return entry;
}

// A sub-item of a tree job: a copy of the parent with fresh names, flags and offsets.
FtpTransferItem SubItem(const FtpTransferItem& parent, const std::string& name, bool directory) {
    FtpTransferItem sub = parent;
    sub.isDirectory = directory;
    sub.remoteName = name;
    sub.localName = name;
    // Clearing the offset and expected size keeps a child from inheriting the parent's resume
    // point or size.
    sub.resumeOffset = 0;
    sub.reserved = 0;
    sub.expectedSizeKb = 0;
    sub.state = ItemState::Pending;
    return sub;
}

// Creates the folder, or accepts an existing real folder; a link or a file there is refused so a
// download never writes through a link out of the chosen folder.
bool EnsureRealFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) == 0)
        return true;
    // Any error other than EEXIST, such as a missing parent folder, refuses the path.
    if (errno != EEXIST)
        return false;
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

struct LocalChildren {
    std::vector<std::string> folders;
    std::vector<std::string> files;
};

// The folder's entries in name order; links to folders are not followed, so a tree with a link
// back to its parent cannot loop.
LocalChildren ListLocalFolder(const std::string& folder) {
    namespace fs = std::filesystem;
    LocalChildren children;
    std::error_code error;
    // An iteration error ends the loop without reporting, so an unreadable folder yields an empty
    // or partial list. is_regular_file follows links, so a link to a file counts as a file; other
    // entry kinds are skipped.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        std::string name = it->path().filename().string();
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            children.folders.push_back(name);
        } else if (it->is_regular_file(ignored)) {
            children.files.push_back(name);
        }
    }
    // Sorting makes uploads run in a fixed name order regardless of directory order.
    std::sort(children.folders.begin(), children.folders.end());
    std::sort(children.files.begin(), children.files.end());
    return children;
}

}  // namespace

bool CFtpObject::RunBatch(const std::shared_ptr<FtpTransferItem>& item) {
    std::lock_guard lock(m_SessionLock);
    std::unique_ptr<RemoteList> listing;
    // The remote listing is fetched only when the queue has items; FreeName checks new upload
    // names against it.
    if (!m_BatchQueue.IsEmpty()) {
        if (!ListDir(false))
            return false;
        listing = TakeListingHead();
    }
    if (!listing)
        listing = std::make_unique<RemoteList>();
    bool processed = false;
    bool allDone = true;
    // A false ProcessItem stops the whole batch; this happens for every failed file. A failed
    // directory is marked Failed, and the batch goes on unless restoring the directory failed.
    auto process = [&](FtpTransferItem& next) {
        processed = true;
        if (!ProcessItem(next, *listing))
            return false;
        // A directory job that failed does not stop the batch, but the batch reports it.
        if (next.state == ItemState::Failed)
            allDone = false;
        return true;
    };
    // The requested item goes first, but only if it is still queued and still pending.
    if (item && m_BatchQueue.Contains(*item) && item->state == ItemState::Pending) {
        if (!process(*item))
            return false;
    }
    // NextPending does not remove items; ProcessItem sets InProgress at once, so the same item is
    // never returned again and the loop ends when none are pending.
    while (std::shared_ptr<FtpTransferItem> next = m_BatchQueue.NextPending()) {
        if (Cancelled(m_Abort))
            return false;
        if (!process(*next))
            return false;
    }
    // The listing is refreshed for the state sink after any work, and its result is not used.
    listing.reset();
    if (processed)
        ListDir(true);
    return allDone;
}

bool CFtpObject::ProcessItem(FtpTransferItem& item, RemoteList& listing) {
    item.controlSocket = m_ControlSocket;
    item.state = ItemState::InProgress;
    const bool upload = item.direction == TransferDirection::Upload;
    auto fail = [&item] {
        item.state = ItemState::Failed;
        return false;
    };
    if (!FitsFields(item))
        return fail();
    if (!item.isDirectory) {
        if (upload) {
            std::string name = FreeName(item.remoteName,
                                        [&](const std::string& n) { return listing.Contains(n); });
            // An empty name from FreeName or one longer than kRemoteNameMax fails the item.
            if (name.empty() || name.size() > kRemoteNameMax)
                return fail();
            item.remoteName = name;
            if (!TransferOne(item))
                return fail();
            // Later uploads of this batch must not take the same name.
            listing.Append(NamedEntry(name));
        } else {
            // Unsafe local names are refused before any path is built from them.
            if (!IsSafeEntryName(item.localName)) {
                PostNotice("拒绝不安全的文件名: " + item.localName);
                return fail();
            }
            std::string name = FreeName(item.localName, [&](const std::string& n) {
                return PathTaken(platform::JoinPath(item.localDirectory, n));
            });
            if (name.empty() || name.size() > kLocalNameMax)
                return fail();
            item.localName = name;
            if (!TransferOne(item))
                return fail();
        }
        item.state = ItemState::Done;
        return true;
    }
    // The directory job runs from the remembered remote directory, and that directory is restored
    // afterwards. The QueryCurrentDir result decides whether the batch continues.
    const std::string remembered = CurrentRemoteDir();
    bool ok = upload ? UploadDir(item) : DownloadDir(item);
    item.state = ok ? ItemState::Done : ItemState::Failed;
    if (!ok)
        m_BatchQueue.SetState(item, ItemState::Failed);
    ChangeDir(remembered);
    return QueryCurrentDir();
}

bool CFtpObject::UploadDir(const FtpTransferItem& item) {
    std::lock_guard lock(m_SessionLock);
    FtpTransferItem dir = item;
    dir.localDirectory = platform::JoinPath(dir.localDirectory, dir.localName);
    std::string remote = BaseRemoteDir(dir) + dir.remoteName;
    if (remote.size() + 1 > kRemoteDirMax || dir.localDirectory.size() > kLocalDirMax) {
        return false;
    }
    // The MKD result is ignored, so an existing remote folder is accepted; the CWD that follows
    // decides.
    MakeDir(dir.remoteName);
    if (!ChangeDir(remote))
        return false;
    dir.remoteDirectory = remote + "/";
    if (!QueryCurrentDir())
        return false;
    if (!ListDir(false))
        return false;
    std::unique_ptr<RemoteList> listing = TakeListingHead();
    if (!listing)
        listing = std::make_unique<RemoteList>();
    const std::string remembered = CurrentRemoteDir();

    LocalChildren children = ListLocalFolder(dir.localDirectory);
    for (const std::string& folder : children.folders) {
        if (Cancelled(m_Abort))
            return false;
        FtpTransferItem sub = SubItem(dir, folder, true);
        sub.direction = TransferDirection::Upload;
        // A failed subtree is ignored, and the remaining entries still upload.
        UploadDir(sub);
        // Back to this folder whether the subtree worked or not, so the next entry lands here.
        if (!ChangeDir(remembered) || !QueryCurrentDir())
            return false;
    }
    for (const std::string& file : children.files) {
        if (Cancelled(m_Abort))
            return false;
        FtpTransferItem sub = SubItem(dir, file, false);
        sub.direction = TransferDirection::Upload;
        // Names are checked against this folder's listing, and each upload is appended so that
        // later files avoid its name.
        std::string name =
            FreeName(file, [&](const std::string& n) { return listing->Contains(n); });
        if (name.empty() || name.size() > kRemoteNameMax)
            return false;
        sub.remoteName = name;
        if (!TransferOne(sub))
            return false;
        listing->Append(NamedEntry(name));
    }
    // The item leaves the queue only after the whole folder is done; an early return leaves it
    // queued.
    m_BatchQueue.Remove(item);
    return true;
}

bool CFtpObject::DownloadDir(const FtpTransferItem& item) {
    std::lock_guard lock(m_SessionLock);
    if (!IsSafeEntryName(item.remoteName)) {
        PostNotice("拒绝不安全的目录名: " + item.remoteName);
        return false;
    }
    FtpTransferItem dir = item;
    // The local folder is named after the remote name; the +1 below reserves room for the trailing
    // slash.
    const std::string localFolder = platform::JoinPath(dir.localDirectory, dir.remoteName);
    const std::string remote = BaseRemoteDir(dir) + dir.remoteName + "/";
    if (remote.size() > kRemoteDirMax || localFolder.size() + 1 > kLocalDirMax)
        return false;
    if (!EnsureRealFolder(localFolder)) {
        PostNotice("无法创建本地目录: " + localFolder);
        return false;
    }
    dir.localDirectory = localFolder + "/";
    dir.remoteDirectory = remote;
    if (!ChangeDir(remote))
        return false;
    if (!QueryCurrentDir() || !QueryCurrentDir())
        return false;
    if (!ListDir(false))
        return false;
    std::unique_ptr<RemoteList> listing = TakeListingHead();
    const std::string remembered = CurrentRemoteDir();
    if (listing) {
        for (const RemoteEntry& entry : listing->Entries()) {
            if (entry.name == "." || entry.name == "..")
                continue;
            if (Cancelled(m_Abort))
                return false;
            // One unsafe entry name stops the whole folder.
            if (!IsSafeEntryName(entry.name)) {
                PostNotice("拒绝不安全的文件名: " + entry.name);
                return false;
            }
            if (entry.isDirectory) {
                FtpTransferItem sub = SubItem(dir, entry.name, true);
                sub.direction = TransferDirection::Download;
                bool ok = DownloadDir(sub);
                // Returns to this folder before checking the result, so the failure path also
                // leaves the remote directory in place.
                ChangeDir(remembered);
                if (!ok)
                    return false;
                continue;
            }
            FtpTransferItem sub = SubItem(dir, entry.name, false);
            sub.direction = TransferDirection::Download;
            // Example: a size of 2048000 bytes gives 2000.
            sub.expectedSizeKb = SizeTextBytes(entry.sizeText) / 1024;
            // Local names are checked against files already on disk in the target folder.
            std::string name = FreeName(entry.name, [&](const std::string& n) {
                return PathTaken(platform::JoinPath(dir.localDirectory, n));
            });
            if (name.empty() || name.size() > kLocalNameMax)
                return false;
            sub.localName = name;
            if (!TransferOne(sub))
                return false;
        }
    }
    m_BatchQueue.Remove(item);
    return true;
}

void CFtpObject::RunDeletions(const FtpTransferItem& copy) {
    bool deleted = false;
    // The given copy is deleted first if it is still queued.
    if (m_DeleteQueue.Contains(copy)) {
        DeleteOne(copy);
        deleted = true;
    }
    FtpTransferItem next;
    // DeleteOne removes its item on every path, so NextPending moves on to the next one; an abort
    // stops between items.
    while (!m_Abort && m_DeleteQueue.NextPending(next)) {
        DeleteOne(next);
        deleted = true;
    }
    // The listing is refreshed once, after any deletion.
    if (deleted) {
        std::lock_guard lock(m_SessionLock);
        ListDir(true);
    }
}

bool CFtpObject::DeleteOne(const FtpTransferItem& item) {
    bool ok = true;
    if (item.isDirectory) {
        // The contents are emptied from inside the folder. Control then returns to the parent,
        // where RMD takes the plain name. A failure while emptying is not checked; RMD reports it.
        const std::string remembered = CurrentRemoteDir();
        DeleteDirContents(item);
        ChangeDir(remembered);
        if (!QueryCurrentDir()) {
            // It leaves the queue as failed, so the deletion loop cannot meet it again.
            m_DeleteQueue.Remove(item);
            return false;
        }
        if (!RemoveDir(item.remoteName)) {
            platform::ShowMessageBox("删除文件夹失败！");
            ok = false;
        }
    } else if (!DeleteRemoteFile(item.remoteName)) {
        platform::ShowMessageBox("删除文件失败！");
        ok = false;
    }
    // The item leaves the queue whether the deletion worked or not.
    m_DeleteQueue.Remove(item);
    return ok;
}

bool CFtpObject::DeleteDirContents(const FtpTransferItem& item) {
    std::lock_guard lock(m_SessionLock);
    if (!IsSafeEntryName(item.remoteName))
        return false;
    FtpTransferItem dir = item;
    const std::string remote = BaseRemoteDir(dir) + dir.remoteName + "/";
    if (remote.size() > kRemoteDirMax)
        return false;
    if (!ChangeDir(remote))
        return false;
    dir.remoteDirectory = remote;
    if (!QueryCurrentDir())
        return false;
    if (!ListDir(false))
        return false;
    std::unique_ptr<RemoteList> listing = TakeListingHead();
    const std::string remembered = CurrentRemoteDir();
    bool ok = true;
    if (listing) {
        for (const RemoteEntry& entry : listing->Entries()) {
            if (entry.name == "." || entry.name == "..")
                continue;
            // An abort returns at once and leaves the remaining entries in place.
            if (m_Abort)
                return false;
            // Unsafe names are skipped but make the result false.
            if (!IsSafeEntryName(entry.name)) {
                ok = false;
                continue;
            }
            if (entry.isDirectory) {
                FtpTransferItem sub = SubItem(dir, entry.name, true);
                if (!DeleteDirContents(sub))
                    ok = false;
                // Returns to this folder after the subtree, so RMD by plain name targets the right
                // child.
                ChangeDir(remembered);
                if (!RemoveDir(entry.name))
                    ok = false;
            } else if (!DeleteRemoteFile(entry.name)) {
                ok = false;
            }
        }
    }
    return ok;
}

}  // namespace ftp
