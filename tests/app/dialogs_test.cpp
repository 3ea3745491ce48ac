// The progress dialog, the message box and the key library's dialogs on their own.
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <thread>

#include "crypto/keylib/key_library.h"
#include "crypto/keylib/key_store.h"
#include "crypto/ui/key_management_dlg.h"
#include "crypto/ui/key_password_dlg.h"
#include "engine/messages.h"
#include "engine/ui/progress_dlg.h"
#include "gui/message_box_dialog.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/router.h"
#include "tests/app/app_test_support.h"
#include "tests/support/peers.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;

// Sends a progress record to the dialog through the platform message queue, as a worker would; the
// payload carries the stage and the percentage.
void PostProgress(platform::WindowId dialog, int stage, int percent) {
    engine::ProgressRecord record;
    record.stage = stage;
    record.percent = percent;
    platform::PostMessage(dialog, engine::kWmCryptProgress, engine::kProgressRecord, 0,
                          platform::MakePayload<engine::ProgressRecord>(record));
}

TEST_F(AppTest, ProgressDialogFollowsTheStagesIgnoresEnterAndEscapeAndClosesWhenDone) {
    QWidget owner;
    owner.setGeometry(100, 100, 600, 400);
    owner.show();
    // The QPointer becomes null when the dialog deletes itself, which the end of the test waits
    // for.
    QPointer<engine::CProgressDlg> dialog =
        new engine::CProgressDlg(&owner, engine::ProgressMode::LocalEncrypt, nullptr);
    dialog->ShowInFront();
    // Before any stage arrives, the dialog shows its generic title and cancel caption.
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("文件处理中"));
    EXPECT_EQ(dialog->cancelButton()->text(), QStringLiteral("取消"));
    EXPECT_EQ(dialog->bar()->minimum(), 0);
    EXPECT_EQ(dialog->bar()->maximum(), 100);
    EXPECT_EQ(dialog->bar()->value(), 0);
    // Centred over the owner (within rounding), then 150 pixels lower.
    EXPECT_NEAR(dialog->frameGeometry().center().x(), owner.frameGeometry().center().x(), 2);
    // The expected centre is the owner's centre moved 150 pixels down; a tolerance of 2 covers
    // rounding.
    EXPECT_NEAR(dialog->frameGeometry().center().y(), owner.frameGeometry().center().y() + 150, 2);
    EXPECT_TRUE(dialog->windowFlags() & Qt::WindowStaysOnTopHint);

    const platform::WindowId id = dialog->windowId();
    PostProgress(id, engine::kStageEncryptPrepare, 0);
    // The prepare stage hides the dialog and retitles it, so the test waits for the hide.
    ASSERT_TRUE(PumpUntil([&] { return !dialog->isVisible(); }));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("加密文件"));
    PostProgress(id, engine::kStageEncryptData, 40);
    // The data stage at 40 shows the dialog again with the bar at 40.
    ASSERT_TRUE(PumpUntil([&] { return dialog->isVisible(); }));
    EXPECT_EQ(dialog->bar()->value(), 40);

    // Neither of these three keys nor the close request below may close or hide the dialog while
    // the job runs.
    QTest::keyClick(dialog.data(), Qt::Key_Escape);
    QTest::keyClick(dialog.data(), Qt::Key_Return);
    QTest::keyClick(dialog.data(), Qt::Key_Enter);
    dialog->close();  // the window manager's close request
    // A short pump lets any deferred close run before the dialog is checked.
    PumpFor(20ms);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());

    // Only the end-of-job message removes the dialog, and it is destroyed, not just hidden.
    platform::PostMessage(id, engine::kWmCryptDone, engine::kDoneJob, engine::kEndOfJob);
    ASSERT_TRUE(PumpUntil([&] { return dialog.isNull(); }));
    // The id is gone with the window: a late message is refused and its record freed.
    EXPECT_FALSE(
        platform::PostMessage(id, engine::kWmCryptDone, engine::kDoneJob, engine::kEndOfJob));
}

