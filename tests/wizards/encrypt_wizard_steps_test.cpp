// The encryption wizard's steps against the real configuration file of a private data folder:
// the order of the steps, every refusal, the source list rules and the request of the last step.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <climits>

#include <functional>
#include <string>
#include <vector>

#include "engine/command_dispatch.h"
#include "engine/crypt_request.h"
#include "engine/pipeline/pipeline_messages.h"
#include "store/config_store.h"
#include "tests/support/temp_dir.h"
#include "wizards/steps/encrypt_wizard_steps.h"

namespace {

using wizards::DecryptableBy;
using wizards::EncryptStep;
using wizards::EncryptWizardSteps;
using wizards::ObjectKind;
using wizards::Outcome;
using wizards::Picker;
using wizards::StepResult;

// Saved as the own address by SetUp and expected as OwnIdentityText in every filled request.
constexpr const char* kOwnAddress = "me@example.com";

class EncryptWizardStepsTest : public testing::Test {
  protected:
    void SetUp() override {
        // Each test sets this variable to its own temp folder, with a trailing slash, before
        // SaveConfig writes. The third argument 1 overwrites a value left by an earlier test.
        setenv("ORVO_DATA_DIR", (data_.str() + "/").c_str(), 1);
        SaveConfig(kOwnAddress, 0);
        out_ = (files_ / "out").string();
        report_ = testsupport::WriteFile(files_ / "a" / "report.doc", "report").string();
        notes_ = testsupport::WriteFile(files_ / "a" / "notes.txt", "notes").string();
    }

    // Saves the own address, the encrypt rule and two groups: team with two addresses and empty
    // with none. A test can call it again to change the rule or clear the address before building
    // a wizard.
    static void SaveConfig(const std::string& ownAddress, int encryptRule) {
        store::ConfigStore config;
        config.SelfAddress = ownAddress;
        config.EncryptRule = encryptRule;
        config.GroupLinkMan["team"] = {{"Bob", "bob@example.com"}, {"Carol", "carol@example.com"}};
        config.GroupLinkMan["empty"] = {};
        // The ASSERT stops the calling test if the config cannot be saved, since every step reads
        // it.
        ASSERT_EQ(config.SaveConfig(), 0);
    }

    // Makes the choice the current step asks for.
    void FillCurrentStep(EncryptWizardSteps& wizard) {
        // The first step and confirm need no choice, so they fall through to default.
        switch (wizard.Step()) {
            case EncryptStep::Sources:
                // A folder wizard picks files_/a. A files wizard picks notes and report, which
                // ends with report on top.
                if (wizard.ChosenObjectKind() == ObjectKind::Folder) {
                    EXPECT_EQ(wizard.ChooseFolder(files_.str() + "/a").outcome, Outcome::Done);
                } else {
                    EXPECT_EQ(wizard.ChooseFiles({notes_, report_}).outcome, Outcome::Done);
                }
                break;
            case EncryptStep::Recipients:
                EXPECT_EQ(wizard.ChooseRecipients("bob@example.com").outcome, Outcome::Done);
                break;
            case EncryptStep::OutputFolder:
                EXPECT_EQ(wizard.ChooseOutputFolder(out_).outcome, Outcome::Done);
                break;
            default:
                break;
        }
    }

    // A wizard on `step` with everything chosen that the steps before it ask for.
    EncryptWizardSteps WizardAt(EncryptStep step, DecryptableBy who,
                                ObjectKind kind = ObjectKind::Files) {
        // The kind and the decryptable-by choice are set before the first Next, because they
        // decide whether the sources picker is for files or a folder and whether recipients is
        // part of the path.
        EncryptWizardSteps wizard;
        wizard.SetObjectKind(kind);
        wizard.SetDecryptableBy(who);
        while (wizard.Step() != step) {
            FillCurrentStep(wizard);
            const StepResult result = wizard.Next();
            EXPECT_EQ(result.outcome, Outcome::Done) << result.text;
            // A refused Next leaves the step unchanged, so the loop stops at the first failure
            // instead of spinning forever.
            if (result.outcome != Outcome::Done)
                break;
        }
        return wizard;
    }

