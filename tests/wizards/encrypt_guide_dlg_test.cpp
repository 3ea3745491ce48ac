// The encryption wizard's window: what each step shows, the refusals it shows, the recipient
// dialog on the recipients step, Cancel in its three forms, and the request it hands on.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <set>
#include <string>
#include <vector>

#include "engine/crypt_request.h"
#include "gui/gui_invoker.h"
#include "gui/message_box_dialog.h"
#include "panes/recipients/encrypt_config_dlg.h"
#include "panes/recipients/recipient_picker.h"
#include "platform/paths.h"
#include "tests/support/certificate_files.h"
#include "tests/wizards/wizard_gui_support.h"
#include "wizards/encrypt_guide_dlg.h"

namespace {

using namespace wizardtest;
using Names = std::set<std::string>;
using Strings = std::vector<std::string>;

// Saved as the own address in SetUp; the finished request's OwnIdentityText must come back equal
// to it.
constexpr const char* kOwnAddress = "me@example.com";

// The controls a step may show, by object name.
Names VisibleControls(const QDialog& dialog) {
    // Collects the names from the fixed list that are visible. isVisibleTo(&dialog) asks whether a
    // widget would show once the dialog is shown, so tests that never call show() still get a real
    // answer.
    Names visible;
    for (const char* name :
         {"label1228", "radio1229", "radio1230", "label1233", "radio1234", "radio1235", "label1225",
          "button1226", "list1227", "list1232", "edit1231"}) {
        auto* widget = dialog.findChild<QWidget*>(name);
        // A missing widget is a non-fatal failure. The loop goes on, so one typo does not hide the
        // state of the other controls.
        EXPECT_NE(widget, nullptr) << name;
        if (widget && widget->isVisibleTo(&dialog))
            visible.insert(name);
    }
    return visible;
}

// Returns the item texts from top to bottom. The tests use it to check order, not just contents.
Strings ListTexts(const QListWidget* list) {
    Strings texts;
    for (int i = 0; i < list->count(); ++i)
        texts.push_back(list->item(i)->text().toStdString());
    return texts;
}

// Expected appearance of one step. An empty label means the step label must be hidden and its text
// is not compared.
struct StepLook {
    std::string title;
    std::string label;  // "" = hidden
    Names controls;
    bool backEnabled;
    std::string nextText;
};

class EncryptGuideDlgTest : public WizardGuiTest {
  protected:
    // The base SetUp runs first, so work_ and the config helpers exist before they are used.
    // report_ and notes_ are real files under work_/a. out_ is only a path and nothing here
    // creates it.
    void SetUp() override {
        WizardGuiTest::SetUp();
        SaveConfig(kOwnAddress);
        report_ = testsupport::WriteFile(work_ / "a" / "report.doc", "report").string();
        notes_ = testsupport::WriteFile(work_ / "a" / "notes.txt", "notes").string();
        out_ = (work_ / "out").string();
    }

    // Builds the callbacks the dialog calls instead of the real actions. Each callback records or
    // counts into the fixture, so tests can assert what the dialog asked for.
    wizards::EncryptWizardPeers Peers() {
        wizards::EncryptWizardPeers peers;
        // Copies the handed request into a new one that the fixture owns, so its fields can still
        // be checked after the dialog is gone.
        peers.encrypt = [this](const engine::CryptRequest& request) {
            auto copy = engine::NewRequest();
            engine::CopyRequest(*copy, request);
            encrypted_.push_back(std::move(copy));
        };
        peers.ownAddressSetup = [this] { ++ownAddressSetups_; };
        peers.showSettings = [this] { ++settingsShown_; };
        // Stands in for the recipient dialog and returns recipientAnswer_ unchanged. An empty
        // optional or an empty string lets a test act out the other answers.
        peers.chooseRecipients = [this](QWidget*) -> std::optional<std::string> {
            ++recipientChoices_;
            return recipientAnswer_;
        };
        peers.pickers = pickers_.Pickers();
        return peers;
    }