TEST_F(AppTest, QtMessageBoxIsTitledDirectoAndAnswersFromAnyThread) {
    struct Case {
        unsigned flags;
        std::vector<QString> captions;
        QString click;
        int answer;
    };
    // Each case gives the flags, the captions expected on the box, the caption to click and the
    // code that click must return.
    const Case cases[] = {
        {platform::MB_OK, {"确认"}, "确认", platform::IDOK},
        {platform::MB_OKCANCEL, {"确认", "取消"}, "取消", platform::IDCANCEL},
        {platform::MB_YESNO, {"是", "否"}, "是", platform::IDYES},
        {platform::MB_YESNOCANCEL, {"是", "否", "取消"}, "否", platform::IDNO},
    };
    for (const Case& c : cases) {
        std::vector<QString> captions;
        QString title;
        // The callback records the box's title and button captions, then clicks the button whose
        // caption equals c.click.
        WhenModal<QMessageBox>([&](QMessageBox* box) {
            title = box->windowTitle();
            for (QAbstractButton* button : box->buttons())
                captions.push_back(button->text());
            for (QAbstractButton* button : box->buttons()) {
                if (button->text() == c.click)
                    button->click();
            }
        });
        std::atomic<int> answer{0};
        // The box is requested from a worker thread, so the call must reach the GUI thread and
        // block there until a button is clicked.
        std::thread worker([&] {
            platform::MessageBoxParams params;
            params.flagWord = 1;
            answer = gui::ShowQtMessageBox("任务完成", platform::kMessageBoxTitle, c.flags, params);
        });
        // The loop is pumped until the worker writes a non-zero answer.
        ASSERT_TRUE(PumpUntil([&] { return answer.load() != 0; }));
        worker.join();
        EXPECT_EQ(answer.load(), c.answer);
        EXPECT_EQ(title, QStringLiteral("Direredo"));
        // Both sides are sorted, so only which captions appear matters, not their order.
        std::sort(captions.begin(), captions.end());
        std::vector<QString> expected = c.captions;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(captions, expected);
    }
}

TEST_F(AppTest, AStoppedInvokerAnswersCancelInsteadOfWaitingForever) {
    // After Stop the call must return IDCANCEL by itself; the test joins without pumping, so a
    // call that waits would hang here.
    invoker_->Stop();
    int answer = 0;
    std::thread worker([&] {
        answer = gui::ShowQtMessageBox("x", platform::kMessageBoxTitle, platform::MB_OKCANCEL, {});
    });
    worker.join();
    EXPECT_EQ(answer, platform::IDCANCEL);
}

TEST_F(AppTest, PasswordDialogTellsWhoseKeyAndThatTheLastTryWasWrong) {
    keylib::PasswordRequest request =
        keylib::PasswordRequest::ForFile("alice@example.com", "/home/a/x.txt.p7m", 2, true);
    // The callback checks the notice and the masked input, types a password and accepts.
    WhenModal<keyui::CKeyPasswordDlg>([](keyui::CKeyPasswordDlg* dialog) {
        EXPECT_TRUE(dialog->noticeLabel()->isVisibleTo(dialog));
        EXPECT_TRUE(dialog->noticeLabel()->text().contains(QStringLiteral("密码错误")));
        EXPECT_EQ(dialog->passwordEdit()->echoMode(), QLineEdit::Password);
        dialog->passwordEdit()->setText(QStringLiteral("pw"));
        dialog->accept();
    });
    // Accept returns the typed text; rejecting on the second round returns nullopt.
    EXPECT_EQ(keyui::CKeyPasswordDlg::Ask(nullptr, request), std::optional<std::string>("pw"));
    WhenModal<keyui::CKeyPasswordDlg>([](keyui::CKeyPasswordDlg* dialog) { dialog->reject(); });
    EXPECT_EQ(keyui::CKeyPasswordDlg::Ask(nullptr, request), std::nullopt);
}

TEST_F(AppTest, PinDialogNamesTheTokenAndWarnsBeforeTheLastTry) {
    keylib::PasswordRequest request =
        keylib::PasswordRequest::ForFile("alice@example.com", "/home/a/x.txt.p7m", 2, true);
    request.token = "Alice card";
    request.triesLeft = 1;
    // With a token set and one try left, the dialog is expected to show the PIN title, the token
    // name and a lock warning.
    WhenModal<keyui::CKeyPasswordDlg>([](keyui::CKeyPasswordDlg* dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("输入令牌PIN码"));
        auto* token = dialog->findChild<QLabel*>("token");
        ASSERT_NE(token, nullptr);
        EXPECT_EQ(token->text(), QStringLiteral("Alice card"));
        EXPECT_TRUE(dialog->noticeLabel()->text().contains(QStringLiteral("PIN码错误")));
        EXPECT_TRUE(dialog->noticeLabel()->text().contains(QStringLiteral("将被锁定")));
        dialog->passwordEdit()->setText(QStringLiteral("2468"));
        dialog->accept();
    });
    EXPECT_EQ(keyui::CKeyPasswordDlg::Ask(nullptr, request), std::optional<std::string>("2468"));
}