    // Reads the request's items in index order so they can be compared with a vector.
    static std::vector<std::string> Items(const engine::CryptRequest& request) {
        std::vector<std::string> items;
        for (int i = 0; i < request.ItemCount(); ++i)
            items.push_back(request.ItemText(i));
        return items;
    }

    // Reads the request's recipients in index order.
    static std::vector<std::string> Recipients(const engine::CryptRequest& request) {
        std::vector<std::string> list;
        for (int i = 0; i < request.RecipientCount(); ++i)
            list.push_back(request.RecipientText(i));
        return list;
    }

    testsupport::TempDir data_;
    testsupport::TempDir files_;
    std::string out_;
    std::string report_;
    std::string notes_;
};

// Next from each step, and Back from each step, for both choices of who may decrypt.
struct MoveCase {
    DecryptableBy who;
    EncryptStep from;
    EncryptStep afterNext;
    EncryptStep afterBack;
};

class EncryptStepMoveTest : public EncryptWizardStepsTest,
                            public testing::WithParamInterface<MoveCase> {};

TEST_P(EncryptStepMoveTest, NextAndBackFollowTheChoice) {
    // Next and Back each get a fresh wizard built to the same step, so one move cannot affect the
    // other.
    const MoveCase& c = GetParam();
    {
        EncryptWizardSteps wizard = WizardAt(c.from, c.who);
        ASSERT_EQ(wizard.Step(), c.from);
        FillCurrentStep(wizard);
        const StepResult result = wizard.Next();
        // Next on confirm finishes instead of moving, and the step stays confirm.
        EXPECT_EQ(result.outcome,
                  c.from == EncryptStep::Confirm ? Outcome::Finished : Outcome::Done)
            << result.text;
        EXPECT_EQ(wizard.Step(), c.afterNext);
    }
    {
        EncryptWizardSteps wizard = WizardAt(c.from, c.who);
        wizard.Back();
        EXPECT_EQ(wizard.Step(), c.afterBack);
    }
}

// Back on the first step stays there. For self, recipients is skipped in both directions.
INSTANTIATE_TEST_SUITE_P(
    Steps, EncryptStepMoveTest,
    testing::Values(MoveCase{DecryptableBy::Self, EncryptStep::ObjectType, EncryptStep::Sources,
                             EncryptStep::ObjectType},
                    MoveCase{DecryptableBy::Self, EncryptStep::Sources, EncryptStep::OutputFolder,
                             EncryptStep::ObjectType},
                    MoveCase{DecryptableBy::Self, EncryptStep::OutputFolder, EncryptStep::Confirm,
                             EncryptStep::Sources},
                    MoveCase{DecryptableBy::Self, EncryptStep::Confirm, EncryptStep::Confirm,
                             EncryptStep::OutputFolder},
                    MoveCase{DecryptableBy::Others, EncryptStep::ObjectType, EncryptStep::Sources,
                             EncryptStep::ObjectType},
                    MoveCase{DecryptableBy::Others, EncryptStep::Sources, EncryptStep::Recipients,
                             EncryptStep::ObjectType},
                    MoveCase{DecryptableBy::Others, EncryptStep::Recipients,
                             EncryptStep::OutputFolder, EncryptStep::Sources},
                    MoveCase{DecryptableBy::Others, EncryptStep::OutputFolder, EncryptStep::Confirm,
                             EncryptStep::Recipients},
                    MoveCase{DecryptableBy::Others, EncryptStep::Confirm, EncryptStep::Confirm,
                             EncryptStep::OutputFolder}));

// Title, label, controls and buttons of every step.
struct ViewCase {
    EncryptStep step;
    ObjectKind kind;
    std::string title;
    std::string label;
    Picker picker;
    bool choices, sources, recipients, output, back;
    std::string next;
};

class EncryptStepViewTest : public EncryptWizardStepsTest,
                            public testing::WithParamInterface<ViewCase> {};

TEST_P(EncryptStepViewTest, ShowsTheStep) {
    const ViewCase& c = GetParam();
    // Others is used so that the recipients step can be reached.
    const EncryptWizardSteps wizard = WizardAt(c.step, DecryptableBy::Others, c.kind);
    ASSERT_EQ(wizard.Step(), c.step);
    const wizards::StepView view = wizard.View();
    EXPECT_EQ(view.windowTitle, c.title);
    EXPECT_EQ(view.label, c.label);
    EXPECT_EQ(view.picker, c.picker);
    EXPECT_EQ(view.choicesShown, c.choices);
    EXPECT_EQ(view.sourceListShown, c.sources);
    EXPECT_EQ(view.recipientListShown, c.recipients);
    EXPECT_EQ(view.outputFolderShown, c.output);
    EXPECT_EQ(view.backEnabled, c.back);
    EXPECT_EQ(view.nextText, c.next);
}

// Only the sources step changes its title, label and picker with the object kind.
INSTANTIATE_TEST_SUITE_P(
    Steps, EncryptStepViewTest,
    testing::Values(ViewCase{EncryptStep::ObjectType, ObjectKind::Files, "请选择加密的类型", "",
                             Picker::None, true, false, false, false, false, "下一步"},
                    ViewCase{EncryptStep::Sources, ObjectKind::Files, "请选择加密的文件",
                             "请选择加密的文件", Picker::Files, false, true, false, false, true,
                             "下一步"},
                    ViewCase{EncryptStep::Sources, ObjectKind::Folder, "请选择加密的目录",
                             "请选择加密的目录", Picker::Folder, false, true, false, false, true,
                             "下一步"},
                    ViewCase{EncryptStep::Recipients, ObjectKind::Files, "请选择解密人邮件地址！",
                             "选择解密人邮件地址", Picker::Recipients, false, false, true, false,
                             true, "下一步"},
                    ViewCase{EncryptStep::OutputFolder, ObjectKind::Files,
                             "请选择加密后保存的路径！", "选择加密后保存的路径",
                             Picker::OutputFolder, false, false, false, true, true, "下一步"},
                    ViewCase{EncryptStep::Confirm, ObjectKind::Files, "点击完成对文件进行加密！",
                             "点击完成对文件进行加密", Picker::None, false, false, false, false,
                             true, "完成"}));

// Every refusal: its text, the title of its box, and the wizard staying where it was.
struct RefusalCase {
    // prepare, if set, runs on the built wizard before the snapshot is taken, so a refusal can be
    // checked on a filled step.
    std::string name;
    EncryptStep step;
    std::function<StepResult(EncryptWizardSteps&)> act;
    std::string text;
    std::string title;
    std::function<void(EncryptWizardSteps&)> prepare = nullptr;
};

class EncryptRefusalTest : public EncryptWizardStepsTest,
                           public testing::WithParamInterface<RefusalCase> {};

TEST_P(EncryptRefusalTest, RefusesAndStays) {
    const RefusalCase& c = GetParam();
    // The sources step is built as a folder wizard so that prepare can grow the list with
    // ChooseFolder, because folders add up. The other steps use files.
    EncryptWizardSteps wizard =
        WizardAt(c.step, DecryptableBy::Others,
                 c.step == EncryptStep::Sources ? ObjectKind::Folder : ObjectKind::Files);
    ASSERT_EQ(wizard.Step(), c.step);
    if (c.prepare)
        c.prepare(wizard);
    // Snapshot taken so the test can show that a refusal leaves the sources, the output folder and
    // the request untouched.
    const auto sourcesBefore = wizard.Sources();
    const auto outputBefore = wizard.OutputFolder();
    const StepResult result = c.act(wizard);
    EXPECT_EQ(result.outcome, Outcome::Refused);
    EXPECT_EQ(result.text, c.text);
    EXPECT_EQ(result.title, c.title);
    EXPECT_EQ(wizard.Step(), c.step);
    EXPECT_EQ(wizard.Sources(), sourcesBefore);
    EXPECT_EQ(wizard.OutputFolder(), outputBefore);
    EXPECT_EQ(wizard.TakeRequest(), nullptr);
}

// Long enough that any path holding it reaches PATH_MAX.
std::string LongName() {
    return std::string(PATH_MAX, 'n');
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, EncryptRefusalTest,
    testing::Values(
        RefusalCase{"NoSource", EncryptStep::Sources,
                    [](EncryptWizardSteps& w) { return w.Next(); }, "请选择文件！", "Direredo"},
        RefusalCase{"TooManySources", EncryptStep::Sources,
                    [](EncryptWizardSteps& w) { return w.Next(); }, engine::kTooManyItemsText,
                    "Direredo",
                    [](EncryptWizardSteps& w) {
                        // Each name differs, so every call adds one entry. The loop stops at 261
                        // entries, one past 260, and Next then refuses with the engine's item
                        // limit text.
                        for (int i = 0; w.Sources().size() <= 260; ++i)
                            w.ChooseFolder("/folder" + std::to_string(i));
                    }},
        RefusalCase{"UncSourceFolder", EncryptStep::Sources,
                    [](EncryptWizardSteps& w) { return w.ChooseFolder("\\\\server\\share\\docs"); },
                    "暂不支持加密目录为网络路径，请选择一个本地路径！", "Direredo"},
        RefusalCase{"SmbSourceFolder", EncryptStep::Sources,
                    [](EncryptWizardSteps& w) { return w.ChooseFolder("smb://server/share/docs"); },
                    "暂不支持加密目录为网络路径，请选择一个本地路径！", "Direredo"},
        RefusalCase{"SmbSourceFile", EncryptStep::Sources,
                    [](EncryptWizardSteps& w) {
                        // The first file is local and the second has an upper-case scheme. The
                        // whole pick is still refused, so the scheme check ignores case and one
                        // network file is enough.
                        return w.ChooseFiles({"/etc/hostname", "SMB://server/share/a.txt"});
                    },
                    "暂不支持加密目录为网络路径，请选择一个本地路径！", "Direredo"},
        RefusalCase{"NoRecipient", EncryptStep::Recipients,
                    [](EncryptWizardSteps& w) { return w.Next(); }, "请选择解密人！", "Direredo"},
        RefusalCase{"NoOutputFolder", EncryptStep::OutputFolder,
                    [](EncryptWizardSteps& w) { return w.Next(); }, "请选择加密后保存的目录",
                    "Direredo"},
        RefusalCase{"UncOutputFolder", EncryptStep::OutputFolder,
                    [](EncryptWizardSteps& w) { return w.ChooseOutputFolder("\\\\server\\out"); },
                    "暂不支持加密目录为网络路径，请选择一个本地路径！", "Direredo V3.2"},
        RefusalCase{"SmbOutputFolder", EncryptStep::OutputFolder,
                    [](EncryptWizardSteps& w) { return w.ChooseOutputFolder("smb://server/out"); },
                    "暂不支持加密目录为网络路径，请选择一个本地路径！", "Direredo V3.2"},
        // Recipients that name nobody, or too many, are found when the request is filled.
        RefusalCase{"GroupOfNobody", EncryptStep::Confirm,
                    [](EncryptWizardSteps& w) { return w.Next(); }, "请选择解密人！", "Direredo",
                    [](EncryptWizardSteps& w) { w.ChooseRecipients("(组)empty;(组)nosuchgroup"); }},
        RefusalCase{"TooManyRecipients", EncryptStep::Confirm,
                    [](EncryptWizardSteps& w) { return w.Next(); },
                    std::string(wizards::kTooManyRecipientsText) + "\np260@example.com", "Direredo",
                    [](EncryptWizardSteps& w) {
                        // Builds 261 addresses, p0 to p260, each followed by ';'. The refusal
                        // appends p260, so 260 recipients fit and the text names the first one
                        // that does not.
                        std::string text;
                        for (int i = 0; i <= 260; ++i)
                            text += "p" + std::to_string(i) + "@example.com;";
                        w.ChooseRecipients(text);
                    }}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST_F(EncryptWizardStepsTest, RefusesPathsThatDoNotFitTheRequest) {
    // The folder does not exist. Choosing it works, and the long path is only refused when confirm
    // fills the request.
    const std::string deep = files_.str() + "/" + LongName();
    {
        EncryptWizardSteps wizard =
            WizardAt(EncryptStep::Sources, DecryptableBy::Self, ObjectKind::Folder);
        ASSERT_EQ(wizard.ChooseFolder(deep).outcome, Outcome::Done);
        ASSERT_EQ(wizard.Next().outcome, Outcome::Done);
        ASSERT_EQ(wizard.ChooseOutputFolder(out_).outcome, Outcome::Done);
        ASSERT_EQ(wizard.Next().outcome, Outcome::Done);
        const StepResult result = wizard.Next();
        EXPECT_EQ(result.outcome, Outcome::Refused);
        // The refusal text is the wizard's item-too-long text followed by the offending path, and
        // the wizard stays on confirm.
        EXPECT_EQ(result.text, std::string(wizards::kItemPathTooLongText) + deep);
        EXPECT_EQ(wizard.Step(), EncryptStep::Confirm);
    }
    {
        EncryptWizardSteps wizard = WizardAt(EncryptStep::OutputFolder, DecryptableBy::Self);
        ASSERT_EQ(wizard.ChooseOutputFolder(deep).outcome, Outcome::Done);
        ASSERT_EQ(wizard.Next().outcome, Outcome::Done);
        const StepResult result = wizard.Next();
        EXPECT_EQ(result.outcome, Outcome::Refused);
        // A long output folder passes the output step too. At confirm it is refused with the
        // engine's target-too-long text followed by the path.
        EXPECT_EQ(result.text, std::string(engine::kTargetTooLongText) + deep);
    }
}

TEST_F(EncryptWizardStepsTest, WithoutOwnAddressClosesAfterTheFirstStep) {
    SaveConfig("", 0);
    EncryptWizardSteps wizard;
    // The missing address is reported by the first Next as its own outcome, and the step does not
    // advance.
    EXPECT_EQ(wizard.Next().outcome, Outcome::OwnAddressMissing);
    EXPECT_EQ(wizard.Step(), EncryptStep::ObjectType);
}

TEST_F(EncryptWizardStepsTest, EmptyRecipientChoiceAsksForTheSettingsAndKeepsTheList) {
    EncryptWizardSteps wizard = WizardAt(EncryptStep::Recipients, DecryptableBy::Others);
    // Both entries are kept as typed. The group is not expanded in the entry list.
    ASSERT_EQ(wizard.ChooseRecipients("a@example.com;(组)team").outcome, Outcome::Done);
    // An empty choice asks for the settings and leaves the earlier entries as they were. The next
    // non-empty choice then replaces them completely.
    EXPECT_EQ(wizard.ChooseRecipients("").outcome, Outcome::SettingsWanted);
    EXPECT_EQ(wizard.RecipientEntries(), (std::vector<std::string>{"a@example.com", "(组)team"}));
    EXPECT_EQ(wizard.ChooseRecipients("c@example.com").outcome, Outcome::Done);
    EXPECT_EQ(wizard.RecipientEntries(), (std::vector<std::string>{"c@example.com"}));
}

TEST_F(EncryptWizardStepsTest, FilesPickedTwiceReplaceTheList) {
    EncryptWizardSteps wizard = WizardAt(EncryptStep::Sources, DecryptableBy::Self);
    ASSERT_EQ(wizard.ChooseFiles({report_}).outcome, Outcome::Done);
    const std::string missing = files_.str() + "/a/missing.txt";
    // The second pick replaces the first. missing.txt is dropped, and report, picked last, ends on
    // top.
    ASSERT_EQ(wizard.ChooseFiles({notes_, missing, report_}).outcome, Outcome::Done);
    // Each picked file goes to the top; files that do not exist are left out.
    EXPECT_EQ(wizard.Sources(), (std::vector<std::string>{report_, notes_}));
    ASSERT_EQ(wizard.ChooseFiles({notes_}).outcome, Outcome::Done);
    EXPECT_EQ(wizard.Sources(), (std::vector<std::string>{notes_}));
}

TEST_F(EncryptWizardStepsTest, FoldersPickedTwiceAddUp) {
    EncryptWizardSteps wizard =
        WizardAt(EncryptStep::Sources, DecryptableBy::Self, ObjectKind::Folder);
    ASSERT_EQ(wizard.ChooseFolder("/data/first").outcome, Outcome::Done);
    ASSERT_EQ(wizard.ChooseFolder("/data/second").outcome, Outcome::Done);
    // Picking first again adds nothing and moves nothing, so a duplicate folder is ignored and the
    // list stays second, first.
    ASSERT_EQ(wizard.ChooseFolder("/data/first").outcome, Outcome::Done);
    EXPECT_EQ(wizard.Sources(), (std::vector<std::string>{"/data/second", "/data/first"}));
}

TEST_F(EncryptWizardStepsTest, BackKeepsWhatWasChosen) {
    // Four Backs from confirm go output → recipients → sources → first step. The sources,
    // recipient entries and output folder are all kept.
    EncryptWizardSteps wizard = WizardAt(EncryptStep::Confirm, DecryptableBy::Others);
    const auto sources = wizard.Sources();
    const auto recipients = wizard.RecipientEntries();
    for (int i = 0; i < 4; ++i)
        wizard.Back();
    ASSERT_EQ(wizard.Step(), EncryptStep::ObjectType);
    EXPECT_EQ(wizard.Sources(), sources);
    EXPECT_EQ(wizard.RecipientEntries(), recipients);
    EXPECT_EQ(wizard.OutputFolder(), out_);
}

// The request of the last step for the cases that matter.
struct RequestCase {
    std::string name;
    int encryptRule;
    DecryptableBy who;
    ObjectKind kind;
    std::string recipientText;
    std::string outputSuffix;  // appended to the output folder the user picks
    std::string targetName;    // "" = the output folder itself
    std::vector<std::string> recipients;
};

class EncryptRequestTest : public EncryptWizardStepsTest,
                           public testing::WithParamInterface<RequestCase> {};

TEST_P(EncryptRequestTest, FillsTheRequest) {
    const RequestCase& c = GetParam();
    // The rule is saved before the wizard is built so that the request can pick it up.
    SaveConfig(kOwnAddress, c.encryptRule);
    EncryptWizardSteps wizard;
    wizard.SetObjectKind(c.kind);
    wizard.SetDecryptableBy(c.who);
    ASSERT_EQ(wizard.Next().outcome, Outcome::Done);
    std::vector<std::string> sources;
    if (c.kind == ObjectKind::Files) {
        ASSERT_EQ(wizard.ChooseFiles({notes_, report_}).outcome, Outcome::Done);
        sources = {report_, notes_};
    } else {
        // b is picked before a, so the list reads a then b. The trailing slashes are kept in the
        // items.
        ASSERT_EQ(wizard.ChooseFolder(files_.str() + "/b/").outcome, Outcome::Done);
        ASSERT_EQ(wizard.ChooseFolder(files_.str() + "/a/").outcome, Outcome::Done);
        sources = {files_.str() + "/a/", files_.str() + "/b/"};
    }
    ASSERT_EQ(wizard.Sources(), sources);
    ASSERT_EQ(wizard.Next().outcome, Outcome::Done);
    if (c.who == DecryptableBy::Others) {
        ASSERT_EQ(wizard.ChooseRecipients(c.recipientText).outcome, Outcome::Done);
        ASSERT_EQ(wizard.Next().outcome, Outcome::Done);
    }
    ASSERT_EQ(wizard.ChooseOutputFolder(out_ + c.outputSuffix).outcome, Outcome::Done);
    ASSERT_EQ(wizard.Next().outcome, Outcome::Done);
    ASSERT_EQ(wizard.Step(), EncryptStep::Confirm);
    // Until confirm's Next succeeds there is no request to take.
    ASSERT_EQ(wizard.TakeRequest(), nullptr);

    const StepResult result = wizard.Next();
    ASSERT_EQ(result.outcome, Outcome::Finished) << result.text;
    const auto request = wizard.TakeRequest();
    ASSERT_NE(request, nullptr);
    // Kind, Origin and ToBox are the same in every case. Pack follows the saved rule: rule 1 gives
    // 1, rule 0 gives 0.
    EXPECT_EQ(request->Kind, 3);
    EXPECT_EQ(request->Origin, 1);
    EXPECT_EQ(request->ToBox, 0);
    EXPECT_EQ(request->Pack, c.encryptRule == 1 ? 1 : 0);
    EXPECT_EQ(request->OwnIdentityText(), kOwnAddress);
    EXPECT_EQ(Items(*request), sources);
    // With no target name the target is the output folder exactly. A picked "/" suffix is not kept
    // there.
    EXPECT_EQ(request->TargetText(), c.targetName.empty() ? out_ : out_ + "/" + c.targetName);
    EXPECT_EQ(Recipients(*request), c.recipients);
}

// Packed targets take the first source's last name plus .zip.P7M: report.doc.zip.P7M for files,
// and a.zip.P7M for the folder a/ with its slash dropped. A group expands in place after the
// addresses before it, and an unknown group adds nobody.
INSTANTIATE_TEST_SUITE_P(
    Requests, EncryptRequestTest,
    testing::Values(
        RequestCase{"PackedForSelfNamedAfterFirstSource",
                    1,
                    DecryptableBy::Self,
                    ObjectKind::Files,
                    "",
                    "",
                    "report.doc.zip.P7M",
                    {}},
        RequestCase{"OneByOneForSelf", 0, DecryptableBy::Self, ObjectKind::Files, "", "/", "", {}},
        RequestCase{"PackedFoldersNamedAfterFirstFolder",
                    1,
                    DecryptableBy::Self,
                    ObjectKind::Folder,
                    "",
                    "/",
                    "a.zip.P7M",
                    {}},
        RequestCase{"OneByOneForOthers",
                    0,
                    DecryptableBy::Others,
                    ObjectKind::Files,
                    "dave@example.com;erin@example.com",
                    "",
                    "",
                    {"dave@example.com", "erin@example.com"}},
        RequestCase{"PackedForAGroupAndAPerson",
                    1,
                    DecryptableBy::Others,
                    ObjectKind::Files,
                    "dave@example.com;(组)team",
                    "",
                    "report.doc.zip.P7M",
                    {"dave@example.com", "bob@example.com", "carol@example.com"}},
        RequestCase{"UnknownGroupAddsNobody",
                    0,
                    DecryptableBy::Others,
                    ObjectKind::Folder,
                    "(组)nosuchgroup;dave@example.com",
                    "",
                    "",
                    {"dave@example.com"}}),
    [](const testing::TestParamInfo<RequestCase>& info) { return info.param.name; });

TEST_F(EncryptWizardStepsTest, SwitchingToSelfLeavesTheRecipientsOut) {
    EncryptWizardSteps wizard = WizardAt(EncryptStep::OutputFolder, DecryptableBy::Others);
    for (int i = 0; i < 3; ++i)
        wizard.Back();
    ASSERT_EQ(wizard.Step(), EncryptStep::ObjectType);
    wizard.SetDecryptableBy(DecryptableBy::Self);
    // The kept sources let Next pass sources, and self goes straight to output.
    ASSERT_EQ(wizard.Next().outcome, Outcome::Done);
    ASSERT_EQ(wizard.Next().outcome, Outcome::Done);
    ASSERT_EQ(wizard.Step(), EncryptStep::OutputFolder);
    ASSERT_EQ(wizard.ChooseOutputFolder(out_).outcome, Outcome::Done);
    ASSERT_EQ(wizard.Next().outcome, Outcome::Done);
    ASSERT_EQ(wizard.Next().outcome, Outcome::Finished);
    // The recipient entries still exist, but a request for self carries no recipients.
    EXPECT_EQ(wizard.TakeRequest()->RecipientCount(), 0);
}

}  // namespace
