#include "app/ftp_mode.h"

#include <QMimeData>

#include "app/status_line.h"
#include "ftp/ftp_object.h"
#include "panes/files/app_context.h"
#include "panes/files/dir_list_ctrl.h"
#include "panes/files/dir_list_rules.h"
#include "panes/files/left_pane.h"
#include "panes/files/right_pane.h"
#include "panes/ftp/ftp_dir_list.h"
#include "panes/ftp/ftp_job_starter.h"
#include "panes/recipients/choose_recipients.h"
#include "panes/recipients/recipient_resolution.h"
#include "platform/message_box.h"
#include "store/config_store.h"

namespace app {
namespace {

// The recipient choice of the panes: the context's hook, else the recipient dialog.
bool ChooseForUpload(QWidget* parent, std::string& chosen) {
    panes::AppContext& context = panes::TheAppContext();
    const bool ok =
        context.chooseRecipients
            ? context.chooseRecipients(parent, context.ChosenRecipients, context.UseUnifiedSettings)
            : panes::ChooseRecipients(parent, context.ChosenRecipients, context.UseUnifiedSettings);
    if (ok)
        chosen = context.ChosenRecipients;
    return ok;
}

// Puts the recipients into the request. An upload for fewer people than the user chose would
// lock some of them out, so one that does not fit is refused (no recipients left).
bool ResolveForUpload(const std::string& tokens, engine::CryptRequest& request) {
    panes::AppContext& context = panes::TheAppContext();
    if (context.resolveRecipients) {
        context.resolveRecipients(tokens, request);
        return true;
    }
    if (panes::ResolveRecipientsOrRefuse(tokens, request))
        return true;
    request.ClearRecipients();
    return false;
}

std::vector<std::string> LeftSelection() {
    panes::AppContext& context = panes::TheAppContext();
    if (context.leftView == nullptr)
        return {};
    return context.leftView->list()->SelectedPaths();
}

std::string LeftFolder() {
    panes::AppContext& context = panes::TheAppContext();
    if (context.leftView != nullptr)
        return context.leftView->Folder();
    return context.LeftPath;
}

// Rows of the remote list dragged to the left pane: the left list takes them as rows of the
// right pane and asks it to download them.
QMimeData* RemoteRowsDragData() {
    auto* data = new QMimeData;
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

bool UploadEncryptedSelection(
    panes::CFtpListView& view, const std::vector<std::string>& paths, bool toSelf,
    const std::function<void(const engine::CryptRequest&)>& waitForIdentity) {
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
    std::string tokens = config.SelfAddress;
    if (!toSelf && !ChooseForUpload(&view, tokens))
        return false;
    if (!ResolveForUpload(tokens, *request))
        return false;
    if (config.SelfAddress.empty()) {
        if (waitForIdentity)
            waitForIdentity(*request);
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
    return view.UploadPlain(paths);
}

FtpModeParts InstallFtpMode(ftp::CFtpObject& session, panes::CRightPane& right, StatusLine& status,
                            std::function<void(const engine::CryptRequest&)> waitForIdentity,
                            std::function<void()> identityMissing) {
    FtpModeParts parts;
    auto* bar = new panes::CFtpServerDlg(&session);
    bar->setObjectName("ftpHeader");
    auto* view = new panes::CFtpListView(session);
    view->setObjectName("ftpList");
    view->AttachBar(bar);
    right.SetModeParts(1, bar, view);
    parts.bar = bar;
    parts.view = view;

    QPointer<panes::CRightPane> pane(&right);
    bar->onModeChosen = [pane](int index) {
        if (pane)
            pane->SwitchMode(index);
    };
    view->inFtpMode = [] { return panes::TheAppContext().RightPaneMode == panes::kModeFtp; };
    view->leftFolder = [] { return LeftFolder(); };
    view->chooseRecipients = [](QWidget* parent, std::string& chosen) {
        return ChooseForUpload(parent, chosen);
    };
    view->resolveRecipients = [](const std::string& tokens, engine::CryptRequest& request) {
        ResolveForUpload(tokens, request);
    };
    view->identityMissing = std::move(identityMissing);
    view->list()->dragData = [] { return RemoteRowsDragData(); };
    store::ConfigStore config;
    config.LoadConfig();
    view->SetOnlyEncrypted(config.OnlyDisplayP7MFile);

    session.SetLogSink(status.windowId());

    panes::AppContext& context = panes::TheAppContext();
    QPointer<panes::CFtpListView> list(view);
    context.refreshFtp = [list] {
        if (!list)
            return;
        // The encryption box's header may have changed the filter while the list was hidden.
        store::ConfigStore settings;
        settings.LoadConfig();
        list->SetOnlyEncrypted(settings.OnlyDisplayP7MFile);
        if (list->Connected())
            list->Refresh();
    };
    context.uploadEncrypted = [list, waitForIdentity](bool toSelf) {
        if (list)
            UploadEncryptedSelection(*list, LeftSelection(), toSelf, waitForIdentity);
    };
    context.uploadPlain = [list] {
        if (list)
            UploadPlainSelection(*list, LeftSelection());
    };
    context.downloadSelected = [list] {
        if (list)
            list->DownloadSelected();
    };
    context.uploadDropped = [list](const std::vector<std::string>& paths, bool toSelf) {
        if (list)
            list->UploadDroppedEncrypted(paths, toSelf);
    };
    return parts;
}

void RemoveFtpMode() {
    panes::AppContext& context = panes::TheAppContext();
    context.refreshFtp = {};
    context.uploadEncrypted = {};
    context.uploadPlain = {};
    context.downloadSelected = {};
    context.uploadDropped = {};
}

}  // namespace app
