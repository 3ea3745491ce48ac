#pragma once
#include <QPointer>
#include <functional>
#include <string>
#include <vector>

#include "commands/collaborators.h"
#include "engine/crypt_request.h"
#include "panes/ftp/ftp_list_view.h"
#include "panes/ftp/ftp_server_dlg.h"

namespace ftp {
class CFtpObject;
}
namespace panes {
class CLeftPane;
class CRightPane;
}  // namespace panes

namespace app {

class StatusLine;

inline constexpr const char* kChooseUploadText = "请选择要上传的文件！";

// The FTP mode's parts inside the right pane; they go with the pane.
struct FtpModeParts {
    QPointer<panes::CFtpServerDlg> bar;
    QPointer<panes::CFtpListView> view;
};

// Builds the FTP bar and the remote list on the program's one session, puts them into the right
// pane's FTP mode and makes the status line the session's log sink (states to the bar, a failed
// link to the bar and then the emptied list). Downloads go into the left pane's folder; files
// dropped on the remote list are encrypted for the recipients `recipients` chooses;
// `identityMissing` starts the identity setup for such a drop.
FtpModeParts InstallFtpMode(ftp::CFtpObject& session, panes::CRightPane& right,
                            const panes::CLeftPane& left, StatusLine& status,
                            commands::RecipientChoice& recipients,
                            commands::RecipientResolution& resolution,
                            std::function<void()> identityMissing);

// Encrypts `paths` (the left selection, in list order) for the user himself or for chosen
// recipients and uploads the result into the view's remote folder: always one archive
// "<last>.zip.P7M". Without an own identity the request is parked for an upload. False when
// refused, cancelled or nothing started.
bool UploadEncryptedSelection(panes::CFtpListView& view, const std::vector<std::string>& paths,
                              bool toSelf, commands::RecipientChoice& recipients,
                              commands::RecipientResolution& resolution,
                              commands::IdentityParking& parking);

// Uploads `paths` unchanged into the view's remote folder. False when refused.
bool UploadPlainSelection(panes::CFtpListView& view, const std::vector<std::string>& paths);

}  // namespace app
