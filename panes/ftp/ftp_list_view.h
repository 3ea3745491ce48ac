#pragma once
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/crypt_request.h"
#include "engine/history_queue.h"
#include "engine/pipeline/pipeline_messages.h"
#include "ftp/remote_listing.h"
#include "platform/message.h"

class QMenu;

namespace gui {
class RouterPort;
}
namespace ftp {
class CFtpObject;
struct FtpAccountBlock;
}  // namespace ftp

namespace panes {

class CFtpDirList;
class CFtpServerDlg;

inline constexpr const char* kNotConnectedText = engine::kNotConnectedText;
inline constexpr const char* kChooseDownloadText = "请选择要下载的文件！";
inline constexpr const char* kRemoteDeleteQuestion = "确定要删除？";
inline constexpr const char* kBadRemoteNameText = "名称无效：";
inline constexpr const char* kUploadPathTooLongText = engine::kPathTooLongText;

// How the right pane hosts the FTP mode:
//   auto* bar = new CFtpServerDlg(&session);          // the header (or none: the bar's own)
//   auto* view = new CFtpListView(bar->Session());    // the list; it becomes the state sink
//   view->AttachBar(bar);                              // connect, disconnect, up, path box
//   bar->onModeChosen / onOnlyEncryptedChanged, view->inFtpMode / leftFolder / ... as needed
//   session.SetLogSink(statusLine->windowId());        // with the status line's hooks:
//     ftpState -> bar->OnSessionState, ftpLinkFailed -> bar->OnNetworkFailure,
//     clearFtpView -> view->ClearFtpView
//
// The FTP side of the right pane: the remote list of the session's current folder, the
// directory history behind the bar's path box, and every action on the server (open, up, delete,
// rename, new folder, download, upload). It is the session's state sink: listings (kWmFtpListReady)
// arrive here. Transfers run as FTP jobs of the worker with a progress dialog and are refused while
// a batch runs ("当前有任务在上传或下载"). Fills `request` for an encrypted upload of `paths`: all
// of them packed into one archive
// "<last>.zip.P7M" for the own identity `self`, the sources kept. False, with its message shown,
// when there are more paths than a request holds or one does not fit.
bool PrepareEncryptedUpload(const std::vector<std::string>& paths, const std::string& self,
                            engine::CryptRequest& request);

class CFtpListView : public QWidget {
  public:
    explicit CFtpListView(ftp::CFtpObject& session, QWidget* parent = nullptr);
    ~CFtpListView() override;

    // Wires the bar's connect, disconnect, up, path box and filter to this view.
    void AttachBar(CFtpServerDlg* bar);

    // Right-pane mode test (default: always FTP mode) and the left pane's folder, the default
    // target of a download.
    std::function<bool()> inFtpMode;
    std::function<std::string()> leftFolder;
    // For uploads of dropped files: the recipient choice (false: the user cancelled), the
    // resolution of the chosen tokens into the request (default: the panes' resolution, groups
    // expanded, refused when not everyone fits), and what happens when the user has no identity yet
    // (the main window's identity setup).
    std::function<bool(QWidget* parent, std::string& chosen)> chooseRecipients;
    std::function<void(const std::string& tokens, engine::CryptRequest& request)> resolveRecipients;
    std::function<void()> identityMissing;

    // Bar and status-line entry points.
    void ConnectFtp(const ftp::FtpAccountBlock& account);
    void LogoutFtp();
    void ClearFtpView();
    void RemoteUp();
    void RecordRemotePath(const std::string& path);
    void ChangeToPath(const std::string& path);

    // List actions.
    void Refresh();
    void OpenRemote();
    // Asks "确定要删除？" with the names and the warning that the deletion is permanent first
    // (nothing is asked when no row can be deleted); "." and ".." are never deleted.
    void DeleteSelected();
    void DeleteSelectedConfirmed();
    void RenameSelected();
    void NewFolder();
    // Downloads the selected rows into `targetFolder` (empty: the left pane's folder); the
    // encrypted ones are then decrypted there. False when refused.
    bool DownloadSelected(const std::string& targetFolder = {});
    // Uploads local files or folders as they are into the current remote folder.
    bool UploadPlain(const std::vector<std::string>& paths);
    // Encrypts the request's items and uploads the results into the current remote folder.
    bool UploadEncrypted(const engine::CryptRequest& request);
    // Files dropped on the list: packed into one archive named after the last path, encrypted
    // for the user himself (`toSelf`) or for chosen recipients, and uploaded.
    bool UploadDroppedEncrypted(const std::vector<std::string>& paths, bool toSelf);
    void SetOnlyEncrypted(bool only);

    // The "远程" popup: "打开", "重命名" (one row selected), "删除" (rows selected), "新建目录",
    // "刷新", "下载". The caller owns it.
    QMenu* BuildContextMenu();

    CFtpDirList* list() const { return list_; }
    platform::WindowId windowId() const;
    std::size_t HistorySize() const { return history_.size(); }
    const ftp::RemoteList* HistoryFor(const std::string& path) const {
        return history_.FindHistory(path);
    }
    bool Connected() const;

  private:
    void OnMessage(const platform::Message& message);
    void OnListing(ftp::RemoteList listing);
    void OnKey(int key);
    bool FtpMode() const { return !inFtpMode || inFtpMode(); }
    // True when no batch runs; otherwise shows "当前有任务在上传或下载".
    static bool CheckIdle();
    void SelectPathEntry(const std::string& path);
    void EmptyView();

    ftp::CFtpObject& session_;
    CFtpDirList* list_;
    gui::RouterPort* port_;
    CFtpServerDlg* bar_ = nullptr;
    engine::CHistoryQueue<ftp::RemoteList> history_;
};

}  // namespace panes
