/*
 * Drives the encryption wizard without a window. Next and Back move step_ from ObjectType to
 * Sources, then to Recipients only when encrypting for others, then to OutputFolder and Confirm,
 * and View describes what the dialog shows for the current step. The Choose calls fill sources_,
 * recipients_ and outputFolder_ from the pickers, and Next checks what the current step needs
 * before it moves on. On Confirm, FillRequest reloads the configuration and builds an engine
 * request from the collected choices. It keeps that request in request_ for TakeRequest only when
 * every source, the target, the own address and every recipient fit.
 */
#include "wizards/steps/encrypt_wizard_steps.h"

#include <algorithm>

#include "engine/command_dispatch.h"
#include "engine/pipeline/pipeline_messages.h"
#include "platform/paths.h"
#include "store/config_store.h"
#include "store/recipient_tokens.h"
#include "wizards/steps/recipient_expansion.h"
#include "wizards/steps/wizard_paths.h"

namespace wizards {

namespace {

// The archive of a packed encryption is named after the first listed source.
constexpr const char* kPackedSuffix = ".zip.P7M";

}  // namespace

StepView EncryptWizardSteps::View() const {
    StepView view;
    // Back is disabled only on the first step, and Next shows the finish text only on Confirm.
    view.backEnabled = step_ != EncryptStep::ObjectType;
    view.nextText = step_ == EncryptStep::Confirm ? kFinishText : kNextText;
    switch (step_) {
        case EncryptStep::ObjectType:
            view.windowTitle = kEncryptTypeTitle;
            view.choicesShown = true;
            break;
        case EncryptStep::Sources:
            // folderMode_ is set only when Next leaves the first step, so the radio choice shows
            // in this title only after that.
            view.windowTitle = folderMode_ ? kEncryptFolderTitle : kEncryptFilesTitle;
            view.label = view.windowTitle;
            view.picker = folderMode_ ? Picker::Folder : Picker::Files;
            view.sourceListShown = true;
            break;
        case EncryptStep::Recipients:
            view.windowTitle = kRecipientsTitle;
            view.label = kRecipientsLabel;
            view.picker = Picker::Recipients;
            view.recipientListShown = true;
            break;
        case EncryptStep::OutputFolder:
            view.windowTitle = kEncryptOutputTitle;
            view.label = kEncryptOutputLabel;
            view.picker = Picker::OutputFolder;
            view.outputFolderShown = true;
            break;
        case EncryptStep::Confirm:
            view.windowTitle = kEncryptConfirmTitle;
            view.label = kEncryptConfirmLabel;
            break;
    }
    return view;
}

StepResult EncryptWizardSteps::ChooseFiles(const std::vector<std::string>& files) {
    // One share path refuses the whole pick before sources_ is cleared, so a refused pick keeps
    // the previous list.
    if (std::any_of(files.begin(), files.end(),
                    [](const std::string& f) { return IsSharePath(f); }))
        return StepResult::Refuse(kEncryptNetworkPathText);
    sources_.clear();
    // Each existing path is inserted at the top, so picking a, b, c leaves c, b, a. Paths that are
    // not existing non-folder entries are dropped without a refusal.
    for (const std::string& file : files) {
        if (IsExistingFile(file))
            sources_.insert(sources_.begin(), file);
    }
    return StepResult::Ok();
}

StepResult EncryptWizardSteps::ChooseFolder(const std::string& folder) {
    if (IsSharePath(folder))
        return StepResult::Refuse(kEncryptNetworkPathText);
    // An empty folder, as a cancelled picker gives, or one already listed leaves the list as it is
    // and still reports Ok.
    if (folder.empty() || std::find(sources_.begin(), sources_.end(), folder) != sources_.end())
        return StepResult::Ok();
    sources_.insert(sources_.begin(), folder);
    return StepResult::Ok();
}

StepResult EncryptWizardSteps::ChooseRecipients(const std::string& recipientText) {
    std::vector<std::string> entries = store::SplitRecipientTokens(recipientText);
    // An empty chooser text keeps the previous recipients_ and asks the main window for the
    // settings instead of refusing.
    if (entries.empty())
        return StepResult::Of(Outcome::SettingsWanted);
    recipients_ = std::move(entries);
    return StepResult::Ok();
}

StepResult EncryptWizardSteps::ChooseOutputFolder(const std::string& folder) {
    // This is the only refusal titled with the application title rather than the system box title.
    if (IsSharePath(folder))
        return StepResult::Refuse(kEncryptNetworkPathText, kApplicationTitle);
    outputFolder_ = folder;
    return StepResult::Ok();
}

StepResult EncryptWizardSteps::Next() {
    switch (step_) {
        case EncryptStep::ObjectType: {
            // The radio choices take effect only here, so a change made after coming Back is read
            // on the next pass through this step.
            folderMode_ = chosenKind_ == ObjectKind::Folder;
            forOthers_ = chosenWho_ == DecryptableBy::Others;
            // The own address is checked before any source is chosen, and again in FillRequest,
            // since the configuration is loaded anew each time.
            store::ConfigStore config;
            config.LoadConfig();
            if (config.SelfAddress.empty())
                return StepResult::Of(Outcome::OwnAddressMissing);
            step_ = EncryptStep::Sources;
            return StepResult::Ok();
        }
        case EncryptStep::Sources:
            if (sources_.empty())
                return StepResult::Refuse(kEncryptNoSourceText);
            // The item limit is checked here so the user learns of it before choosing recipients;
            // FillRequest checks it again while adding.
            if (sources_.size() > static_cast<std::size_t>(engine::kMaxRequestItems))
                return StepResult::Refuse(engine::kTooManyItemsText);
            // Encrypting for oneself skips the recipient step, and Back mirrors this.
            step_ = forOthers_ ? EncryptStep::Recipients : EncryptStep::OutputFolder;
            return StepResult::Ok();
        case EncryptStep::Recipients:
            if (recipients_.empty())
                return StepResult::Refuse(kNoRecipientText);
            step_ = EncryptStep::OutputFolder;
            return StepResult::Ok();
        case EncryptStep::OutputFolder:
            if (outputFolder_.empty())
                return StepResult::Refuse(kEncryptNoOutputText);
            step_ = EncryptStep::Confirm;
            return StepResult::Ok();
        case EncryptStep::Confirm:
            return FillRequest();
    }
    return StepResult::Ok();
}

void EncryptWizardSteps::Back() {
    switch (step_) {
        case EncryptStep::ObjectType:
            break;
        case EncryptStep::Sources:
            step_ = EncryptStep::ObjectType;
            break;
        case EncryptStep::Recipients:
            step_ = EncryptStep::Sources;
            break;
        case EncryptStep::OutputFolder:
            // Mirrors Next: without recipients the output step goes back to the sources.
            step_ = forOthers_ ? EncryptStep::Recipients : EncryptStep::Sources;
            break;
        case EncryptStep::Confirm:
            step_ = EncryptStep::OutputFolder;
            break;
    }
}

// Every bound of the request is checked here: a request that silently dropped a source or a
// recipient would encrypt less, or for fewer people, than the user chose.
StepResult EncryptWizardSteps::FillRequest() {
    store::ConfigStore config;
    config.LoadConfig();
    if (config.SelfAddress.empty())
        return StepResult::Of(Outcome::OwnAddressMissing);

    auto request = engine::NewRequest();
    request->Kind = engine::kKindInternal;
    request->Origin = 1;
    request->ClearRecipients();
    // The count is checked before each AddItem, so the limit gives its own refusal. Any source
    // that does not fit refuses the whole request and names the path.
    for (const std::string& source : sources_) {
        if (request->ItemCount() >= engine::kMaxRequestItems)
            return StepResult::Refuse(engine::kTooManyItemsText);
        if (!request->AddItem(source))
            return StepResult::Refuse(kItemPathTooLongText + source);
    }

    // An EncryptRule of 1 packs all sources into one file in the output folder, named after
    // sources_.front(), which is the most recently picked entry. Any other rule targets the output
    // folder itself.
    const bool packed = config.EncryptRule == 1;
    request->Pack = packed ? 1 : 0;
    const std::string target =
        packed ? JoinPath(outputFolder_, platform::LastComponent(sources_.front()) + kPackedSuffix)
               : platform::WithoutTrailingSlash(outputFolder_);
    if (!request->SetTarget(target))
        return StepResult::Refuse(engine::kTargetTooLongText + target);

    // A rejected own address is refused with the same text as recipients that do not fit, with the
    // address appended.
    if (!request->SetOwnIdentity(config.SelfAddress))
        return StepResult::Refuse(std::string(kTooManyRecipientsText) + "\n" + config.SelfAddress);

    if (forOthers_) {
        const std::vector<std::string> addresses = ExpandRecipientEntries(config, recipients_);
        // Groups that name nobody would turn the encryption into one for the user alone.
        if (addresses.empty())
            return StepResult::Refuse(kNoRecipientText);
        // Every address AddRecipient rejects is collected, so the refusal lists all of them at
        // once; two rejected addresses give the text followed by two lines.
        std::string refused;
        for (const std::string& address : addresses) {
            if (!request->AddRecipient(address))
                refused += "\n" + address;
        }
        if (!refused.empty())
            return StepResult::Refuse(kTooManyRecipientsText + refused);
    }

    // request_ is set only here, so a refused Confirm leaves it untouched.
    request_ = std::move(request);
    return StepResult::Of(Outcome::Finished);
}

}  // namespace wizards