    // The checks that hold on every step: Next and Cancel are always enabled, and the button and
    // choose texts never change. Only the title, label, visible controls, Back state and Next text
    // vary per step.
    static void ExpectLook(const wizards::CEncryptGuideDlg& dialog, const StepLook& look) {
        SCOPED_TRACE(look.title);
        EXPECT_EQ(dialog.windowTitle().toStdString(), look.title);
        EXPECT_EQ(dialog.stepLabel()->isVisibleTo(&dialog), !look.label.empty());
        if (!look.label.empty()) {
            EXPECT_EQ(dialog.stepLabel()->text().toStdString(), look.label);
        }
        EXPECT_EQ(VisibleControls(dialog), look.controls);
        EXPECT_EQ(dialog.buttons().back->isEnabled(), look.backEnabled);
        EXPECT_TRUE(dialog.buttons().next->isEnabled());
        EXPECT_TRUE(dialog.buttons().cancel->isEnabled());
        EXPECT_EQ(dialog.buttons().back->text(), QStringLiteral("上一步"));
        EXPECT_EQ(dialog.buttons().next->text().toStdString(), look.nextText);
        EXPECT_EQ(dialog.buttons().cancel->text(), QStringLiteral("取消"));
        EXPECT_EQ(dialog.chooseButton()->text(), QStringLiteral("选择"));
    }

    // The last box shown, and that exactly one more appeared.
    testsupport::ScriptedMessageBoxes::Shown LastBox(std::size_t before) {
        // If no box was shown at all, a default Shown is returned instead of touching back() on an
        // empty vector. The EXPECT above has already recorded that failure.
        const auto shown = boxes_->shown();
        EXPECT_EQ(shown.size(), before + 1);
        return shown.empty() ? testsupport::ScriptedMessageBoxes::Shown{} : shown.back();
    }

