// The decryption wizard's steps: their order, every refusal, the file list rules and the one
// request handed to the queue at the end.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/command_dispatch.h"
#include "engine/crypt_request.h"
#include "tests/support/temp_dir.h"
#include "wizards/steps/decrypt_wizard_steps.h"

namespace {

using wizards::DecryptStep;
using wizards::DecryptWizardSteps;
using wizards::Outcome;
using wizards::Picker;
using wizards::StepResult;

// The fixture holds three encrypted files that exist under a temp folder, and a submit callback
// that records copies of the requests it gets.
class DecryptWizardStepsTest : public testing::Test {
  protected:
    void SetUp() override {
        // The extensions mix .p7m and .P7M, so files in both cases must pass the file step.
        for (const char* name : {"one.p7m", "two.P7M", "three.p7m"})
            encrypted_.push_back(testsupport::WriteFile(dir_ / "in" / name, "cms").string());
        out_ = (dir_ / "out").string();
    }

    // Each wizard's callback records a copy of the request and returns accept_. Setting accept_ to
    // false before Next on the confirm step therefore makes the queue take nothing.
    DecryptWizardSteps NewWizard() {
        return DecryptWizardSteps([this](const engine::CryptRequest& request) {
            auto copy = engine::NewRequest();
            engine::CopyRequest(*copy, request);
            submitted_.push_back(std::move(copy));
            return accept_;
        });
    }

    // Chooses the fixture's files or output folder, depending on the step, and expects the choice
    // to succeed. On the confirm step it does nothing.
    void FillCurrentStep(DecryptWizardSteps& wizard) {
        if (wizard.Step() == DecryptStep::Files) {
            EXPECT_EQ(wizard.ChooseFiles(encrypted_).outcome, Outcome::Done);
        } else if (wizard.Step() == DecryptStep::OutputFolder) {
            EXPECT_EQ(wizard.ChooseOutputFolder(out_).outcome, Outcome::Done);
        }
    }

    // Walks a fresh wizard forward, filling each step and pressing Next until it reaches `step`. A
    // refused Next stops the walk short, and callers detect that through Step(). The loop stops on
    // reaching Confirm before any Next there, so walking never submits a request.
    DecryptWizardSteps WizardAt(DecryptStep step) {
        DecryptWizardSteps wizard = NewWizard();
        while (wizard.Step() != step) {
            FillCurrentStep(wizard);
            const StepResult result = wizard.Next();
            EXPECT_EQ(result.outcome, Outcome::Done) << result.text;
            if (result.outcome != Outcome::Done)
                break;
        }
        return wizard;
    }

