// The decryption wizard's window: what each step shows, its refusals, the desktop's pickers it
// opens, Cancel in its three forms, and the one request "完成" queues.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <set>
#include <string>
#include <vector>

#include "engine/crypt_request.h"
#include "tests/wizards/wizard_gui_support.h"
#include "wizards/decrypt_guide_dlg.h"

namespace {

using namespace wizardtest;
using Names = std::set<std::string>;
using Strings = std::vector<std::string>;

// Reports which of the four step controls are visible. A control that does not exist fails the
// test instead of just being left out of the set. isVisibleTo judges visibility relative to the
// dialog, so the check works whether or not the dialog is shown.
Names VisibleControls(const QDialog& dialog) {
    Names visible;
    for (const char* name : {"label1233", "button1234", "list1227", "edit1231"}) {
        auto* widget = dialog.findChild<QWidget*>(name);
        EXPECT_NE(widget, nullptr) << name;
        if (widget && widget->isVisibleTo(&dialog))
            visible.insert(name);
    }
    return visible;
}

// Returns the rows from top to bottom as UTF-8 strings.
Strings ListTexts(const QListWidget* list) {
    Strings texts;
    for (int i = 0; i < list->count(); ++i)
        texts.push_back(list->item(i)->text().toStdString());
    return texts;
}

class DecryptGuideDlgTest : public WizardGuiTest {
  protected:
    // Three files with mixed-case extensions are written under work_/in so that they exist on
    // disk. The output folder is only named, not created.
    void SetUp() override {
        WizardGuiTest::SetUp();
        for (const char* name : {"a.txt.P7M", "b.doc.p7m", "c.P7M"})
            files_.push_back(testsupport::WriteFile(work_ / "in" / name, "x").string());
        out_ = (work_ / "out").string();
    }

    // The callback copies each request so it can be checked after the call. It returns
    // queueTakes_, so a test can make the queue take nothing.
    wizards::DecryptSubmit Submit() {
        return [this](const engine::CryptRequest& request) {
            auto copy = engine::NewRequest();
            engine::CopyRequest(*copy, request);
            submitted_.push_back(std::move(copy));
            return queueTakes_;
        };
    }

    static void ExpectLook(const wizards::CDecryptGuideDlg& dialog, const std::string& title,
                           const std::string& label, const Names& controls, bool backEnabled,
                           const std::string& nextText) {
        // Tags each failure with the expected title, so the failing step can be told apart.
        SCOPED_TRACE(title);
        EXPECT_EQ(dialog.windowTitle().toStdString(), title);
        EXPECT_EQ(dialog.stepLabel()->text().toStdString(), label);
        EXPECT_EQ(VisibleControls(dialog), controls);
        EXPECT_EQ(dialog.buttons().back->isEnabled(), backEnabled);
        EXPECT_EQ(dialog.buttons().back->text(), QStringLiteral("上一步"));
        EXPECT_EQ(dialog.buttons().next->text().toStdString(), nextText);
        EXPECT_EQ(dialog.buttons().cancel->text(), QStringLiteral("取消"));
        EXPECT_EQ(dialog.chooseButton()->text(), QStringLiteral("选择"));
    }

    Strings files_;
    std::string out_;
    bool queueTakes_ = true;
    std::vector<std::unique_ptr<engine::CryptRequest>> submitted_;
};

TEST_F(DecryptGuideDlgTest, EveryStepShowsItsTitleLabelControlsAndButtons) {
    wizards::CDecryptGuideDlg dialog(nullptr, Submit(), pickers_.Pickers());
    dialog.show();
    EXPECT_TRUE(dialog.outputEdit()->isReadOnly());
    ExpectLook(dialog, "请选择要解密的文件", "选择要解密的文件",
               {"label1233", "button1234", "list1227"}, false, "下一步");
    // The stub picker answers with all three files in one pick. The list shows them reversed,
    // because each file goes to the top.
    pickers_.fileAnswers = {files_};
    dialog.chooseButton()->click();
    // The file picker is asked for with the encrypted-files filter first and "All Files" second.
    EXPECT_EQ(pickers_.fileFilters,
              (std::vector<QStringList>{{"Encrypt Files (*.p7m *.P7M)", "All Files (*)"}}));
    EXPECT_EQ(ListTexts(dialog.fileList()), (Strings{files_[2], files_[1], files_[0]}));
    dialog.buttons().next->click();
    ExpectLook(dialog, "请选择解密后存放的目录！", "选择解密后存放的目录！",
               {"label1233", "button1234", "edit1231"}, true, "下一步");
    pickers_.folderAnswers = {out_};
    dialog.chooseButton()->click();
    // The folder picker is asked for with the wizard's own title.
    EXPECT_EQ(pickers_.folderTitles, (std::vector<QString>{"请选择您的工作路径"}));
    EXPECT_EQ(dialog.outputEdit()->text().toStdString(), out_);

    // Back keeps the file list.
    dialog.buttons().back->click();
    EXPECT_EQ(ListTexts(dialog.fileList()), (Strings{files_[2], files_[1], files_[0]}));
    // The output folder is still set, so two clicks go through the folder step to the confirm
    // step.
    dialog.buttons().next->click();
    dialog.buttons().next->click();
    ExpectLook(dialog, "点击完成进行解密！", "点击完成进行解密！", {"label1233"}, true, "完成");
    // Nothing is submitted before "完成" is pressed.
    EXPECT_TRUE(submitted_.empty());
    dialog.buttons().next->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    ASSERT_EQ(submitted_.size(), 1u);
    const engine::CryptRequest& request = *submitted_[0];
    EXPECT_EQ(request.Kind, engine::kKindDecrypt);
    EXPECT_EQ(request.TargetText(), out_);
    ASSERT_EQ(request.ItemCount(), 3);
    // Items follow the list order, so item i is file 2 - i. For example, item 0 is c.P7M.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(request.ItemText(i), files_[2 - i]);
    // A run without refusals shows no message box.
    EXPECT_TRUE(boxes_->shown().empty());
}

TEST_F(DecryptGuideDlgTest, RefusalsShowTheirTextAndStayOnTheStep) {
    wizards::CDecryptGuideDlg dialog(nullptr, Submit(), pickers_.Pickers());
    auto expectBox = [&](const std::string& text) {
        const auto shown = boxes_->shown();
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back().text, text);
        EXPECT_EQ(shown.back().title, "Direredo");
    };
    // Next with no file is refused, and the title stays on the first step.
    dialog.buttons().next->click();
    expectBox("请选择文件");
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("请选择要解密的文件"));

    // Two separate picks of one file each are made. The second replaces the first, so only
    // b.doc.p7m remains.
    pickers_.fileAnswers = {{files_[0]}, {files_[1]}};
    dialog.chooseButton()->click();
    dialog.chooseButton()->click();
    EXPECT_EQ(ListTexts(dialog.fileList()), (Strings{files_[1]}));
    // The first Next moves to the folder step. The second, with no folder chosen, is refused.
    dialog.buttons().next->click();
    dialog.buttons().next->click();
    expectBox("请选择解密后保存的目录！");
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("请选择解密后存放的目录！"));

    // A UNC path and an smb URL are both refused as network paths, and both leave the output field
    // empty.
    for (const char* share : {"\\\\nas\\share\\plain", "smb://nas/share/plain"}) {
        pickers_.folderAnswers = {share};
        dialog.chooseButton()->click();
        expectBox("暂不支持加密目录为网络路径，请选择一个本地路径");
        EXPECT_TRUE(dialog.outputEdit()->text().isEmpty());
    }

    // A request the queue takes nothing of does not end the wizard as if it had.
    pickers_.folderAnswers = {out_};
    dialog.chooseButton()->click();
    dialog.buttons().next->click();
    // With the stub now refusing, the wizard shows the box asking for files and keeps the dialog
    // open with result 0.
    queueTakes_ = false;
    dialog.buttons().next->click();
    expectBox("请选择要解密的文件！");
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("点击完成进行解密！"));
}

