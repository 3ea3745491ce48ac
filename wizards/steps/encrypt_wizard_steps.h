// The encryption wizard without its window: which step follows, what each step refuses, and the
// request the last step fills. The dialog shows StepView(), opens the picker it names, passes the
// result to the matching Choose call and shows every refusal it is handed.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/crypt_request.h"
#include "wizards/steps/step_result.h"

namespace wizards {

enum class EncryptStep {
    ObjectType = 1,
    Sources = 2,
    Recipients = 3,
    OutputFolder = 4,
    Confirm = 5
};
enum class ObjectKind { Files, Folder };
enum class DecryptableBy { Self, Others };

class EncryptWizardSteps {
  public:
    EncryptStep Step() const { return step_; }
    StepView View() const;

    // The radio buttons of the first step; they take effect with Next.
    void SetObjectKind(ObjectKind kind) { chosenKind_ = kind; }
    void SetDecryptableBy(DecryptableBy who) { chosenWho_ = who; }
    ObjectKind ChosenObjectKind() const { return chosenKind_; }
    DecryptableBy ChosenDecryptableBy() const { return chosenWho_; }

    // Files picked on the sources step replace the list: every one that exists goes to the top,
    // so the list ends in the reverse of the picked order. A share path refuses the whole pick.
    StepResult ChooseFiles(const std::vector<std::string>& files);
    // A folder picked on the sources step goes to the top of the list; earlier folders stay
    // (one already listed is not added twice). A share path is refused.
    StepResult ChooseFolder(const std::string& folder);
    // The recipient chooser's text ("a@x;(组)team;..."): its entries replace the list in order.
    // An empty text leaves the list and asks for the settings.
    StepResult ChooseRecipients(const std::string& recipientText);
    // The folder picked on the output step; a share path is refused.
    StepResult ChooseOutputFolder(const std::string& folder);

    const std::vector<std::string>& Sources() const { return sources_; }
    const std::vector<std::string>& RecipientEntries() const { return recipients_; }
    const std::string& OutputFolder() const { return outputFolder_; }

    // Validates the step and moves on; on the last step fills the request (Finished).
    StepResult Next();
    // The previous step; skips the recipient step when encrypting for the user himself.
    void Back();

    // The filled request after Next returned Finished; nullptr before.
    std::unique_ptr<engine::CryptRequest> TakeRequest() { return std::move(request_); }

  private:
    StepResult FillRequest();

    EncryptStep step_ = EncryptStep::ObjectType;
    ObjectKind chosenKind_ = ObjectKind::Files;
    DecryptableBy chosenWho_ = DecryptableBy::Self;
    bool folderMode_ = false;
    bool forOthers_ = false;
    std::vector<std::string> sources_;
    std::vector<std::string> recipients_;
    std::string outputFolder_;
    std::unique_ptr<engine::CryptRequest> request_;
};

}  // namespace wizards