    std::string report_, notes_, out_;
    // Two entries separated by ';': a group and one address. The first test expects the group to
    // expand to bob and carol, ahead of dave, in the request.
    std::optional<std::string> recipientAnswer_ = std::string("(组)team;dave@example.com");
    // Every request passed to the encrypt callback, in call order.
    std::vector<std::unique_ptr<engine::CryptRequest>> encrypted_;
    int ownAddressSetups_ = 0;
    int settingsShown_ = 0;
    int recipientChoices_ = 0;
};

// The first step's controls: two labels and the four radio buttons.
const Names kChoices = {"label1228", "radio1229", "radio1230",
                        "label1233", "radio1234", "radio1235"};

TEST_F(EncryptGuideDlgTest, EveryStepShowsItsTitleLabelControlsAndButtons) {
    wizards::CEncryptGuideDlg dialog(nullptr, Peers());
    dialog.show();
    // The first step hides the step label and has Back disabled.
    ExpectLook(dialog, {"请选择加密的类型", "", kChoices, false, "下一步"});
    EXPECT_EQ(dialog.objectTypeLabel()->text(), QStringLiteral("请选择加密对象类型"));
    EXPECT_EQ(dialog.filesChoice()->text(), QStringLiteral("文件"));
    EXPECT_EQ(dialog.folderChoice()->text(), QStringLiteral("目录"));
    EXPECT_EQ(dialog.decryptableByLabel()->text(), QStringLiteral("请选择可解密人"));
    EXPECT_EQ(dialog.selfChoice()->text(), QStringLiteral("自己"));
    EXPECT_EQ(dialog.othersChoice()->text(), QStringLiteral("其他人"));
    // Defaults are files and self. The output edit is read-only, so a path can only come in
    // through the choose button.
    EXPECT_TRUE(dialog.filesChoice()->isChecked());
    EXPECT_TRUE(dialog.selfChoice()->isChecked());
    EXPECT_TRUE(dialog.outputEdit()->isReadOnly());

    // Choosing others is what makes the recipients step appear between sources and output.
    dialog.othersChoice()->click();
    dialog.buttons().next->click();
    ExpectLook(dialog, {"请选择加密的文件",
                        "请选择加密的文件",
                        {"label1225", "button1226", "list1227"},
                        true,
                        "下一步"});
    // One picker answer holding notes then report. The list shows report above notes because each
    // picked file goes to the top.
    pickers_.fileAnswers = {{notes_, report_}};
    dialog.chooseButton()->click();
    EXPECT_EQ(pickers_.fileFilters, (std::vector<QStringList>{{"All Files (*)"}}));
    EXPECT_EQ(ListTexts(dialog.sourceList()), (Strings{report_, notes_}));
    dialog.buttons().next->click();
    ExpectLook(dialog, {"请选择解密人邮件地址！",
                        "选择解密人邮件地址",
                        {"label1225", "button1226", "list1232"},
                        true,
                        "下一步"});
    // On the recipients step the choose button calls the chooseRecipients callback, and its
    // ';'-separated answer becomes one list row per entry.
    dialog.chooseButton()->click();
    EXPECT_EQ(ListTexts(dialog.recipientList()), (Strings{"(组)team", "dave@example.com"}));
    dialog.buttons().next->click();
    ExpectLook(dialog, {"请选择加密后保存的路径！",
                        "选择加密后保存的路径",
                        {"label1225", "button1226", "edit1231"},
                        true,
                        "下一步"});
    pickers_.folderAnswers = {out_};
    dialog.chooseButton()->click();
    EXPECT_EQ(pickers_.folderTitles, (std::vector<QString>{"请选择您的工作路径"}));
    EXPECT_EQ(dialog.outputEdit()->text().toStdString(), out_);
    dialog.buttons().next->click();
    // The last step shows only the label, and Next reads as the finish text.
    ExpectLook(dialog,
               {"点击完成对文件进行加密！", "点击完成对文件进行加密", {"label1225"}, true, "完成"});

    // Back goes through the recipients step when encrypting for others.
    dialog.buttons().back->click();
    dialog.buttons().back->click();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("请选择解密人邮件地址！"));
    EXPECT_EQ(ListTexts(dialog.recipientList()), (Strings{"(组)team", "dave@example.com"}));
    // Three Nexts go recipients → output → confirm → finish. Nothing is chosen again because the
    // choices were kept.
    dialog.buttons().next->click();
    dialog.buttons().next->click();
    dialog.buttons().next->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    auto request = dialog.TakeRequest();
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->Kind, engine::kKindInternal);
    // Pack is 0 because SetUp saved no encrypt rule. The target is then the output folder itself,
    // and the items keep the list's order.
    EXPECT_EQ(request->Pack, 0);
    EXPECT_EQ(request->ItemCount(), 2);
    EXPECT_EQ(request->ItemText(0), report_);
    EXPECT_EQ(request->ItemText(1), notes_);
    EXPECT_EQ(request->TargetText(), out_);
    EXPECT_EQ(request->OwnIdentityText(), kOwnAddress);
    EXPECT_EQ(request->RecipientList(),
              (Strings{"bob@example.com", "carol@example.com", "dave@example.com"}));
    // The whole happy path shows no message box.
    EXPECT_TRUE(boxes_->shown().empty());
}

TEST_F(EncryptGuideDlgTest, ForHimselfFoldersAddUpAndTheRecipientStepIsSkippedBothWays) {
    wizards::CEncryptGuideDlg dialog(nullptr, Peers());
    dialog.show();
    // Folder plus the default self means the recipients step never appears.
    dialog.folderChoice()->click();
    dialog.buttons().next->click();
    ExpectLook(dialog, {"请选择加密的目录",
                        "请选择加密的目录",
                        {"label1225", "button1226", "list1227"},
                        true,
                        "下一步"});
    const std::string first = (work_ / "a").string();
    const std::string second = (work_ / "b").string();
    pickers_.folderAnswers = {first, second};
    // Each click takes the next folder answer in order. The newest folder goes on top, so the list
    // reads second, first.
    dialog.chooseButton()->click();
    dialog.chooseButton()->click();
    EXPECT_EQ(ListTexts(dialog.sourceList()), (Strings{second, first}));
    EXPECT_EQ(pickers_.folderTitles, (std::vector<QString>(2, "请选择您的工作路径")));

    dialog.buttons().next->click();
    // Next from sources goes straight to output. Back returns to sources without the recipient
    // callback ever running.
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("请选择加密后保存的路径！"));
    dialog.buttons().back->click();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("请选择加密的目录"));
    EXPECT_EQ(ListTexts(dialog.sourceList()), (Strings{second, first}));
    EXPECT_EQ(recipientChoices_, 0);
}

