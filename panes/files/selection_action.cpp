/*
 * Turns a list selection into encryption or decryption requests. EncryptItems checks the item
 * bound, gets recipients (the own address or a chooser) and builds an engine request aimed at
 * EncryptOutputFolder. It then resolves the recipients and either starts the job or parks it until
 * an own identity exists. QueueDecryption builds a decrypt request aimed at the left pane's folder
 * and queues it. AppContext supplies the right-pane mode, the right view and optional hooks that,
 * when set, take the place of the default chooser, resolver and queue, and SelectionAction reads
 * one list's selected paths and calls these.
 */
#include "panes/files/selection_action.h"

#include "engine/crypt_request.h"
#include "engine/task_queue.h"
#include "panes/files/app_context.h"
#include "panes/files/dir_list_ctrl.h"
#include "panes/files/dir_list_rules.h"
#include "panes/files/right_pane.h"
#include "panes/recipients/choose_recipients.h"
#include "panes/recipients/recipient_resolution.h"
#include "platform/message_box.h"
#include "store/config_store.h"

namespace panes {
namespace {

// An empty left path gives an empty target; otherwise the trailing "/" is removed.
std::string LeftFolder() {
    AppContext& context = TheAppContext();
    return context.LeftPath.empty() ? std::string() : WithoutTrailingSlash(context.LeftPath);
}

}  // namespace

std::string EncryptOutputFolder() {
    AppContext& context = TheAppContext();
    // The local-box branch also needs the right view; without it the result is empty.
    if (context.RightPaneMode == kModeLocalBox && context.rightView != nullptr)
        return WithoutTrailingSlash(context.rightView->localList()->CurrentFolder());
    if (context.RightPaneMode == kModeShare && context.shareFolder)
        return WithoutTrailingSlash(context.shareFolder());
    return {};
}

// Only share mode is checked. A missing shareConnected hook counts as not connected; a missing
// shareAtRoot hook counts as not at the root.
bool ShareChecksPass(bool tell) {
    AppContext& context = TheAppContext();
    if (context.RightPaneMode != kModeShare)
        return true;
    if (!context.shareConnected || !context.shareConnected()) {
        if (tell)
            platform::ShowMessageBox(kShareNotConnectedText);
        return false;
    }
    if (context.shareAtRoot && context.shareAtRoot()) {
        if (tell)
            platform::ShowMessageBox(kShareRootText);
        return false;
    }
    return true;
}

int EncryptItems(QWidget* parent, const std::vector<std::string>& items, bool toSelf, bool packed) {
    if (items.empty())
        return 0;
    // The bound is checked before anything is asked, so too many items never open the recipient
    // chooser.
    if (items.size() > static_cast<std::size_t>(engine::kMaxRequestItems)) {
        platform::ShowMessageBox(kTooManyItemsText);
        return 0;
    }
    AppContext& context = TheAppContext();
    store::ConfigStore config;
    config.LoadConfig();

    std::string recipients;
    if (toSelf) {
        recipients = config.SelfAddress;
    } else {
        // The chooser, the context hook when set, writes its choice into context.ChosenRecipients;
        // cancelling ends with 0 and no request.
        const bool chosen =
            context.chooseRecipients
                ? context.chooseRecipients(parent, context.ChosenRecipients,
                                           context.UseUnifiedSettings)
                : ChooseRecipients(parent, context.ChosenRecipients, context.UseUnifiedSettings);
        if (!chosen)
            return 0;
        recipients = context.ChosenRecipients;
    }

    const std::string output = EncryptOutputFolder();
    auto request = engine::NewRequest();
    request->Kind = engine::kKindInternal;
    request->Origin = context.RightPaneMode;
    // A request that waits for the own identity is settled again by the settings sheet, which
    // keeps it in the encryption box only when it is marked so.
    request->ToBox = context.RightPaneMode == kModeLocalBox ? 1 : 0;
    request->ClearRecipients();
    request->SetOwnIdentity(config.SelfAddress);
    for (const std::string& item : items) {
        // The first item the request cannot hold ends everything with that path shown, and 0 is
        // returned.
        if (!request->AddItem(item)) {
            platform::ShowMessageBox(std::string(kPathTooLongText) + item);
            return 0;
        }
    }
    request->Pack = packed ? 1 : 0;
    std::string target = output;
    if (packed) {
        // Example: a last item "/home/u/a.txt" with output "/box" gives "/box/a.txt.zip.P7M";
        // output "/" gives "/a.txt.zip.P7M"; an empty output gives an empty target.
        const std::string name = LastComponent(items.back()) + ".zip" + ".P7M";
        target = output.empty() ? std::string() : (output == "/" ? "/" : output + "/") + name;
    }
    if (!request->SetTarget(target)) {
        platform::ShowMessageBox(std::string(kPathTooLongText) + target);
        return 0;
    }

    // A resolver hook takes the place of the default one and its outcome is not checked; the
    // default can refuse and end with 0.
    if (context.resolveRecipients) {
        context.resolveRecipients(recipients, *request);
    } else if (!ResolveRecipientsOrRefuse(recipients, *request)) {
        return 0;
    }

    // With no own address the request goes to waitForIdentity instead of starting; 1 is returned
    // even if the matching hook is unset.
    if (!config.SelfAddress.empty()) {
        if (context.startEncryption)
            context.startEncryption(*request);
    } else if (context.waitForIdentity) {
        context.waitForIdentity(*request);
    }
    return 1;
}

bool QueueDecryption(const std::vector<std::string>& items) {
    AppContext& context = TheAppContext();
    auto request = engine::NewRequest();
    request->Kind = engine::kKindDecrypt;
    request->ClearRecipients();
    for (const std::string& item : items) {
        // The count is checked before each add, so at most kMaxRequestItems items fit and the next
        // one is refused with a message.
        if (request->ItemCount() >= engine::kMaxRequestItems) {
            platform::ShowMessageBox(kTooManyItemsText);
            return false;
        }
        if (!request->AddItem(item)) {
            platform::ShowMessageBox(std::string(kPathTooLongText) + item);
            return false;
        }
    }
    if (!request->SetTarget(LeftFolder())) {
        platform::ShowMessageBox(std::string(kPathTooLongText) + LeftFolder());
        return false;
    }
    // The hook, when set, takes the place of the shared task queue.
    if (context.addDecryptTasks)
        return context.addDecryptTasks(*request);
    return engine::CTaskQueue::Instance().AddTask(*request);
}

SelectionAction::SelectionAction(CDirListCtrl& list) : list_(list), folder_(list.CurrentFolder()) {}

int SelectionAction::EncryptOneByOne(bool toSelf) {
    const std::vector<std::string> items = list_.SelectedPaths();
    if (items.empty())
        return 0;
    return EncryptItems(&list_, items, toSelf, false);
}

int SelectionAction::EncryptPacked(bool toSelf) {
    const std::vector<std::string> items = list_.SelectedPaths();
    if (items.empty()) {
        platform::ShowMessageBox(kSelectToEncryptText);
        return 0;
    }
    return EncryptItems(&list_, items, toSelf, true);
}

int SelectionAction::DecryptSelected() {
    const std::vector<std::string> items = list_.SelectedPaths();
    if (items.empty()) {
        platform::ShowMessageBox(kSelectToDecryptText);
        return 0;
    }
    return QueueDecryption(items) ? 1 : 0;
}

}  // namespace panes