enum class CancelBy { Button, EscapeKey, CloseBox };

TEST_F(DecryptGuideDlgTest, CancelEscapeAndTheCloseBoxSubmitNothingOnAnyStep) {
    // All nine pairs of cancel method and step are tried. Each pair opens a fresh modal wizard
    // through RunDecryptWizard, which must return false.
    for (CancelBy how : {CancelBy::Button, CancelBy::EscapeKey, CancelBy::CloseBox}) {
        for (int step = 1; step <= 3; ++step) {
            SCOPED_TRACE(testing::Message()
                         << "cancel " << static_cast<int>(how) << " at step " << step);
            pickers_.fileAnswers = {files_};
            pickers_.folderAnswers = {out_};
            // WhenModal polls from inside the wizard's own modal loop. The steps are therefore
            // driven after RunDecryptWizard has shown the dialog. Reaching step N takes N-1 rounds
            // of choose and Next, answered by the stub pickers.
            WhenModal<wizards::CDecryptGuideDlg>([&](wizards::CDecryptGuideDlg* dialog) {
                for (int at = 1; at < step; ++at) {
                    dialog->chooseButton()->click();
                    dialog->buttons().next->click();
                }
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
            EXPECT_FALSE(wizards::RunDecryptWizard(nullptr, Submit(), pickers_.Pickers()));
        }
    }
    // Across all nine cancels, nothing was submitted and no box was shown.
    EXPECT_TRUE(submitted_.empty());
    EXPECT_TRUE(boxes_->shown().empty());
}

// The desktop's dialogs: the file picker offers the encrypted files first and takes several; the
// folder picker carries the wizard's title.
TEST_F(DecryptGuideDlgTest, TheDesktopPickersOfferEncryptedFilesFirstAndTitleTheFolderPicker) {
    // No stub pickers are passed, so the real QFileDialog opens and is answered through WhenModal.
    wizards::CDecryptGuideDlg dialog(nullptr, Submit());
    dialog.show();
    QStringList filters;
    QString selectedFilter;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    // The picker's settings are captured inside the callback, because the picker can only be
    // reached while it is the active modal widget.
    WhenModal<QFileDialog>([&](QFileDialog* picker) {
        filters = picker->nameFilters();
        selectedFilter = picker->selectedNameFilter();
        mode = picker->fileMode();
        testsupport::AcceptFilePicker(picker, QString::fromStdString(files_[1]));
    });
    dialog.chooseButton()->click();
    EXPECT_EQ(filters, (QStringList{"Encrypt Files (*.p7m *.P7M)", "All Files (*)"}));
    EXPECT_EQ(selectedFilter, QStringLiteral("Encrypt Files (*.p7m *.P7M)"));
    // ExistingFiles lets the user pick several files, each of which must already exist.
    EXPECT_EQ(mode, QFileDialog::ExistingFiles);
    EXPECT_EQ(ListTexts(dialog.fileList()), (Strings{files_[1]}));

    dialog.buttons().next->click();
    // The folder is created on disk so that the real picker can go into it.
    std::filesystem::create_directories(out_);
    QString title;
    WhenModal<QFileDialog>([&](QFileDialog* picker) {
        title = picker->windowTitle();
        testsupport::AcceptFolderPicker(picker, QString::fromStdString(out_));
    });
    dialog.chooseButton()->click();
    EXPECT_EQ(title, QStringLiteral("请选择您的工作路径"));
    EXPECT_EQ(dialog.outputEdit()->text().toStdString(), out_);
}

}  // namespace
