// The decryption wizard without its window: which step follows, what each step refuses, and the
// one request its last step hands to the task queue.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "engine/crypt_request.h"
#include "wizards/steps/step_result.h"

namespace wizards {

enum class DecryptStep { Files = 1, OutputFolder = 2, Confirm = 3 };

// Takes a decryption request; false when nothing was queued (no encrypted file among its items).
// The program passes engine::TaskQueueRoute().
using DecryptSubmit = std::function<bool(const engine::CryptRequest&)>;

class DecryptWizardSteps {
  public:
    explicit DecryptWizardSteps(DecryptSubmit submit) : submit_(std::move(submit)) {}

    DecryptStep Step() const { return step_; }
    StepView View() const;

    // Files picked on the first step replace the list: every one that exists goes to the top, so
    // the list ends in the reverse of the picked order. A share path refuses the whole pick.
    StepResult ChooseFiles(const std::vector<std::string>& files);
    // The folder picked on the second step; a share path is refused.
    StepResult ChooseOutputFolder(const std::string& folder);

    const std::vector<std::string>& Files() const { return files_; }
    const std::string& OutputFolder() const { return outputFolder_; }

    // Validates the step and moves on; on the last step submits one request with every listed
    // file (Finished) or refuses when the queue took none of them.
    StepResult Next();
    void Back();

  private:
    StepResult Submit();

    DecryptSubmit submit_;
    DecryptStep step_ = DecryptStep::Files;
    std::vector<std::string> files_;
    std::string outputFolder_;
};

}  // namespace wizards
