#pragma once
#include <QPointer>
#include <functional>
#include <string>
#include <vector>

#include "engine/crypt_request.h"
#include "panes/ftp/ftp_list_view.h"
#include "panes/ftp/ftp_server_dlg.h"

namespace ftp {
class CFtpObject;
}
namespace panes {
class CRightPane;
}

namespace app {

class StatusLine;

inline constexpr const char* kChooseUploadText = "请选择要上传的文件！";

// The FTP mode's parts inside the right pane; they go with the pane.
struct FtpModeParts {
    QPointer<panes::CFtpServerDlg> bar;
    QPointer<panes::CFtpListView> view;
};

// Builds the FTP bar and the remote list on the program's one session, puts them into the right
// pane's FTP mode, makes the status line the session's log sink (states to the bar, a failed
// link to the bar and then the emptied list) and fills the context's FTP hooks: uploads of the
// left selection (encrypted, or plain with Ctrl), uploads of dropped files, downloads into the
// left folder. `waitForIdentity` holds an encrypted upload until the own identity is set;
// `identityMissing` starts the identity setup for a drop.
FtpModeParts InstallFtpMode(ftp::CFtpObject& session, panes::CRightPane& right, StatusLine& status,
                            std::function<void(const engine::CryptRequest&)> waitForIdentity,
                            std::function<void()> identityMissing);

// Empties the context's FTP hooks (the parts are going).
void RemoveFtpMode();

// Encrypts `paths` (the left selection, in list order) for the user himself or for chosen
// recipients and uploads the result into the view's remote folder: always one archive
// "<last>.zip.P7M". Without an own identity the request goes to `waitForIdentity`. False when
// refused, cancelled or nothing started.
bool UploadEncryptedSelection(
    panes::CFtpListView& view, const std::vector<std::string>& paths, bool toSelf,
    const std::function<void(const engine::CryptRequest&)>& waitForIdentity);

// Uploads `paths` unchanged into the view's remote folder. False when refused.
bool UploadPlainSelection(panes::CFtpListView& view, const std::vector<std::string>& paths);

}  // namespace app