TEST_F(EncryptGuideDlgTest, FilesPickedAgainReplaceTheList) {
    wizards::CEncryptGuideDlg dialog(nullptr, Peers());
    // Next from the first step with the defaults, files for self, without showing the dialog.
    dialog.buttons().next->click();
    // The second answer holds a path that does not exist. That file is left out, and the new pick
    // replaces the whole list instead of adding to it.
    pickers_.fileAnswers = {{report_}, {notes_, (work_ / "missing.txt").string()}};
    dialog.chooseButton()->click();
    EXPECT_EQ(ListTexts(dialog.sourceList()), (Strings{report_}));
    dialog.chooseButton()->click();
    EXPECT_EQ(ListTexts(dialog.sourceList()), (Strings{notes_}));
}

TEST_F(EncryptGuideDlgTest, RefusalsShowTheirTextAndTitleAndStayOnTheStep) {
    wizards::CEncryptGuideDlg dialog(nullptr, Peers());
    dialog.othersChoice()->click();
    dialog.folderChoice()->click();
    // Others plus folder, now on the sources step with nothing chosen.
    dialog.buttons().next->click();

    std::size_t before = boxes_->shown().size();
    // Next with an empty source list is refused with a box, and the title shows the wizard stayed
    // on sources.
    dialog.buttons().next->click();
    auto box = LastBox(before);
    EXPECT_EQ(box.text, "请选择文件！");
    EXPECT_EQ(box.title, "Direredo");
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("请选择加密的目录"));

    // Both network path forms, an smb URL and a backslash share path, are refused on choose, and
    // the source list stays empty.
    for (const char* share : {"smb://nas/share/docs", "\\\\nas\\share\\docs"}) {
        before = boxes_->shown().size();
        pickers_.folderAnswers = {share};
        dialog.chooseButton()->click();
        box = LastBox(before);
        EXPECT_EQ(box.text, "暂不支持加密目录为网络路径，请选择一个本地路径！");
        EXPECT_EQ(box.title, "Direredo");
        EXPECT_EQ(dialog.sourceList()->count(), 0);
    }

    // A local folder is accepted. Next then reaches recipients, where Next with no recipients is
    // refused.
    pickers_.folderAnswers = {(work_ / "a").string()};
    dialog.chooseButton()->click();
    dialog.buttons().next->click();
    before = boxes_->shown().size();
    dialog.buttons().next->click();
    box = LastBox(before);
    EXPECT_EQ(box.text, "请选择解密人！");
    EXPECT_EQ(box.title, "Direredo");
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("请选择解密人邮件地址！"));

    // The default recipient answer fills the list. On the output step, Next with no folder is
    // refused.
    dialog.chooseButton()->click();
    dialog.buttons().next->click();
    before = boxes_->shown().size();
    dialog.buttons().next->click();
    box = LastBox(before);
    EXPECT_EQ(box.text, "请选择加密后保存的目录");
    EXPECT_EQ(box.title, "Direredo");

    before = boxes_->shown().size();
    // A network output folder is refused with a longer box title than the source-step refusals.
    // The output edit stays empty and nothing reaches the encrypt callback.
    pickers_.folderAnswers = {"smb://nas/share/out"};
    dialog.chooseButton()->click();
    box = LastBox(before);
    EXPECT_EQ(box.text, "暂不支持加密目录为网络路径，请选择一个本地路径！");
    EXPECT_EQ(box.title, "Direredo V3.2");
    EXPECT_TRUE(dialog.outputEdit()->text().isEmpty());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("请选择加密后保存的路径！"));
    EXPECT_TRUE(encrypted_.empty());
}

