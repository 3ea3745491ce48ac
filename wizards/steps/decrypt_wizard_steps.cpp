/*
 * Three-step decryption wizard state, without any widgets. View describes what the current step
 * shows. ChooseFiles and ChooseOutputFolder validate a pick and store it. Next checks the current
 * step and advances; on the Confirm step it calls Submit. Submit builds one request from the
 * stored files and folder and hands it to submit_, and only its success yields Finished.
 */
#include "wizards/steps/decrypt_wizard_steps.h"

#include <algorithm>

#include "engine/command_dispatch.h"
#include "engine/pipeline/pipeline_messages.h"
#include "platform/paths.h"
#include "wizards/steps/wizard_paths.h"

namespace wizards {

StepView DecryptWizardSteps::View() const {
    StepView view;
    // Back is disabled only on the first step, matching Back(), which leaves Files unchanged.
    view.backEnabled = step_ != DecryptStep::Files;
    // Only the Confirm step labels the button as Finish, since Next there submits.
    view.nextText = step_ == DecryptStep::Confirm ? kFinishText : kNextText;
    switch (step_) {
        case DecryptStep::Files:
            view.windowTitle = kDecryptFilesTitle;
            view.label = kDecryptFilesLabel;
            view.picker = Picker::Files;
            view.sourceListShown = true;
            break;
        case DecryptStep::OutputFolder:
            view.windowTitle = kDecryptOutputTitle;
            view.label = kDecryptOutputLabel;
            view.picker = Picker::OutputFolder;
            view.outputFolderShown = true;
            break;
        case DecryptStep::Confirm:
            view.windowTitle = kDecryptConfirmTitle;
            view.label = kDecryptConfirmLabel;
            break;
    }
    return view;
}

StepResult DecryptWizardSteps::ChooseFiles(const std::vector<std::string>& files) {
    // A single share path refuses the whole pick before the list is cleared, so the previous list
    // survives.
    if (std::any_of(files.begin(), files.end(),
                    [](const std::string& f) { return IsSharePath(f); }))
        return StepResult::Refuse(kDecryptNetworkPathText);
    files_.clear();
    for (const std::string& file : files) {
        // Paths that are not existing files are dropped silently. Inserting at the front reverses
        // the pick, so {a, b, c} becomes {c, b, a}.
        if (IsExistingFile(file))
            files_.insert(files_.begin(), file);
    }
    return StepResult::Ok();
}

StepResult DecryptWizardSteps::ChooseOutputFolder(const std::string& folder) {
    if (IsSharePath(folder))
        return StepResult::Refuse(kDecryptNetworkPathText);
    outputFolder_ = folder;
    return StepResult::Ok();
}

StepResult DecryptWizardSteps::Next() {
    switch (step_) {
        case DecryptStep::Files:
            if (files_.empty())
                return StepResult::Refuse(kDecryptNoSourceText);
            // Checked here so the user hears of the limit before the last step; Submit checks
            // again while adding items.
            if (files_.size() > static_cast<std::size_t>(engine::kMaxRequestItems))
                return StepResult::Refuse(engine::kTooManyItemsText);
            step_ = DecryptStep::OutputFolder;
            return StepResult::Ok();
        case DecryptStep::OutputFolder:
            if (outputFolder_.empty())
                return StepResult::Refuse(kDecryptNoOutputText);
            step_ = DecryptStep::Confirm;
            return StepResult::Ok();
        case DecryptStep::Confirm:
            return Submit();
    }
    // Reached only for a step value outside the enum.
    return StepResult::Ok();
}

void DecryptWizardSteps::Back() {
    if (step_ == DecryptStep::OutputFolder)
        step_ = DecryptStep::Files;
    else if (step_ == DecryptStep::Confirm)
        step_ = DecryptStep::OutputFolder;
}

StepResult DecryptWizardSteps::Submit() {
    auto request = engine::NewRequest();
    request->Kind = engine::kKindDecrypt;
    // A decryption request carries no recipients.
    request->ClearRecipients();
    for (const std::string& file : files_) {
        // Stops before adding an item past kMaxRequestItems, refusing instead of submitting a
        // truncated request.
        if (request->ItemCount() >= engine::kMaxRequestItems)
            return StepResult::Refuse(engine::kTooManyItemsText);
        if (!request->AddItem(file))
            return StepResult::Refuse(kItemPathTooLongText + file);
    }
    // The folder is stored as picked; only the request target has its trailing slash removed.
    const std::string target = platform::WithoutTrailingSlash(outputFolder_);
    if (!request->SetTarget(target))
        return StepResult::Refuse(engine::kTargetTooLongText + target);
    // The queue takes only ".p7m" files; a request it refuses entirely would otherwise end the
    // wizard as if decryption had started.
    if (!submit_ || !submit_(*request))
        return StepResult::Refuse(kNothingToDecryptText);
    // Reached only when submit_ exists and reported that it queued something.
    return StepResult::Of(Outcome::Finished);
}

}  // namespace wizards
