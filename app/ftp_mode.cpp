/*
 * Wires the FTP page of the right pane. It builds the server bar and the remote list, gives the
 * list callbacks that reach the right pane, the left pane, the recipient choice and the address
 * book, and returns both widgets. The two upload functions check the selection and the connection
 * before starting. An encrypted upload also chooses and resolves recipients and, while no own
 * identity is set, parks the request in the settings sheet instead of uploading. Callbacks that
 * reach widgets hold QPointers and do nothing, or fall back, once those widgets are gone.
 */
#include "app/ftp_mode.h"

#include <QMimeData>

#include "app/status_line.h"
#include "ftp/ftp_object.h"
#include "panes/files/app_context.h"
#include "panes/files/dir_list_ctrl.h"
#include "panes/files/left_pane.h"
#include "panes/files/right_pane.h"
#include "panes/ftp/ftp_dir_list.h"
#include "panes/ftp/ftp_job_starter.h"
#include "platform/message_box.h"
#include "store/config_store.h"

namespace app {
namespace {

// Rows of the remote list dragged to the left pane: the left list takes them as rows of the
// right pane and asks it to download them.
QMimeData* RemoteRowsDragData() {
    auto* data = new QMimeData;
    // The payload "right" marks the rows as coming from the right pane.
    data->setData(QString::fromUtf8(panes::kPaneRowsMime), QByteArray("right"));
    return data;
}

bool RefuseWhileTransferring() {
    if (!panes::TransferRunning())
        return false;
    platform::ShowMessageBox(panes::kBatchRunningText, platform::MB_TOPMOST);
    return true;
}

}  // namespace

bool UploadEncryptedSelection(panes::CFtpListView& view, const std::vector<std::string>& paths,
                              bool toSelf, commands::RecipientChoice& recipients,
                              commands::RecipientResolution& resolution,
                              commands::IdentityParking& parking) {
    if (RefuseWhileTransferring())
        return false;
    if (paths.empty()) {
        platform::ShowMessageBox(kChooseUploadText);
        return false;
    }
    if (!view.Connected()) {
        platform::ShowMessageBox(panes::kNotConnectedText, platform::MB_TOPMOST);
        return false;
    }
    store::ConfigStore config;
    config.LoadConfig();
    // Refusals of the selection come before the recipient choice.
    auto request = engine::NewRequest();
    if (!panes::PrepareEncryptedUpload(paths, config.SelfAddress, *request))
        return false;
    // With `toSelf` the dialog is skipped and only the own address is resolved; otherwise the
    // dialog's choice replaces the own address.
    std::string tokens = config.SelfAddress;
    if (!toSelf && !recipients.Choose(tokens))
        return false;
    // An upload for fewer people than the user chose would lock some of them out.
    if (!resolution.Resolve(tokens, *request))
        return false;
    // Without an own identity, the request is parked in the sheet as an upload and the call
    // returns true.
    if (config.SelfAddress.empty()) {
        parking.Park(request.get(), commands::ParkedKind::Upload, commands::Requester::Window);
        return true;
    }
    return view.UploadEncrypted(*request);
}

bool UploadPlainSelection(panes::CFtpListView& view, const std::vector<std::string>& paths) {
    if (paths.empty()) {
        platform::ShowMessageBox(kChooseUploadText);
        return false;
    }
    if (!view.Connected()) {
        platform::ShowMessageBox(panes::kNotConnectedText, platform::MB_TOPMOST);
        return false;
    }
    // Plain uploads need no recipients and no identity, so only the selection and the connection
    // are checked.
    return view.UploadPlain(paths);
}

FtpModeParts InstallFtpMode(ftp::CFtpObject& session, panes::CRightPane& right,
                            const panes::CLeftPane& left, StatusLine& status,
                            commands::RecipientChoice& recipients,
                            commands::RecipientResolution& resolution,
                            std::function<void()> identityMissing) {
    FtpModeParts parts;
    auto* bar = new panes::CFtpServerDlg(&session);
    bar->setObjectName("ftpHeader");
    auto* view = new panes::CFtpListView(session);
    view->setObjectName("ftpList");
    view->AttachBar(bar);
    // The bar and the list are created without a parent and handed to the right pane as its FTP
    // page.
    right.SetModeParts(panes::RightPage::Ftp, bar, view);
    parts.bar = bar;
    parts.view = view;

    QPointer<panes::CRightPane> pane(&right);
    bar->onModeChosen = [pane](int index) {
        if (pane)
            pane->SwitchMode(static_cast<panes::RightPage>(index));
    };
    view->inFtpMode = [] {
        return panes::TheAppContext().RightPaneMode == commands::RightPaneMode::Ftp;
    };
    QPointer<const panes::CLeftPane> leftPane(&left);
    view->leftFolder = [leftPane] {
        return leftPane ? leftPane->Folder() : panes::TheAppContext().LeftPath;
    };
    // The recipient choice and the resolution are captured by reference, so both must outlive the
    // list.
    view->chooseRecipients = [&recipients](QWidget*, std::string& chosen) {
        return recipients.Choose(chosen);
    };
    // A drop for fewer people than the user chose is refused: no recipients left.
    view->resolveRecipients = [&resolution](const std::string& tokens,
                                            engine::CryptRequest& request) {
        if (!resolution.Resolve(tokens, request))
            request.ClearRecipients();
    };
    view->identityMissing = std::move(identityMissing);
    view->list()->dragData = [] { return RemoteRowsDragData(); };
    store::ConfigStore config;
    config.LoadConfig();
    // The list starts with the stored encrypted-only filter, and refreshFtp applies it again on
    // each refresh.
    view->SetOnlyEncrypted(config.OnlyDisplayP7MFile);

    // The FTP session writes its log to the status line's window.
    session.SetLogSink(status.windowId());

    QPointer<panes::CFtpListView> list(view);
    right.refreshFtp = [list] {
        if (!list)
            return;
        // The encryption box's header may have changed the filter while the list was hidden.
        store::ConfigStore settings;
        settings.LoadConfig();
        list->SetOnlyEncrypted(settings.OnlyDisplayP7MFile);
        // Only a connected list is refreshed; a disconnected one just takes the new filter.
        if (list->Connected())
            list->Refresh();
    };
    return parts;
}

}  // namespace app
