// Takes the README's pictures of the real windows: the main window at 1024×768 with both panes
// filled (with ORVO_SHOT_MAIN_ONLY=<file> only that picture, for the run at 2× scale), the
// settings sheet, the recipient dialog, both wizards, an encryption with its progress dialog,
// the address book with its import dialog and, with an FTP server, the FTP mode and, with an SMB
// server, the share mode and its login dialog. Run by scripts/screenshots.sh under Xvfb with a
// prepared data directory:
//
//   orvo_screenshots OUTPUT_FOLDER LEFT_FOLDER BIG_FILE [FTP_PORT [SHARE_FOLDER]]
//
// With FTP_PORT, an anonymous FTP server on 127.0.0.1 at that port is shown in the FTP mode.
// With SHARE_FOLDER (smb://...), that folder is shown in the share mode, logged on as
// $ORVO_SHOT_SMB_USER with the password $ORVO_SHOT_SMB_PASSWORD.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "addressbook/ui/import_dlg.h"
#include "addressbook/ui/link_man_info.h"
#include "app/application.h"
#include "app/frame_commands.h"
#include "app/job_launcher.h"
#include "app/ui_language.h"
#include "engine/crypt_request.h"
#include "engine/startup_role.h"
#include "engine/thread_registry.h"
#include "gui/pane_slot.h"
#include "panes/ftp/ftp_list_view.h"
#include "panes/ftp/ftp_server_dlg.h"
#include "panes/recipients/encrypt_config_dlg.h"
#include "panes/recipients/recipient_picker.h"
#include "shares/ui/share_dir_dlg.h"
#include "shares/ui/share_flod_list_ctrl.h"
#include "shares/ui/share_login_dlg.h"
#include "store/config_store.h"
#include "wizards/decrypt_guide_dlg.h"
#include "wizards/encrypt_guide_dlg.h"