class KeyManagementTest : public AppTest {
  protected:
    // Erin's identity as `openssl` makes it elsewhere, in `peer`: "k.pem" (key), "c.pem"
    // (certificate for erin@example.org) and "erin.p12" (both, password "p12pw").
    void MakeErinWithOpenssl(const std::string& openssl, const fs::path& peer) {
        // Makes a self-signed EC P-256 certificate valid for 30 days, with an unencrypted key
        // (-nodes) and the address as an email subjectAltName, then bundles key and certificate
        // into a PKCS#12 file.
        fs::create_directories(peer);
        auto made = testsupport::RunCommand(
            {openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
             "-nodes", "-keyout", (peer / "k.pem").string(), "-out", (peer / "c.pem").string(),
             "-days", "30", "-subj", "/CN=Erin", "-addext",
             "subjectAltName=email:erin@example.org"});
        // An ASSERT returns only from this helper; callers wrap it in ASSERT_NO_FATAL_FAILURE so
        // the test stops too.
        ASSERT_EQ(made.exitCode, 0) << made.output;
        auto p12 = testsupport::RunCommand(
            {openssl, "pkcs12", "-export", "-inkey", (peer / "k.pem").string(), "-in",
             (peer / "c.pem").string(), "-out", (peer / "erin.p12").string(), "-passout",
             "pass:p12pw"});
        ASSERT_EQ(p12.exitCode, 0) << p12.output;
    }

    void SetUp() override {
        AppTest::SetUp();
        // The dialog's prompts answer from fixture fields, so each test scripts its file choices.
        prompts_.openFile = [this](QWidget*, const QString&, const QString&) { return open_; };
        prompts_.saveFile = [this](QWidget*, const QString&, const QString&) { return save_; };
        // Each password prompt takes the next scripted password, or nullopt once none is left;
        // wrongSeen_ latches as soon as any prompt reports a wrong try.
        prompts_.importPassword = [this](QWidget*, const std::string&, bool wrong) {
            wrongSeen_ = wrongSeen_ || wrong;
            std::optional<std::string> answer;
            if (!passwords_.empty()) {
                answer = passwords_.front();
                passwords_.erase(passwords_.begin());
            }
            return answer;
        };
    }

    keyui::KeyManagementPrompts prompts_;
    std::string open_;
    std::string save_;
    std::vector<std::string> passwords_;
    bool wrongSeen_ = false;
};

TEST_F(KeyManagementTest, ImportsExportsAndDeletesWithConfirmation) {
    ORVO_REQUIRE_PROGRAM(openssl, "openssl");
    // Another person's certificate and an identity made elsewhere, both by openssl.
    const fs::path peer = Work() / "peer";
    ASSERT_NO_FATAL_FAILURE(MakeErinWithOpenssl(openssl, peer));

    int changes = 0;
    // The callback counts changes: two imports succeed below and the duplicate adds none, hence
    // the expected 2.
    keyui::CKeyManagementDlg dialog(
        nullptr, keystore::KeyStore::InDataFolder(platform::EnsureDataDirectory()), prompts_,
        [&] { ++changes; });
    EXPECT_EQ(dialog.ownList()->topLevelItemCount(), 0);

    open_ = (peer / "c.pem").string();
    dialog.ImportCertificateFile();
    ASSERT_EQ(dialog.certificateList()->topLevelItemCount(), 1);
    EXPECT_EQ(dialog.certificateList()->topLevelItem(0)->text(0),
              QStringLiteral("erin@example.org"));
    dialog.ImportCertificateFile();  // the same again adds nothing
    EXPECT_EQ(dialog.certificateList()->topLevelItemCount(), 1);

    open_ = (peer / "erin.p12").string();
    // The first password fails, so the dialog asks again with wrong set; the second opens the
    // file.
    passwords_ = {"wrong", "p12pw"};
    dialog.ImportKeyFile();
    EXPECT_TRUE(wrongSeen_);
    ASSERT_EQ(dialog.ownList()->topLevelItemCount(), 1);
    EXPECT_EQ(dialog.ownList()->topLevelItem(0)->text(0), QStringLiteral("erin@example.org"));
    EXPECT_EQ(dialog.ownList()->topLevelItem(0)->text(2), QStringLiteral("EC P-256"));
    EXPECT_EQ(changes, 2);
    // Message boxes are recorded in order: certificate imported, certificate already present, key
    // imported.
    EXPECT_EQ(boxes_->texts(),
              (std::vector<std::string>{"已导入证书：erin@example.org", "这些证书已经存在。",
                                        "已导入私钥：erin@example.org"}));

    // The export is the certificate, never the key.
    save_ = (Work() / "mine.pem").string();
    // Tab 0 is selected before exporting; the exported file must carry the same fingerprint as
    // c.pem and no private key.
    dialog.tabs()->setCurrentIndex(0);
    dialog.ExportCertificate();
    auto same = testsupport::RunCommand({openssl, "x509", "-in", save_, "-noout", "-fingerprint"});
    auto original = testsupport::RunCommand(
        {openssl, "x509", "-in", (peer / "c.pem").string(), "-noout", "-fingerprint"});
    ASSERT_EQ(same.exitCode, 0) << same.output;
    EXPECT_EQ(same.output, original.output);
    EXPECT_EQ(testsupport::ReadFile(save_).find("PRIVATE KEY"), std::string::npos);

    // Deleting asks first; Cancel keeps the key.
    boxes_->Answer(platform::IDCANCEL);
    // The scripted box answers Cancel, so the key stays.
    dialog.DeleteSelected();
    EXPECT_EQ(dialog.ownList()->topLevelItemCount(), 1);
    boxes_->Answer(platform::IDOK);
    dialog.DeleteSelected();
    EXPECT_EQ(dialog.ownList()->topLevelItemCount(), 0);
    // The low four bits of the flags hold the button set, here OK and Cancel.
    EXPECT_EQ(boxes_->shown().back().flags & 0xFu, platform::MB_OKCANCEL);
    // Deleting the own key leaves the imported certificate of the same address in place.
    EXPECT_EQ(dialog.certificateList()->topLevelItemCount(), 1);
}

