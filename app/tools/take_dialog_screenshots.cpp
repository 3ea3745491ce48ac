// Takes the README's pictures of the recipient dialog (with its certificate marks and the
// completion list open) and of a running progress dialog over the main window. Run by
// scripts/dialog_screenshots.sh under Xvfb, once at 1024x768 and once at twice the scale, with a
// prepared data directory:
//
//   orvo_dialog_screenshots OUTPUT_FOLDER NAME_SUFFIX BIG_FOLDER
//
// The pictures are OUTPUT_FOLDER/recipient-dialog<NAME_SUFFIX>.png and
// OUTPUT_FOLDER/progress-dialog<NAME_SUFFIX>.png.
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <string>

#include "app/application.h"
#include "app/job_launcher.h"
#include "engine/crypt_request.h"
#include "engine/startup_role.h"
#include "engine/thread_registry.h"
#include "engine/ui/progress_dlg.h"
#include "panes/recipients/encrypt_config_dlg.h"
#include "panes/recipients/recipient_picker.h"
#include "store/config_store.h"

namespace {

// Lets the event loop run (painting, timers, jobs) for a while.
void Settle(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// The running job's progress dialog once it shows a speed; nullptr when the job ended first or
// none shows one within ten seconds.
engine::CProgressDlg* ProgressDialogShowingSpeed() {
    for (int i = 0; i < 200; ++i) {
        bool anyShown = false;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = dynamic_cast<engine::CProgressDlg*>(widget);
            if (dialog == nullptr || !dialog->isVisible())
                continue;
            anyShown = true;
            if (dialog->speedLine()->text().startsWith(QStringLiteral("速度")))
                return dialog;
        }
        if (!anyShown && i > 0 && !engine::CThreadMgrEx::Instance().bHasThreadRun())
            return nullptr;
        Settle(50);
    }
    return nullptr;
}

bool SaveScreen(const QString& path) {
    QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    const bool saved = shot.save(path);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr,
                     "usage: orvo_dialog_screenshots OUTPUT_FOLDER NAME_SUFFIX BIG_FOLDER\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    const QString suffix = QString::fromLocal8Bit(argv[2]);
    const std::string bigFolder = argv[3];
    {
        store::ConfigStore book;
        book.LoadConfig();
        book.GroupLinkMan["项目组"] = {{"李华", "lihua@example.cn"},
                                       {"Bob Miller", "bob@example.cn"}};
        book.AddRecentRecipient("lihua@example.cn");
        book.AddRecentRecipient("carol@example.cn");
        book.SaveConfig();
    }

    app::CFerrelApp ferrel(engine::DecideRole({}));
    if (ferrel.Start() != app::CFerrelApp::StartResult::Running)
        return 1;
    app::CMainFrame* frame = ferrel.frame();
    frame->setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    Settle(800);

    std::string chosen;
    auto* dialog = new panes::DuzazEncryptConfigDlg(frame, chosen);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    dialog->move(frame->frameGeometry().center() - dialog->rect().center());
    panes::CSelectOtherIBC* page = dialog->page();
    page->AddChosen(QStringLiteral("(组)项目组"));
    page->AddChosen(QStringLiteral("carol@example.cn"));
    // The completion list as the user types part of an address.
    page->edit()->setFocus();
    page->edit()->setText(QStringLiteral("example"));
    page->completer()->setCompletionPrefix(page->edit()->text());
    page->completer()->complete();
    Settle(600);
    bool ok = SaveScreen(out.filePath(QStringLiteral("recipient-dialog%1.png").arg(suffix)));
    page->completer()->popup()->hide();
    dialog->close();
    Settle(300);

    store::ConfigStore config;
    config.LoadConfig();
    auto request = engine::NewRequest();
    request->Kind = engine::kKindInternal;
    request->Pack = 0;
    request->SetOwnIdentity(config.SelfAddress);
    request->AddItem(bigFolder);
    request->SetTarget(config.EncryptDir);
    if (app::StartEncryptionJob(frame, *request) == nullptr) {
        std::fprintf(stderr, "the encryption job did not start\n");
        ok = false;
    } else if (ProgressDialogShowingSpeed() == nullptr) {
        // A picture taken now would show no progress dialog: say so instead of writing it.
        std::fprintf(stderr,
                     "the job ended before its progress dialog showed a speed; use a "
                     "larger folder\n");
        ok = false;
    } else {
        ok = SaveScreen(out.filePath(QStringLiteral("progress-dialog%1.png").arg(suffix))) && ok;
    }
    // Let the job end, so that leaving asks nothing.
    for (int i = 0; i < 1200 && engine::CThreadMgrEx::Instance().bHasThreadRun(); ++i)
        Settle(100);
    QTimer::singleShot(0, [frame] { frame->Exit(); });
    Settle(3000);
    return ok ? 0 : 1;
}
