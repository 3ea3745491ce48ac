/*
 * Adapts the main window's dialogs, settings sheet, job starters and FTP list to the command
 * layer's collaborator interfaces. Each adapter holds a reference to the part it drives and
 * forwards one call, choosing the outside path or the in-window path from the requester. The
 * referenced window, sheet and parts must outlive the adapters.
 */
#include "app/frame_collaborators.h"

#include "app/encrypt_decrypt_setup.h"
#include "app/job_launcher.h"
#include "app/main_frame.h"
#include "engine/task_queue.h"
#include "panes/files/app_context.h"
#include "panes/files/dir_list_rules.h"
#include "panes/recipients/choose_recipients.h"
#include "panes/recipients/recipient_resolution.h"

namespace app {
namespace {

int PendingKindOf(commands::ParkedKind kind) {
    switch (kind) {
        case commands::ParkedKind::Encrypt:
            return kPendingEncrypt;
        case commands::ParkedKind::Recipients:
            return kPendingRecipients;
        case commands::ParkedKind::Wizard:
            return kPendingWizard;
        case commands::ParkedKind::Upload:
            return kPendingUpload;
    }
    // This is reached only for a value outside the enumeration, which is treated as a plain
    // encryption.
    return kPendingEncrypt;
}

}  // namespace

bool DialogRecipientChoice::Choose(std::string& tokens) {
    panes::AppContext& context = panes::TheAppContext();
    // The dialog works on the context's stored choice, and on success that choice is copied out.
    // When the dialog is cancelled, `tokens` is left unchanged.
    if (!panes::ChooseRecipients(parent_, context.ChosenRecipients, context.UseUnifiedSettings))
        return false;
    tokens = context.ChosenRecipients;
    return true;
}

bool AddressBookResolution::Resolve(const std::string& tokens, engine::CryptRequest& request) {
    return panes::ResolveRecipientsOrRefuse(tokens, request);
}

void SheetParking::Park(const engine::CryptRequest* request, commands::ParkedKind kind,
                        commands::Requester requester) {
    sheet_.ShowWithPending(request, PendingKindOf(kind), requester == commands::Requester::Outside);
}

void FrameJobs::Start(const engine::CryptRequest& request, commands::Requester requester) {
    // An encryption into the box needs the box folder: a missing one is reported with its path.
    if (request.ToBox == 1) {
        std::string folder = request.TargetText();
        // When packing, the folder checked is the parent of the target text without its trailing
        // slash; otherwise it is the target text itself. A box that is not ready stops the start.
        if (request.Pack == 1)
            folder = panes::WithoutTrailingSlash(panes::ParentFolder(folder));
        if (!frame_.EncryptBoxReady(folder))
            return;
    }
    if (requester == commands::Requester::Outside)
        frame_.StartOutsideEncryption(request);
    else
        StartEncryptionJob(&frame_, request);
}

bool FrameDecryptions::Add(const engine::CryptRequest& request, commands::Requester requester) {
    // Returns whether the request was accepted. Requests from outside go through the window, so
    // that their result is watched.
    if (requester == commands::Requester::Outside)
        return frame_.QueueOutsideDecryption(request);
    return engine::CTaskQueue::Instance().AddTask(request);
}

void FtpModeTransfers::UploadEncryptedSelection(const std::vector<std::string>& paths,
                                                bool toSelf) {
    // Every transfer first checks that the remote list still exists and does nothing when it is
    // gone.
    if (parts_.view)
        app::UploadEncryptedSelection(*parts_.view, paths, toSelf, recipients_, resolution_,
                                      parking_);
}

void FtpModeTransfers::UploadPlainSelection(const std::vector<std::string>& paths) {
    if (parts_.view)
        app::UploadPlainSelection(*parts_.view, paths);
}

void FtpModeTransfers::UploadDropped(const std::vector<std::string>& paths, bool toSelf) {
    if (parts_.view)
        parts_.view->UploadDroppedEncrypted(paths, toSelf);
}

void FtpModeTransfers::DownloadSelected() {
    if (parts_.view)
        parts_.view->DownloadSelected();
}

}  // namespace app
