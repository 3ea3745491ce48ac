/*
 * Drives the GUI for automated tests from a folder named in an environment variable. Every 25 ms
 * it rereads an answers file of key=value lines and uses it to answer the recipients dialog, the
 * key password dialog and the settings sheet. Every message box is answered at once. The message
 * boxes and each dialog's first appearance are logged to an events file. Dialogs are tracked by
 * pointer, so each is logged and answered once per appearance.
 */
#include "app/test_driver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "app/encrypt_decrypt_setup.h"
#include "app/set_myself_page.h"
#include "crypto/ui/key_password_dlg.h"
#include "panes/recipients/encrypt_config_dlg.h"
#include "panes/recipients/recipient_picker.h"
#include "platform/message_box.h"
#include "store/recipient_tokens.h"

namespace app {
namespace {

constexpr int kPollMs = 25;

// Answers are read from this folder, so it must be a directory owned by the effective user and not
// writable by group or others.
bool PrivateFolder(const std::string& folder) {
    struct stat st {};
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Appends event lines; message boxes arrive from any thread.
class EventLog {
  public:
    explicit EventLog(std::string path) : path_(std::move(path)) {}
    // The file is opened per line, so each line is on disk before the next event; the mutex keeps
    // lines from different threads whole.
    void Write(const std::string& line) {
        std::lock_guard lock(mutex_);
        std::ofstream out(path_, std::ios::app);
        out << line << '\n';
    }

  private:
    std::mutex mutex_;
    std::string path_;
};

class TestDriver : public QObject {
  public:
    explicit TestDriver(const std::string& folder)
        : answersPath_(folder + "/answers"), log_(std::make_shared<EventLog>(folder + "/events")) {
        // Each message box is logged and answered without a user: Yes for the yes/no kinds, OK
        // otherwise. The hook holds the shared log, not the driver.
        platform::SetMessageBoxHook([log = log_](const std::string& text, const std::string&,
                                                 unsigned flags,
                                                 const platform::MessageBoxParams&) {
            log->Write("message " + text);
            // The low four bits of the flags choose the button set compared below.
            const unsigned buttons = flags & 0xFu;
            return buttons == platform::MB_YESNO || buttons == platform::MB_YESNOCANCEL
                       ? platform::IDYES
                       : platform::IDOK;
        });
        connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
        timer_.start(kPollMs);
    }
    // Message boxes behave normally again once the driver is gone.
    ~TestDriver() override { platform::SetMessageBoxHook({}); }

  private:
    void ReadAnswers() {
        struct stat st {};
        // A missing answers file drops every answer, so deleting the file stops further answers.
        if (stat(answersPath_.c_str(), &st) != 0) {
            answers_.clear();
            return;
        }
        // An unchanged modification time and size keep the answers already parsed.
        if (st.st_mtim.tv_sec == stamp_.tv_sec && st.st_mtim.tv_nsec == stamp_.tv_nsec &&
            st.st_size == size_)
            return;
        stamp_ = st.st_mtim;
        size_ = st.st_size;
        answers_.clear();
        std::ifstream in(answersPath_);
        std::string line;
        while (std::getline(in, line)) {
            // Lines without '=' are ignored; the value is everything after the first '=', and a
            // later duplicate key wins.
            const std::size_t equals = line.find('=');
            if (equals != std::string::npos)
                answers_[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }

    const std::string* Answer(const char* key) const {
        auto it = answers_.find(key);
        return it == answers_.end() ? nullptr : &it->second;
    }

    void Poll() {
        // Every dialog is marked before it is answered, and windows are held weakly: they may go
        // while this runs.
        ReadAnswers();
        QList<QPointer<QWidget>> windows;
        for (QWidget* window : QApplication::topLevelWidgets())
            windows.append(window);
        for (const QPointer<QWidget>& window : windows) {
            if (!window)
                continue;
            // A hidden settings sheet is forgotten, so showing it again counts as a new appearance
            // to answer.
            if (!window->isVisible()) {
                if (window == settingsShown_)
                    settingsShown_ = nullptr;
                continue;
            }
            if (auto* recipients = dynamic_cast<panes::DuzazEncryptConfigDlg*>(window.data()))
                AnswerRecipients(recipients);
            else if (auto* password = dynamic_cast<keyui::CKeyPasswordDlg*>(window.data()))
                AnswerPassword(password);
            else if (auto* sheet = dynamic_cast<CEncryptDecryptSetup*>(window.data()))
                AnswerSettings(sheet);
        }
    }

    // Clicks once the poll has returned: a click may run a nested event loop (a modal dialog),
    // and the poll timer does not fire again while its own slot runs.
    void Click(QPushButton* button) {
        // The button is the context object, so the queued click is dropped if the button is
        // deleted first.
        QTimer::singleShot(0, button, [button] { button->click(); });
    }

    // True the first time a dialog is seen; it is forgotten when it goes.
    bool FirstSight(QObject* dialog) {
        // The destroyed hook only erases the pointer, so a new dialog at the same address counts
        // as new.
        if (!seen_.insert(dialog).second)
            return false;
        connect(dialog, &QObject::destroyed, this, [this, dialog] {
            seen_.erase(dialog);
            answered_.erase(dialog);
        });
        return true;
    }

    void AnswerRecipients(panes::DuzazEncryptConfigDlg* dialog) {
        if (FirstSight(dialog))
            log_->Write("shown 选择可解密人");
        const std::string* answer = Answer("recipients");
        // Without an answer the dialog waits for later polls; answered_ gives each dialog at most
        // one answer, even if the file changes.
        if (answer == nullptr || !answered_.insert(dialog).second)
            return;
        // The value "cancel" presses button2; any other value is split into recipient tokens that
        // are added as chosen before button1 is pressed.
        if (*answer == "cancel") {
            Click(dialog->findChild<QPushButton*>("button2"));
            return;
        }
        for (const std::string& token : store::SplitRecipientTokens(*answer))
            dialog->page()->AddChosen(QString::fromStdString(token));
        Click(dialog->findChild<QPushButton*>("button1"));
    }

    void AnswerPassword(keyui::CKeyPasswordDlg* dialog) {
        if (FirstSight(dialog))
            log_->Write("shown password");
        const std::string* answer = Answer("password");
        if (answer == nullptr || !answered_.insert(dialog).second)
            return;
        // The password goes straight into the edit, and the dialog is accepted within this poll.
        dialog->passwordEdit()->setText(QString::fromStdString(*answer));
        dialog->accept();
    }

    void AnswerSettings(CEncryptDecryptSetup* sheet) {
        // settingsShown_ is a QPointer that is reset when the sheet hides or is deleted, so each
        // showing is logged and answered once.
        if (settingsShown_ != sheet) {
            settingsShown_ = sheet;
            settingsAnswered_ = false;
            log_->Write("shown 设置");
        }
        const std::string* identity = Answer("identity");
        if (identity == nullptr || settingsAnswered_)
            return;
        settingsAnswered_ = true;
        // The identity is typed only when no own identity is set yet; OK is pressed either way.
        if (sheet->identityPage()->currentIdentity().empty())
            sheet->identityPage()->combo()->setEditText(QString::fromStdString(*identity));
        Click(sheet->okButton());
    }

    std::string answersPath_;
    std::shared_ptr<EventLog> log_;
    std::map<std::string, std::string> answers_;
    timespec stamp_{};
    off_t size_ = -1;
    QTimer timer_;
    std::set<QObject*> seen_;
    std::set<QObject*> answered_;
    QPointer<QWidget> settingsShown_;
    bool settingsAnswered_ = false;
};

}  // namespace

std::unique_ptr<QObject> StartTestDriverFromEnvironment() {
    const char* folder = std::getenv(kTestDriverVariable);
    // An unset or empty variable leaves the driver off.
    if (folder == nullptr || *folder == '\0')
        return nullptr;
    if (!PrivateFolder(folder)) {
        std::fprintf(stderr, "orvo: %s is not a private folder; the test driver stays off\n",
                     folder);
        return nullptr;
    }
    // The caller owns the driver; destroying it stops the timer and removes the message box hook.
    return std::make_unique<TestDriver>(folder);
}

}  // namespace app