// The refusal of the output step is the program's own box, titled with the program's name.
TEST_F(EncryptGuideDlgTest, TheOutputStepRefusalIsAQtBoxTitledWithTheProgramName) {
    gui::GuiInvoker invoker;
    // Makes refusals show as real QMessageBox dialogs, so the handler below can read the actual
    // box.
    gui::InstallQtMessageBoxes();
    wizards::CEncryptGuideDlg dialog(nullptr, Peers());
    dialog.show();
    // Defaults are files for self, so after a file is picked the second Next lands on the output
    // step.
    dialog.buttons().next->click();
    pickers_.fileAnswers = {{report_}};
    dialog.chooseButton()->click();
    dialog.buttons().next->click();
    QString title, text;
    // Records the box's title and text, then clicks its first button so the modal box returns and
    // the choose click can finish.
    WhenModal<QMessageBox>([&](QMessageBox* box) {
        title = box->windowTitle();
        text = box->text();
        box->buttons().front()->click();
    });
    pickers_.folderAnswers = {"\\\\nas\\share"};
    dialog.chooseButton()->click();
    EXPECT_EQ(title, QStringLiteral("Direredo V3.2"));
    EXPECT_EQ(text, QStringLiteral("暂不支持加密目录为网络路径，请选择一个本地路径！"));
    platform::SetMessageBoxHook({});
}

TEST_F(EncryptGuideDlgTest, TheRecipientStepListsWhatTheRecipientDialogGives) {
    wizards::EncryptWizardPeers peers = Peers();
    // Clearing the callback makes the dialog open its own recipient dialog instead of the scripted
    // answer.
    peers.chooseRecipients = {};  // the recipient dialog "选择可解密人"
    // The recipient dialog lets only people with a certificate through.
    ASSERT_TRUE(testsupport::WriteCertificates(
        std::filesystem::path(platform::DataDirectory()) / "certs", "people.pem",
        {"zed@example.com", "amy@example.com", "bob@example.com", "carol@example.com"}));
    wizards::CEncryptGuideDlg dialog(nullptr, std::move(peers));
    dialog.othersChoice()->click();
    dialog.buttons().next->click();
    pickers_.fileAnswers = {{report_}};
    dialog.chooseButton()->click();
    dialog.buttons().next->click();
    bool seen = false;
    // Adds zed, the team group and amy. The expected list below is in a different order from these
    // calls, so the test also fixes the order the recipient list ends up in.
    WhenModal<panes::DuzazEncryptConfigDlg>([&](panes::DuzazEncryptConfigDlg* chooser) {
        seen = true;
        EXPECT_EQ(chooser->windowTitle(), QStringLiteral("选择可解密人"));
        chooser->page()->AddChosen(QStringLiteral("zed@example.com"));
        chooser->page()->AddChosen(QStringLiteral("(组)team"));
        chooser->page()->AddChosen(QStringLiteral("amy@example.com"));
        chooser->accept();
    });
    dialog.chooseButton()->click();
    EXPECT_TRUE(seen);
    EXPECT_EQ(ListTexts(dialog.recipientList()),
              (Strings{"(组)team", "amy@example.com", "zed@example.com"}));

    // Cancelling the recipient dialog keeps the list.
    WhenModal<panes::DuzazEncryptConfigDlg>([](panes::DuzazEncryptConfigDlg* chooser) {
        chooser->page()->AddChosen(QStringLiteral("other@example.com"));
        chooser->reject();
    });
    dialog.chooseButton()->click();
    EXPECT_EQ(dialog.recipientList()->count(), 3);
}

TEST_F(EncryptGuideDlgTest, AnEmptyRecipientChoiceAsksForTheSettings) {
    // An empty answer is different from no answer: the dialog opens the settings once and stays on
    // recipients with an empty list.
    recipientAnswer_ = std::string();
    wizards::CEncryptGuideDlg dialog(nullptr, Peers());
    dialog.othersChoice()->click();
    dialog.buttons().next->click();
    pickers_.fileAnswers = {{report_}};
    dialog.chooseButton()->click();
    dialog.buttons().next->click();
    dialog.chooseButton()->click();
    EXPECT_EQ(settingsShown_, 1);
    EXPECT_EQ(dialog.recipientList()->count(), 0);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("请选择解密人邮件地址！"));
}