TEST_F(KeyManagementTest, RefusesFilesThatAreNoKeysOrCertificates) {
    // A text file with a .p12 name.
    const fs::path junk = testsupport::WriteFile(Work() / "junk.p12", "not pkcs12");
    keyui::CKeyManagementDlg dialog(
        nullptr, keystore::KeyStore::InDataFolder(platform::EnsureDataDirectory()), prompts_);
    open_ = junk.string();
    passwords_ = {"x"};
    // Both imports refuse the file and each shows exactly one message, the key import before
    // asking any password.
    dialog.ImportKeyFile();
    dialog.ImportCertificateFile();
    EXPECT_EQ(boxes_->texts(), (std::vector<std::string>{
                                   "文件 " + junk.string() +
                                       " 不是有效的私钥文件（PKCS#12）：文件可能不完整，或者是其他"
                                       "类型的文件。",
                                   "无法读取这个文件，它不是证书文件。"}));
    EXPECT_EQ(passwords_.size(), 1u);  // no password was asked for it
    EXPECT_EQ(dialog.ownList()->topLevelItemCount(), 0);
    EXPECT_EQ(dialog.certificateList()->topLevelItemCount(), 0);
}

// A key file that no password can open is recognised before a password is asked: a PKCS#12 file
// cut short, a certificate, a private key in PEM, a file that is not there. A whole file is asked
// for as before.
TEST_F(KeyManagementTest, AKeyFileNoPasswordOpensIsNamedBeforeAnyPasswordIsAsked) {
    ORVO_REQUIRE_PROGRAM(openssl, "openssl");
    const fs::path peer = Work() / "peer";
    ASSERT_NO_FATAL_FAILURE(MakeErinWithOpenssl(openssl, peer));
    const fs::path whole = peer / "erin.p12";
    const std::string bytes = testsupport::ReadFile(whole);
    const fs::path cut =
        testsupport::WriteFile(peer / "cut.p12", bytes.substr(0, bytes.size() / 2));
    const fs::path last =
        testsupport::WriteFile(peer / "last.p12", bytes.substr(0, bytes.size() - 1));

    const std::string notKey =
        " 不是有效的私钥文件（PKCS#12）：文件可能不完整，或者是其他类型的文件。";
    struct Case {
        fs::path file;
        std::string message;
    };
    // Every file gets the not-a-key message except the absent one, which gets the cannot-read
    // message.
    const Case cases[] = {
        {cut, "文件 " + cut.string() + notKey},
        {last, "文件 " + last.string() + notKey},
        {peer / "c.pem", "文件 " + (peer / "c.pem").string() + notKey},
        {peer / "k.pem", "文件 " + (peer / "k.pem").string() + notKey},
        {peer / "missing.p12", "无法读取私钥文件 " + (peer / "missing.p12").string() +
                                   "，请检查文件是否存在以及读取权限。"},
    };
    keyui::CKeyManagementDlg dialog(
        nullptr, keystore::KeyStore::InDataFolder(platform::EnsureDataDirectory()), prompts_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        // Counting before and after checks that each attempt adds exactly one message.
        const std::size_t before = boxes_->texts().size();
        open_ = c.file.string();
        // A password is offered each time; if it is still there afterwards, no prompt ran.
        passwords_ = {"p12pw"};
        dialog.ImportKeyFile();
        EXPECT_EQ(passwords_.size(), 1u);  // never asked
        ASSERT_EQ(boxes_->texts().size(), before + 1);
        EXPECT_EQ(boxes_->texts().back(), c.message);
    }
    EXPECT_EQ(dialog.ownList()->topLevelItemCount(), 0);

    // The whole file still asks for its password once and imports the key.
    open_ = whole.string();
    passwords_ = {"p12pw"};
    dialog.ImportKeyFile();
    EXPECT_TRUE(passwords_.empty());
    EXPECT_EQ(dialog.ownList()->topLevelItemCount(), 1);
}

}  // namespace
}  // namespace apptest