namespace {

// Lets the event loop run (painting, timers, jobs) for a while.
void Settle(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// The main window's area (1024 x 768 at the top left).
bool SaveFrameArea(const QString& path) {
    QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 1024, 768);
    const bool saved = shot.save(path);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

bool SaveScreen(const QString& path) {
    QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    const bool saved = shot.save(path);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

// Only the window, with its frame, as the desktop shows it.
bool SaveWindow(const QWidget& window, const QString& path) {
    const QRect area = window.frameGeometry();
    QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(),
                                                                area.height());
    const bool saved = shot.save(path);
    std::printf("%s %s (%dx%d)\n", saved ? "wrote" : "could not write", qPrintable(path),
                shot.width(), shot.height());
    return saved;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    app::InstallChineseLanguage(application);
    if (argc < 4 || argc > 6) {
        std::fprintf(stderr,
                     "usage: orvo_screenshots OUTPUT_FOLDER LEFT_FOLDER BIG_FILE "
                     "[FTP_PORT [SHARE_FOLDER]]\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const std::string leftFolder = argv[2];
    const std::string bigFile = argv[3];
    const std::string ftpPort = argc >= 5 ? argv[4] : "";
    const std::string shareFolder = argc == 6 ? argv[5] : "";
    if (!ftpPort.empty()) {
        store::ConfigStore config;
        config.LoadConfig();
        store::FtpAccountEntry account;
        account.Accountname = "备份服务器";
        account.AccountAddress = "127.0.0.1";
        account.AccountPort = ftpPort;
        account.anonymity = true;
        config.AddFtpAccount(account);
        config.SaveConfig();
    }

    app::CFerrelApp ferrel(engine::DecideRole({}));
    if (ferrel.Start() != app::CFerrelApp::StartResult::Running)
        return 1;
    app::CMainFrame* frame = ferrel.frame();
    frame->move(0, 0);
    // The window at 1024×768, the size of a small laptop screen.
    frame->resize(1024, 768);
    if (frame->leftPane() != nullptr)
        frame->leftPane()->SetFolder(leftFolder);
    Settle(800);
    // ORVO_SHOT_MAIN_ONLY names the only picture to take: the main window (the 2× scale run).
    const QString mainOnly = qEnvironmentVariable("ORVO_SHOT_MAIN_ONLY");
    if (!mainOnly.isEmpty()) {
        const bool saved = SaveWindow(*frame, QDir(out).filePath(mainOnly));
        QTimer::singleShot(0, [frame] { frame->Exit(); });
        Settle(1000);
        return saved ? 0 : 1;
    }
    bool ok = SaveWindow(*frame, QDir(out).filePath(QStringLiteral("main-window.png")));

    frame->ExecuteCommand(app::kMenuSettings);
    Settle(600);
    ok = SaveScreen(QDir(out).filePath(QStringLiteral("settings-sheet.png"))) && ok;
    if (QWidget* sheet = QApplication::activeModalWidget())
        sheet->close();
    else if (frame->settingsSheet() != nullptr)
        frame->settingsSheet()->hide();
    Settle(300);

    std::string chosen;
    auto* dialog = new panes::DuzazEncryptConfigDlg(frame, chosen);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    dialog->page()->AddChosen(QStringLiteral("bob@example.cn"));
    dialog->page()->AddChosen(QStringLiteral("(组)项目组"));
    Settle(600);
    ok = SaveScreen(QDir(out).filePath(QStringLiteral("recipient-dialog.png"))) && ok;
    dialog->close();
    Settle(300);

    store::ConfigStore config;
    config.LoadConfig();

    // The encryption wizard on its sources step, with two files picked.
    wizards::EncryptWizardPeers peers;
    peers.pickers.files = [&leftFolder](QWidget*, const QStringList&) {
        return std::vector<std::string>{leftFolder + "/预算表.xlsx", leftFolder + "/会议纪要.txt"};
    };
    auto* encryptWizard = new wizards::CEncryptGuideDlg(frame, std::move(peers));
    encryptWizard->setAttribute(Qt::WA_DeleteOnClose);
    encryptWizard->show();
    encryptWizard->buttons().next->click();
    encryptWizard->chooseButton()->click();
    Settle(600);
    ok = SaveScreen(QDir(out).filePath(QStringLiteral("encrypt-wizard.png"))) && ok;
    encryptWizard->close();
    Settle(300);

    // The decryption wizard on its first step, with the encryption box's envelopes picked.
    wizards::WizardPickers pickers;
    pickers.files = [&config](QWidget*, const QStringList&) {
        std::vector<std::string> envelopes;
        const QDir box(QString::fromStdString(config.EncryptDir));
        for (const QString& name : box.entryList({QStringLiteral("*.P7M")}, QDir::Files))
            envelopes.push_back(box.filePath(name).toStdString());
        return envelopes;
    };
    auto* decryptWizard = new wizards::CDecryptGuideDlg(
        frame, [](const engine::CryptRequest&) { return false; }, std::move(pickers));
    decryptWizard->setAttribute(Qt::WA_DeleteOnClose);
    decryptWizard->show();
    decryptWizard->chooseButton()->click();
    Settle(600);
    ok = SaveScreen(QDir(out).filePath(QStringLiteral("decrypt-wizard.png"))) && ok;
    decryptWizard->close();
    Settle(300);

    auto request = engine::NewRequest();
    request->Kind = engine::kKindInternal;
    request->Pack = 0;
    request->SetOwnIdentity(config.SelfAddress);
    request->AddItem(bigFile);
    request->SetTarget(config.EncryptDir);
    if (app::StartEncryptionJob(frame, *request) == nullptr) {
        std::fprintf(stderr, "the encryption job did not start\n");
        ok = false;
    } else {
        Settle(700);
        ok = SaveScreen(QDir(out).filePath(QStringLiteral("progress-dialog.png"))) && ok;
    }
    // Let the job end, so that leaving asks nothing.
    for (int i = 0; i < 600 && engine::CThreadMgrEx::Instance().bHasThreadRun(); ++i)
        Settle(100);

    {
        store::ConfigStore book;
        book.LoadConfig();
        book.GroupLinkMan["项目组"] = {{"王小明", "wang.xm@example.cn"},
                                       {"李华", "lihua@example.cn"},
                                       {"Bob Miller", "bob@example.cn"},
                                       {"陈静", "chenjing@example.com"}};
        book.GroupLinkMan["家人"] = {{"妈妈", "mama@example.cn"}};
        book.GroupLinkMan["客户"] = {{"Acme 采购部", "purchasing@acme.example"}};
        book.SaveConfig();
        bookui::CLinkManInfo window(frame);
        window.move(60, 60);
        window.show();
        window.SelectGroup("项目组");
        Settle(600);
        ok = SaveScreen(QDir(out).filePath(QStringLiteral("address-book.png"))) && ok;
        bookui::CImportExportDlg import(&window, window.session(), "项目组",
                                        bookui::ImportKind::Csv);
        import.pathEdit()->setText(QStringLiteral("/home/alice/文档/通讯录导出.csv"));
        import.move(300, 200);
        import.show();
        Settle(600);
        ok = SaveScreen(QDir(out).filePath(QStringLiteral("import-dialog.png"))) && ok;
        import.close();
        window.hide();
        Settle(300);
    }

    if (!ftpPort.empty()) {
        frame->ExecuteCommand(app::kMenuFtp);
        panes::CFtpServerDlg* bar = frame->ftpBar();
        bar->FillSites();
        bar->siteBox()->setCurrentIndex(bar->siteBox()->findText(QStringLiteral("备份服务器")));
        bar->connectButton()->click();
        for (int i = 0;
             i < 100 && !(bar->IsConnectedLayout() && frame->ftpView()->HistorySize() > 0); ++i)
            Settle(100);
        Settle(800);
        ok = SaveScreen(QDir(out).filePath(QStringLiteral("ftp-mode.png"))) && ok;
        frame->ExecuteCommand(app::kMenuLocalBox);
        Settle(300);
    }
    if (!shareFolder.empty()) {
        frame->ExecuteCommand(app::kMenuShare);
        shares::CShareFlodListCtrl* list = frame->shareList();
        const char* user = std::getenv("ORVO_SHOT_SMB_USER");
        const char* password = std::getenv("ORVO_SHOT_SMB_PASSWORD");
        // The login dialog as the user sees it, filled in, then the login it gives.
        list->askLogin = [&ok, out, frame, user, password](const shares::SharePath& server,
                                                           shares::Credentials& login, bool&) {
            shares::SharePath root = server;
            root.share.clear();
            root.components.clear();
            shares::CShareLoginDlg dialog(QString::fromStdString(root.Unc()),
                                          QString::fromUtf8(user ? user : ""), QString(), frame);
            dialog.passwordField()->setText(QString::fromUtf8(password ? password : ""));
            dialog.rememberBox()->setChecked(true);
            dialog.show();
            dialog.move(frame->geometry().center() - dialog.rect().center());
            Settle(600);
            ok = SaveFrameArea(QDir(out).filePath(QStringLiteral("share-login.png"))) && ok;
            login = dialog.Login();
            dialog.close();
            return true;
        };
        frame->shareBar()->pathEntry()->setEditText(QString::fromStdString(shareFolder));
        frame->shareBar()->connectButton()->click();
        for (int i = 0; i < 100 && !(list->Connected() && !list->Busy()); ++i)
            Settle(100);
        Settle(800);
        ok = SaveFrameArea(QDir(out).filePath(QStringLiteral("share-mode.png"))) && ok;
        frame->ExecuteCommand(app::kMenuLocalBox);
        Settle(300);
    }
    QTimer::singleShot(0, [frame] { frame->Exit(); });
    Settle(3000);
    return ok ? 0 : 1;
}