    testsupport::TempDir dir_;
    std::vector<std::string> encrypted_;
    std::string out_;
    bool accept_ = true;
    std::vector<std::unique_ptr<engine::CryptRequest>> submitted_;
};

// One row of the move table: where the wizard stands, where Next takes it, and where Back takes
// it.
struct MoveCase {
    DecryptStep from;
    DecryptStep afterNext;
    DecryptStep afterBack;
};

class DecryptStepMoveTest : public DecryptWizardStepsTest,
                            public testing::WithParamInterface<MoveCase> {};

// Next and Back are each tried on their own wizard at the same step, so that one move cannot
// affect the other.
TEST_P(DecryptStepMoveTest, NextAndBack) {
    const MoveCase& c = GetParam();
    {
        DecryptWizardSteps wizard = WizardAt(c.from);
        FillCurrentStep(wizard);
        const StepResult result = wizard.Next();
        // Next on the confirm step finishes and stays on Confirm. On the other steps it advances.
        EXPECT_EQ(result.outcome,
                  c.from == DecryptStep::Confirm ? Outcome::Finished : Outcome::Done)
            << result.text;
        EXPECT_EQ(wizard.Step(), c.afterNext);
    }
    {
        DecryptWizardSteps wizard = WizardAt(c.from);
        wizard.Back();
        EXPECT_EQ(wizard.Step(), c.afterBack);
    }
    // Only "完成" on the last step hands a request to the queue.
    EXPECT_EQ(submitted_.size(), c.from == DecryptStep::Confirm ? 1u : 0u);
}

// Back from the output-folder step returns to Files. Back on Files stays on Files.
INSTANTIATE_TEST_SUITE_P(
    Steps, DecryptStepMoveTest,
    testing::Values(MoveCase{DecryptStep::Files, DecryptStep::OutputFolder, DecryptStep::Files},
                    MoveCase{DecryptStep::OutputFolder, DecryptStep::Confirm, DecryptStep::Files},
                    MoveCase{DecryptStep::Confirm, DecryptStep::Confirm,
                             DecryptStep::OutputFolder}));

// The expected look of one step: which picker the choose button opens, whether the file list and
// the output field are visible, whether Back is enabled, and the text of Next.
struct ViewCase {
    DecryptStep step;
    std::string title;
    std::string label;
    Picker picker;
    bool files, output, back;
    std::string next;
};

class DecryptStepViewTest : public DecryptWizardStepsTest,
                            public testing::WithParamInterface<ViewCase> {};

TEST_P(DecryptStepViewTest, ShowsTheStep) {
    const ViewCase& c = GetParam();
    const DecryptWizardSteps wizard = WizardAt(c.step);
    ASSERT_EQ(wizard.Step(), c.step);
    const wizards::StepView view = wizard.View();
    EXPECT_EQ(view.windowTitle, c.title);
    EXPECT_EQ(view.label, c.label);
    EXPECT_EQ(view.picker, c.picker);
    // A decryption never shows the choice controls or the recipient list, on any step.
    EXPECT_FALSE(view.choicesShown);
    EXPECT_FALSE(view.recipientListShown);
    EXPECT_EQ(view.sourceListShown, c.files);
    EXPECT_EQ(view.outputFolderShown, c.output);
    EXPECT_EQ(view.backEnabled, c.back);
    EXPECT_EQ(view.nextText, c.next);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, DecryptStepViewTest,
    testing::Values(ViewCase{DecryptStep::Files, "请选择要解密的文件", "选择要解密的文件",
                             Picker::Files, true, false, false, "下一步"},
                    ViewCase{DecryptStep::OutputFolder, "请选择解密后存放的目录！",
                             "选择解密后存放的目录！", Picker::OutputFolder, false, true, true,
                             "下一步"},
                    ViewCase{DecryptStep::Confirm, "点击完成进行解密！", "点击完成进行解密！",
                             Picker::None, false, false, true, "完成"}));

// name becomes the suffix of the test's name. act performs the refused action on a wizard at
// `step` and returns its result.
struct RefusalCase {
    std::string name;
    DecryptStep step;
    std::function<StepResult(DecryptWizardSteps&)> act;
    std::string text;
};

class DecryptRefusalTest : public DecryptWizardStepsTest,
                           public testing::WithParamInterface<RefusalCase> {};

// A refusal must leave the step, the file list and the output folder unchanged and must submit
// nothing. Every refusal box carries the title Direredo.
TEST_P(DecryptRefusalTest, RefusesAndStays) {
    const RefusalCase& c = GetParam();
    DecryptWizardSteps wizard = WizardAt(c.step);
    ASSERT_EQ(wizard.Step(), c.step);
    const auto filesBefore = wizard.Files();
    const auto outputBefore = wizard.OutputFolder();
    const StepResult result = c.act(wizard);
    EXPECT_EQ(result.outcome, Outcome::Refused);
    EXPECT_EQ(result.text, c.text);
    EXPECT_EQ(result.title, "Direredo");
    EXPECT_EQ(wizard.Step(), c.step);
    EXPECT_EQ(wizard.Files(), filesBefore);
    EXPECT_EQ(wizard.OutputFolder(), outputBefore);
    EXPECT_TRUE(submitted_.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, DecryptRefusalTest,
    testing::Values(
        RefusalCase{"NoFile", DecryptStep::Files, [](DecryptWizardSteps& w) { return w.Next(); },
                    "请选择文件"},
        RefusalCase{"OnlyMissingFiles", DecryptStep::Files,
                    [](DecryptWizardSteps& w) {
                        // Picking only a missing file must leave the empty list unchanged, so Next
                        // then refuses with the no-file text.
                        w.ChooseFiles({"/nonexistent/a.p7m"});
                        return w.Next();
                    },
                    "请选择文件"},
        RefusalCase{"SmbFile", DecryptStep::Files,
                    [](DecryptWizardSteps& w) { return w.ChooseFiles({"smb://server/s/a.p7m"}); },
                    "暂不支持加密目录为网络路径，请选择一个本地路径"},
        RefusalCase{"NoOutputFolder", DecryptStep::OutputFolder,
                    [](DecryptWizardSteps& w) { return w.Next(); }, "请选择解密后保存的目录！"},
        RefusalCase{
            "UncOutputFolder", DecryptStep::OutputFolder,
            [](DecryptWizardSteps& w) { return w.ChooseOutputFolder("\\\\server\\share\\out"); },
            "暂不支持加密目录为网络路径，请选择一个本地路径"},
        RefusalCase{"SmbOutputFolder", DecryptStep::OutputFolder,
                    [](DecryptWizardSteps& w) { return w.ChooseOutputFolder("smb://server/out"); },
                    "暂不支持加密目录为网络路径，请选择一个本地路径"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST_F(DecryptWizardStepsTest, ThreeFilesAndAFolderQueueOneRequest) {
    // WizardAt stops on Confirm without pressing Next there, so nothing has been queued yet.
    DecryptWizardSteps wizard = WizardAt(DecryptStep::Confirm);
    EXPECT_TRUE(submitted_.empty());
    ASSERT_EQ(wizard.Next().outcome, Outcome::Finished);
    ASSERT_EQ(submitted_.size(), 1u);
    const engine::CryptRequest& request = *submitted_.front();
    EXPECT_EQ(request.Kind, 3);
    // A decryption request carries no recipients.
    EXPECT_EQ(request.RecipientCount(), 0);
    EXPECT_EQ(request.TargetText(), out_);
    // Each picked file went to the top of the list; the request keeps the list's order.
    ASSERT_EQ(request.ItemCount(), 3);
    EXPECT_EQ(request.ItemText(0), encrypted_[2]);
    EXPECT_EQ(request.ItemText(1), encrypted_[1]);
    EXPECT_EQ(request.ItemText(2), encrypted_[0]);
}

TEST_F(DecryptWizardStepsTest, NothingQueuedIsRefusedOnTheLastStep) {
    // The queue refuses through the callback, which still counts the one hand-over below.
    accept_ = false;
    DecryptWizardSteps wizard = WizardAt(DecryptStep::Confirm);
    const StepResult result = wizard.Next();
    EXPECT_EQ(result.outcome, Outcome::Refused);
    EXPECT_EQ(result.text, "请选择要解密的文件！");
    EXPECT_EQ(wizard.Step(), DecryptStep::Confirm);
    // The request was handed over exactly once, even though the queue took nothing, and the wizard
    // stays on Confirm to allow another try.
    EXPECT_EQ(submitted_.size(), 1u);
}

TEST_F(DecryptWizardStepsTest, BackKeepsTheListAndAnotherPickReplacesIt) {
    DecryptWizardSteps wizard = WizardAt(DecryptStep::OutputFolder);
    const auto files = wizard.Files();
    wizard.Back();
    ASSERT_EQ(wizard.Step(), DecryptStep::Files);
    EXPECT_EQ(wizard.Files(), files);
    // A new pick replaces the kept list instead of adding to it.
    ASSERT_EQ(wizard.ChooseFiles({encrypted_[1]}).outcome, Outcome::Done);
    EXPECT_EQ(wizard.Files(), (std::vector<std::string>{encrypted_[1]}));
}

TEST_F(DecryptWizardStepsTest, OutputFolderWithTrailingSlashIsTheFolder) {
    DecryptWizardSteps wizard = WizardAt(DecryptStep::OutputFolder);
    // A trailing slash is dropped from the chosen folder, so out_ + "/" becomes out_ in the
    // request.
    ASSERT_EQ(wizard.ChooseOutputFolder(out_ + "/").outcome, Outcome::Done);
    ASSERT_EQ(wizard.Next().outcome, Outcome::Done);
    ASSERT_EQ(wizard.Next().outcome, Outcome::Finished);
    ASSERT_EQ(submitted_.size(), 1u);
    EXPECT_EQ(submitted_.front()->TargetText(), out_);
}

}  // namespace