TEST_F(EncryptGuideDlgTest, WithoutOwnAddressTheWizardClosesAndTheOwnAddressSetupRuns) {
    // An empty own address makes the first Next close the wizard. The own-address setup runs once,
    // RunEncryptWizard returns false, and no box or request appears.
    SaveConfig("");
    bool closed = false;
    WhenModal<wizards::CEncryptGuideDlg>([&](wizards::CEncryptGuideDlg* dialog) {
        QObject::connect(dialog, &QDialog::finished, [&] { closed = true; });
        dialog->buttons().next->click();
    });
    EXPECT_FALSE(wizards::RunEncryptWizard(nullptr, Peers()));
    EXPECT_TRUE(closed);
    EXPECT_EQ(ownAddressSetups_, 1);
    EXPECT_TRUE(encrypted_.empty());
    EXPECT_TRUE(boxes_->shown().empty());
}

// The three ways a user can leave the wizard without finishing.
enum class CancelBy { Button, EscapeKey, CloseBox };

TEST_F(EncryptGuideDlgTest, CancelEscapeAndTheCloseBoxSubmitNothingOnAnyStep) {
    for (CancelBy how : {CancelBy::Button, CancelBy::EscapeKey, CancelBy::CloseBox}) {
        // Every cancel way is tried on each of the five steps, each with a fresh wizard from
        // RunEncryptWizard.
        for (int step = 1; step <= 5; ++step) {
            SCOPED_TRACE(testing::Message()
                         << "cancel " << static_cast<int>(how) << " at step " << step);
            // The answers are refilled every round so each run can reach any step.
            pickers_.fileAnswers = {{report_}};
            pickers_.folderAnswers = {out_};
            WhenModal<wizards::CEncryptGuideDlg>([&](wizards::CEncryptGuideDlg* dialog) {
                dialog->othersChoice()->click();
                // The choose click is skipped on the first step because that step has no picker.
                // Later rounds pick a file, take the default recipients, or take the output folder
                // before each Next.
                for (int at = 1; at < step; ++at) {
                    if (at > 1)
                        dialog->chooseButton()->click();
                    dialog->buttons().next->click();
                }
                // The step numbers are checked to run from 1 on the first step to 5 on confirm, so
                // step 5 cancels with everything already chosen.
                EXPECT_EQ(static_cast<int>(dialog->steps().Step()), step);
                switch (how) {
                    case CancelBy::Button:
                        dialog->buttons().cancel->click();
                        break;
                    case CancelBy::EscapeKey:
                        QTest::keyClick(dialog, Qt::Key_Escape);
                        break;
                    case CancelBy::CloseBox:
                        dialog->close();
                        break;
                }
            });
            EXPECT_FALSE(wizards::RunEncryptWizard(nullptr, Peers()));
        }
    }
    // Across all fifteen runs nothing was encrypted, the own-address setup never ran, and no box
    // was shown.
    EXPECT_TRUE(encrypted_.empty());
    EXPECT_EQ(ownAddressSetups_, 0);
    EXPECT_TRUE(boxes_->shown().empty());
}

TEST_F(EncryptGuideDlgTest, OkHandsTheRequestToTheEncryptionOnce) {
    // Rule 1 turns on packing, which gives Pack 1 and a target file named after the first source.
    SaveConfig(kOwnAddress, /*encryptRule=*/1);
    pickers_.fileAnswers = {{notes_, report_}};
    pickers_.folderAnswers = {out_};
    WhenModal<wizards::CEncryptGuideDlg>([&](wizards::CEncryptGuideDlg* dialog) {
        // Files for self: Next, pick files, Next straight to output, pick folder, Next to confirm,
        // Next to finish.
        dialog->buttons().next->click();
        dialog->chooseButton()->click();
        dialog->buttons().next->click();
        dialog->chooseButton()->click();
        dialog->buttons().next->click();
        dialog->buttons().next->click();
    });
    EXPECT_TRUE(wizards::RunEncryptWizard(nullptr, Peers()));
    // The encrypt callback runs exactly once per finished wizard.
    ASSERT_EQ(encrypted_.size(), 1u);
    EXPECT_EQ(encrypted_[0]->Pack, 1);
    // report.doc is the first source because it was picked last and went to the top. So the packed
    // target is the output folder plus report.doc.zip.P7M.
    EXPECT_EQ(encrypted_[0]->TargetText(), out_ + "/report.doc.zip.P7M");
    EXPECT_EQ(encrypted_[0]->OwnIdentityText(), kOwnAddress);
    EXPECT_TRUE(encrypted_[0]->RecipientList().empty());
}

}  // namespace
