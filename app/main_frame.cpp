/*
 * Implements the main window. It builds the toolbar, menus, status line, tray icon, the two panes
 * with their FTP and share modes, and the command objects that act on them. Every toolbar, menu
 * and tray number goes through ExecuteCommand. Construction order matters: settings_ exists before
 * CreateClientArea, whose collaborators keep it, and actions_ is made there before the bars that
 * use it. Requests from other processes arrive through Dispatch and OnMessage and reach the same
 * encryption and decryption commands as the buttons. Closing only hides the window. Exit confirms
 * busy work, saves the layout and closes; the destructor stops the task queue and threads before
 * emptying the scratch folders.
 */
#include "app/main_frame.h"

#include <unistd.h>

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <thread>

#include "addressbook/ui/address_book_windows.h"
#include "app/about_box.h"
#include "app/box_folder_rules.h"
#include "app/desktop_notifier.h"
#include "app/frame_commands.h"
#include "app/job_launcher.h"
#include "app/pane_places.h"
#include "app/result_watch.h"
#include "app/set_myself_page.h"
#include "app/share_mode.h"
#include "app/startup_steps.h"
#include "app/status_line.h"
#include "app/tray_icon.h"
#include "crypto/keylib/key_library.h"
#include "engine/engine_sync.h"
#include "engine/messages.h"
#include "engine/task_queue.h"
#include "engine/thread_registry.h"
#include "engine/ui/progress_dlg.h"
#include "ftp/ftp_object.h"
#include "ftp/ftp_state.h"
#include "gui/frame_messages.h"
#include "gui/pictures.h"
#include "gui/router_port.h"
#include "panes/bars/action_button_bar.h"
#include "panes/bars/tree_collapse_bar.h"
#include "panes/files/app_context.h"
#include "panes/files/dir_list_ctrl.h"
#include "panes/files/dir_list_rules.h"
#include "panes/files/left_pane.h"
#include "panes/files/right_pane.h"
#include "panes/recipients/choose_recipients.h"
#include "panes/recipients/encrypt_config_dlg.h"
#include "platform/instance_lock.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/router.h"
#include "store/config_store.h"
#include "wizards/decrypt_guide_dlg.h"
#include "wizards/encrypt_guide_dlg.h"

namespace app {
namespace {

constexpr const char* kNotAvailableText = "此功能尚未提供：";

// A toolbar entry: the command number handed to ExecuteCommand, and the label, which also selects
// its picture.
struct ToolbarButton {
    int number;
    const char* text;
};

// In their order; 4102 (the support link) has no button.
constexpr ToolbarButton kToolbarButtons[] = {
    {kToolbarEncryptWizard, "加密向导"},
    {kToolbarDecryptWizard, "解密向导"},
    {kToolbarContacts, "联系人"},
    {kToolbarSettings, "设置"},
    {kToolbarRefresh, "刷新"},
    {kToolbarKeyManagement, "私钥管理"},
    {kToolbarExit, "退出"},
};

// A test's stand-in when there is one, else the window's own collaborator.
template <class Collaborator, class Own>
Collaborator& Pick(Collaborator* standIn, Own& own) {
    if (standIn != nullptr)
        return *standIn;
    return own;
}

}  // namespace

// The collaborators of the user's actions that the window provides itself.
struct CMainFrame::OwnCollaborators {
    // Built in CreateClientArea, once settings_ exists, because parking keeps a reference to the
    // sheet.
    OwnCollaborators(CMainFrame& frame, CEncryptDecryptSetup& sheet)
        : recipients(&frame), parking(sheet), jobs(frame), decryptions(frame) {}
    DialogRecipientChoice recipients;
    AddressBookResolution resolution;
    SheetParking parking;
    FrameJobs jobs;
    FrameDecryptions decryptions;
    ShareModePlace share;
    // Made later than the other members, in CreateActions, because it needs the ftpParts_ that
    // InstallFtpMode returns.
    std::unique_ptr<FtpModeTransfers> ftp;
};

// Fills each missing extension with the window's default. It then builds the router port, FTP
// session, size, bars, tray, notifier and settings sheet ahead of the client area. The main window
// id is published as the last step.
CMainFrame::CMainFrame(FrameOptions options, FrameExtensions extensions)
    : options_(std::move(options)), extensions_(std::move(extensions)) {
    if (!extensions_.chooseRecipients) {
        // The file manager's "encrypt for other people": the recipient dialog with the request
        // pending; OK starts the job for the chosen people.
        extensions_.chooseRecipients = [this](const engine::CryptRequest& request) {
            QueueRecipientChoice(request);
        };
    }
    // The wizards hand their filled requests to the same encryption and decryption commands as
    // the buttons.
    if (!extensions_.encryptWizard) {
        extensions_.encryptWizard = [this] {
            wizards::EncryptWizardPeers peers;
            peers.encrypt = [this](const engine::CryptRequest& r) {
                // actions_ is read when the wizard submits, not when the lambda is made; it is
                // created later, in CreateClientArea.
                actions_->encrypt().Submit(r);
            };
            peers.ownAddressSetup = [this] { settings_->ShowWithPending(nullptr, kPendingWizard); };
            peers.showSettings = [this] {
                // Posted to the window's own port, where OnMessage opens the settings sheet.
                platform::PostMessage(port_->id(), gui::kWmShowSettings);
            };
            peers.chooseRecipients = [](QWidget* parent) -> std::optional<std::string> {
                panes::AppContext& context = panes::TheAppContext();
                // After an accepting dialog, the shared ChosenRecipients is read back; a refused
                // dialog gives the wizard nullopt.
                if (!panes::ChooseRecipients(parent, context.ChosenRecipients,
                                             context.UseUnifiedSettings))
                    return std::nullopt;
                return context.ChosenRecipients;
            };
            wizards::RunEncryptWizard(this, std::move(peers));
        };
    }
    if (!extensions_.decryptWizard)
        extensions_.decryptWizard = [this] {
            wizards::RunDecryptWizard(this, [this](const engine::CryptRequest& request) {
                // The wizard learns only whether the decryption started; every other outcome
                // counts as false.
                return actions_->decrypt().Submit(request) == commands::Outcome::Started;
            });
        };
    setWindowTitle(QString::fromUtf8(kMainFrameTitle));
    setWindowIcon(gui::ProgramIcon());
    // Every message sent to this window's id ends in OnMessage.
    port_ = std::make_unique<gui::RouterPort>(nullptr,
                                              [this](const platform::Message& m) { OnMessage(m); });
    ftpSession_ = std::make_unique<ftp::CFtpObject>(engine::Sync().batchDone);

    // Size from the configuration, centred.
    store::ConfigStore config;
    config.LoadConfig();
    // std::max keeps a zero or negative stored size from producing an empty window: a stored width
    // of 0 resizes to 1 pixel.
    resize(std::max(config.MainFrmWidth, 1), std::max(config.MainFrmHeight, 1));
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), size());
        // Centred on the primary screen's available area. Without a screen, the window keeps its
        // default position.
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }

    CreateToolBar();
    CreateMenus();
    status_ = new StatusLine;
    statusBar()->addWidget(status_, 1);
    statusBar()->setSizeGripEnabled(true);

    // A test can fix trayAvailable in the options; otherwise the desktop is asked.
    trayAvailable_ = options_.trayAvailable.value_or(CTrayIcon::Available());
    tray_ = new CTrayIcon(this, [this](int number) { ExecuteCommand(number); });
    if (trayAvailable_)
        tray_->Show();
    notifier_ =
        new DesktopNotifier(this, [this](const std::string& title, const std::string& body) {
            // Without a tray, notices go to stderr instead of a tray message.
            if (trayAvailable_)
                tray_->ShowMessage(title, body);
            else
                std::fprintf(stderr, "orvo: %s %s\n", title.c_str(), body.c_str());
        });

    SetupRoutes setupRoutes;
    // The identity is set once the sheet carries out its request.
    setupRoutes.encrypt = [this](const engine::CryptRequest& request, bool fromOutside) {
        // fromOutside selects Requester::Outside, the requester that the routes built in Routes
        // use.
        actions_->encrypt().Submit(
            request, fromOutside ? commands::Requester::Outside : commands::Requester::Window);
    };
    setupRoutes.chooseRecipients = [this](const engine::CryptRequest& request) {
        if (extensions_.chooseRecipients)
            extensions_.chooseRecipients(request);
        else
            NotAvailable("加密给他人（选择接收人）");
    };
    setupRoutes.encryptWizard = [this] {
        if (extensions_.encryptWizard)
            extensions_.encryptWizard();
        else
            NotAvailable("加密向导");
    };
    // Tried in order: the extension, then the FTP list view if it still exists, then a "not
    // available" notice.
    setupRoutes.encryptUpload = [this](const engine::CryptRequest& request) {
        if (extensions_.encryptUpload)
            extensions_.encryptUpload(request);
        else if (ftpParts_.view)
            ftpParts_.view->UploadEncrypted(request);
        else
            NotAvailable("加密并上传");
    };
    // A new box folder is shown in the right pane at once.
    setupRoutes.encryptBoxChanged = [this](const std::string& folder) {
        if (right_ != nullptr && !folder.empty())
            right_->SetFolder(folder);
    };
    // Made before CreateClientArea, which passes it to OwnCollaborators for the parking.
    settings_ = new CEncryptDecryptSetup(this, options_.middleware, std::move(setupRoutes),
                                         options_.folderChooser);

    CreateClientArea(config.LeftViewWidth, config.RightViewWidth);
    // Needs settings_, status_ and both panes, so it comes after CreateClientArea.
    FirstRunAndDefaults();
    if (options_.startHelpProgram)
        StartHelpProgram();
    // Published last, so the id is readable from outside only for a fully built window.
    engine::Sync().mainWindow.store(port_->id());
}

CMainFrame::~CMainFrame() {
    const platform::WindowId id = port_->id();
    port_.reset();
    platform::WindowId expected = id;
    // Clears the published id only if it still names this window, so the id of a window built
    // later is not wiped.
    engine::Sync().mainWindow.compare_exchange_strong(expected, 0);
    // Workers and the queue thread end before their scratch folders are emptied.
    engine::CTaskQueue::Instance().Shutdown();
    // Shutdown wakes the queue thread with this event; a queue thread of a later run must not
    // find it still set.
    engine::Sync().dialogReady.ResetEvent();
    engine::CThreadMgrEx::Instance().ReleaseThreadAndGdiSource(true);
    // The session ends before the parts that use it, and they before the session goes.
    ftpSession_->Logout();
    // data() is null when the pane has already deleted the part, and deleting null does nothing.
    delete ftpParts_.view.data();
    delete ftpParts_.bar.data();
    EmptyScratchFolders();
    tray_->Remove();
}

platform::WindowId CMainFrame::windowId() const {
    return port_->id();
}

void CMainFrame::CreateToolBar() {
    toolBar_ = addToolBar(QStringLiteral("工具栏"));
    toolBar_->setObjectName("toolbar");
    toolBar_->setMovable(false);
    toolBar_->setIconSize(QSize(46, 46));
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    for (const ToolbarButton& button : kToolbarButtons) {
        const QString text = QString::fromUtf8(button.text);
        // The label doubles as the picture key.
        QAction* action = toolBar_->addAction(gui::Picture(text), text);
        action->setData(button.number);
        action->setObjectName(QStringLiteral("toolbar%1").arg(button.number));
        // Copied out so that the lambda captures the number by value.
        const int number = button.number;
        connect(action, &QAction::triggered, this, [this, number] { ExecuteCommand(number); });
        // widgetForAction gives null when the action has no button; otherwise each button is at
        // least 50×50 around its 46×46 icon.
        if (QWidget* widget = toolBar_->widgetForAction(action))
            widget->setMinimumSize(50, 50);
    }
}

void CMainFrame::CreateMenus() {
    // Each entry carries its number as data and as the object name "menu<number>", alongside the
    // toolbar's "toolbar<number>"; both end in ExecuteCommand.
    auto add = [this](QMenu* menu, const char* text, int number) {
        QAction* action = menu->addAction(QString::fromUtf8(text));
        action->setData(number);
        action->setObjectName(QStringLiteral("menu%1").arg(number));
        connect(action, &QAction::triggered, this, [this, number] { ExecuteCommand(number); });
        return action;
    };
    QMenu* operations = menuBar()->addMenu(QStringLiteral("操作(&O)"));
    add(operations, "加密向导", kMenuEncryptWizard);
    add(operations, "解密向导", kMenuDecryptWizard);
    operations->addSeparator();
    add(operations, "本地加密", kMenuLocalBox);
    add(operations, "FTP", kMenuFtp);
    add(operations, "共享", kMenuShare);
    operations->addSeparator();
    // The 显示 submenu holds only the status-bar entry; 刷新 goes back into the operations menu.
    QMenu* view = operations->addMenu(QStringLiteral("显示"));
    add(view, "显示状态栏", kMenuShowStatusBar);
    add(operations, "刷新", kMenuRefresh);
    operations->addSeparator();
    add(operations, "退出", kMenuExit);

    QMenu* tools = menuBar()->addMenu(QStringLiteral("工具(&T)"));
    add(tools, "联系人", kMenuContacts);
    add(tools, "设置", kMenuSettings);
    add(tools, "私钥管理", kMenuKeyManagement);

    QMenu* help = menuBar()->addMenu(QStringLiteral("帮助(&H)"));
    add(help, "关于Direredo", kMenuAbout);
}

void CMainFrame::CreateClientArea(int leftWidth, int rightWidth) {
    splitter_ = new QSplitter(Qt::Horizontal);
    splitter_->setObjectName("splitter");
    splitter_->setChildrenCollapsible(false);
    left_ = new panes::CLeftPane;
    right_ = new panes::CRightPane;
    // OwnCollaborators needs settings_, which the constructor created before this call.
    own_ = std::make_unique<OwnCollaborators>(*this, *settings_);
    const FrameCollaborators& standIns = options_.collaborators;
    ftpParts_ = InstallFtpMode(
        *ftpSession_, *right_, *left_, *status_, Pick(standIns.recipients, own_->recipients),
        Pick(standIns.resolution, own_->resolution),
        [this] { platform::PostMessage(port_->id(), gui::kWmShowSettings); });
    // The share mode gets actions_ through a getter, because actions_ is created only in
    // CreateActions below.
    shareParts_ = InstallShareMode(*right_, [this] { return actions_.get(); });
    own_->share.Attach(shareParts_);
    // Comes after both modes: FtpModeTransfers needs ftpParts_, and the share place needs
    // shareParts_ attached.
    CreateActions();
    splitter_->addWidget(left_);
    splitter_->addWidget(right_);
    CreateBars();
    splitter_->setSizes({std::max(leftWidth, 1), std::max(rightWidth, 1)});
    setCentralWidget(splitter_);
}

commands::IdentityParking& CMainFrame::Parking() const {
    // Picks the test's parking or the sheet-backed one on every call. own_ must exist, so it
    // cannot be used before CreateClientArea.
    return Pick(options_.collaborators.parking, own_->parking);
}

void CMainFrame::CreateActions() {
    const FrameCollaborators& standIns = options_.collaborators;
    commands::RecipientChoice& recipients = Pick(standIns.recipients, own_->recipients);
    commands::RecipientResolution& resolution = Pick(standIns.resolution, own_->resolution);
    own_->ftp = std::make_unique<FtpModeTransfers>(ftpParts_, recipients, resolution, Parking());
    places_ = std::make_unique<PanePlaces>(*left_, *right_);
    const commands::SharePlace& share = Pick(standIns.share, own_->share);
    actions_ = std::make_unique<commands::Actions>(commands::Collaborators{
        *places_, share, recipients, resolution, Pick(standIns.jobs, own_->jobs), Parking(),
        Pick(standIns.decryptions, own_->decryptions), Pick(standIns.ftp, *own_->ftp)});
    left_->SetActions(actions_.get());
    right_->SetActions(actions_.get(), &share);
    // The right pane asks before showing a box folder; EncryptBoxReady may offer to choose
    // another.
    right_->checkEncryptBox = [this](const std::string& folder) { return EncryptBoxReady(folder); };
    for (panes::CDirListCtrl* list : {left_->list(), right_->localList()}) {
        if (standIns.names != nullptr)
            list->SetNamePrompt(standIns.names);
        if (standIns.opener != nullptr)
            list->SetFileOpener(standIns.opener);
    }
}

void CMainFrame::CreateBars() {
    // The action buttons in the strip between the panes; they act on whatever panes the frame
    // holds when they are pressed.
    actionBar_ = new panes::CMainSpdDlgBar;
    actionBar_->InstallInto(splitter_);
    // Button hints go to the status line's window.
    actionBar_->SetHintTarget(status_->windowId());
    actionBar_->SetActions(actions_.get());

    StatusLineHooks hooks;
    hooks.rightPaneMode = [] { return panes::TheAppContext().RightPaneMode; };
    // The session's notices reach the FTP bar and list through the status line.
    hooks.ftpState = [this](std::uintptr_t state) {
        if (ftpParts_.bar)
            ftpParts_.bar->OnSessionState(state);
    };
    hooks.ftpLinkFailed = [this] {
        if (ftpParts_.bar)
            ftpParts_.bar->OnNetworkFailure();
    };
    hooks.clearFtpView = [this] {
        if (ftpParts_.view)
            ftpParts_.view->ClearFtpView();
    };
    // The hooks read ftpParts_ at call time, so a part already deleted is skipped.
    status_->SetHooks(std::move(hooks));

    InstallCollapseButton();
}

void CMainFrame::InstallCollapseButton() {
    // The "<->" button between the left pane's folder tree and its file list.
    if (auto* treeSplitter = qobject_cast<QSplitter*>(left_->tree()->parentWidget())) {
        auto* collapse =
            new panes::CLeftSpdDlgBar(treeSplitter, treeSplitter->indexOf(left_->tree()));
        collapse->InstallIntoSplitter();
    }
}

void CMainFrame::FirstRunAndDefaults() {
    // The flag is read before it is cleared, so only one run posts the welcome.
    bool firstRun = false;
    store::ConfigStore::ReadFirstRunFlag(firstRun);
    store::ConfigStore config;
    config.LoadConfig();
    // The defaults are applied to the loaded configuration, and the SaveConfig below writes them
    // even when this is not the first run.
    ApplyDefaultBoxes(config, platform::DataDirectory());
    if (firstRun) {
        store::ConfigStore::WriteFirstRunFlag(false);
        platform::PostMessage(status_->windowId(), gui::kWmWelcome);
    }
    config.SaveConfig();
    if (config.SelfAddress.empty()) {
        // Right after the main window appears.
        QTimer::singleShot(0, settings_, [this] { settings_->ShowSheet(); });
    }
    // The left pane opens on the decryption box and the right pane on the encryption box.
    left_->SetFolder(config.DecryptDir);
    right_->SetFolder(config.EncryptDir);
    // A box folder removed since the last run is reported once the window is up, not shown as
    // an empty folder.
    if (!config.EncryptDir.empty() && !platform::IsFolder(config.EncryptDir)) {
        // The folder is copied into the lambda; EncryptBoxReady then offers a replacement.
        QTimer::singleShot(0, this,
                           [this, folder = config.EncryptDir] { EncryptBoxReady(folder); });
    }
}

void CMainFrame::StartHelpProgram() {
    const std::string program = platform::JoinPath(
        platform::JoinPath(platform::ResourceFolder(), "help/"), kHelpProgramName);
    // Started only when the file exists and this user may execute it; otherwise it is skipped
    // without notice.
    if (access(program.c_str(), X_OK) == 0)
        platform::StartDetachedProcess({program});
}

void CMainFrame::ExecuteCommand(int number) {
    // CommandOf maps toolbar, menu and tray numbers to one command, so 刷新 from the toolbar and
    // from the menu both reach Refresh. None does nothing.
    switch (CommandOf(number)) {
        case FrameCommand::EncryptWizard:
            // Goes through RunEncryptWizard, which checks for an own address first; the decryption
            // wizard has no such check here.
            RunEncryptWizard();
            break;
        case FrameCommand::DecryptWizard:
            if (extensions_.decryptWizard)
                extensions_.decryptWizard();
            else
                NotAvailable("解密向导");
            break;
        case FrameCommand::Contacts:
            if (extensions_.contacts)
                extensions_.contacts();
            else
                bookui::ShowAddressBook(this);
            break;
        case FrameCommand::Settings:
            settings_->ShowSheet();
            break;
        case FrameCommand::Refresh:
            // Both panes reload.
            RefreshPanes(true, true);
            break;
        case FrameCommand::KeyManagement:
            KeyManagement();
            break;
        case FrameCommand::SupportLink:
            SupportLink();
            break;
        case FrameCommand::Exit:
            Exit();
            break;
        case FrameCommand::LocalBoxPage:
            ShowRightPage(panes::RightPage::EncryptionBox);
            break;
        case FrameCommand::FtpPage:
            ShowRightPage(panes::RightPage::Ftp);
            break;
        case FrameCommand::SharePage:
            ShowRightPage(panes::RightPage::Share);
            break;
        case FrameCommand::ShowStatusBar:
            // Shows the bar and the status widget, since either may have been hidden on its own.
            statusBar()->show();
            status_->show();
            break;
        case FrameCommand::TrayOpen:
            BringToFront();
            break;
        case FrameCommand::ShowRestore:
            showNormal();
            break;
        case FrameCommand::About:
            ShowAbout();
            break;
        case FrameCommand::None:
            break;
    }
}

void CMainFrame::ShowRightPage(panes::RightPage page) {
    // A test's handler replaces switching the right pane's mode.
    if (extensions_.showRightPage)
        extensions_.showRightPage(page);
    else
        right_->SwitchMode(page);
}

// Returns true for an empty or existing folder. Otherwise it warns and, on 是, lets the user choose
// another box. It returns false in either case, so the caller does not show the missing folder.
bool CMainFrame::EncryptBoxReady(const std::string& folder) {
    if (folder.empty() || platform::IsFolder(folder))
        return true;
    const std::string text =
        std::string(panes::kEncryptBoxMissingText) + "\n" + folder + "\n\n" + kChooseAnotherBoxText;
    if (platform::ShowMessageBox(text, platform::MB_YESNO | platform::MB_ICONWARNING) ==
        platform::IDYES)
        ChooseAnotherEncryptBox(folder);
    return false;
}

void CMainFrame::ChooseAnotherEncryptBox(const std::string& missing) {
    // The chooser opens at the nearest folder above the missing one that still exists.
    std::string start = missing;
    // With /home/u/box/a missing and /home/u existing, the loop goes /home/u/box/a → /home/u/box →
    // /home/u. It also stops at "/" or at "", so a path with no existing folder above it starts
    // the chooser there.
    while (!start.empty() && start != "/" && !platform::IsFolder(start))
        start = panes::WithoutTrailingSlash(panes::ParentFolder(start));
    // Uses the window's own chooser from options_, not the settings page's.
    const std::string folder =
        options_.folderChooser(this, QString::fromUtf8(kChooseFolderTitle), start);
    if (folder.empty())
        return;
    // The same rules as the settings page's folder buttons.
    const BoxFolderCheck check = CheckBoxFolder(folder);
    if (check != BoxFolderCheck::Accepted) {
        platform::ShowMessageBox(BoxFolderRefusal(check));
        return;
    }
    store::ConfigStore config;
    config.LoadConfig();
    config.EncryptDir = folder;
    // The pane changes only after the new folder is saved; a failed save leaves both the
    // configuration and the pane unchanged.
    if (config.SaveConfig() != store::kStoreOk) {
        platform::ShowMessageBox(kSaveFailedText);
        return;
    }
    right_->SetFolder(folder);
}

void CMainFrame::NotAvailable(const char* what) {
    platform::ShowMessageBox(std::string(kNotAvailableText) + what);
}

void CMainFrame::RunEncryptWizard() {
    store::ConfigStore config;
    config.LoadConfig();
    if (config.SelfAddress.empty()) {
        // Without an own address, the wizard is parked with no request instead of being run.
        Parking().Park(nullptr, commands::ParkedKind::Wizard, commands::Requester::Window);
        return;
    }
    if (extensions_.encryptWizard)
        extensions_.encryptWizard();
    else
        NotAvailable("加密向导");
}

void CMainFrame::ShowAbout() {
    CAboutDlg about(this);
    about.exec();
}

void CMainFrame::KeyManagement() {
    // Loads the key library with the configured middleware and opens its private-key setup. The
    // identity list is then reloaded from the settings sheet, since the setup may have changed the
    // keys.
    keylib::InitModual(0, options_.middleware);
    keylib::PrivateSetup(0, 0);
    settings_->identityPage()->ReloadIdentities();
}

void CMainFrame::SupportLink() {
    store::ConfigStore config;
    config.LoadConfig();
    // Passes the own address from the configuration, which is empty when none is set.
    keylib::GotoTarnwickLink("ZavaDuv", "A-1", config.SelfAddress);
}

void CMainFrame::RefreshPanes(bool left, bool right) {
    if (left)
        left_->Reload();
    if (right)
        right_->Reload();
}

void CMainFrame::OnMessage(const platform::Message& message) {
    switch (message.msg) {
        case engine::kWmRefreshPanes:
            // Each parameter selects one pane: a pane reloads only when its parameter equals its
            // engine constant.
            RefreshPanes(message.wParam == engine::kLeftReloaded,
                         message.lParam == engine::kRightReloaded);
            break;
        case engine::kWmCreateGroupDialog:
            // The dialog is made, and the queue thread released, before the watch is looked up.
            WatchOutsideDecryption(
                CreateGroupProgressDialog(this, message.PayloadAs<engine::CryptTask>()),
                message.PayloadAs<engine::CryptTask>());
            break;
        case gui::kWmShowSettings:
            settings_->ShowSheet();
            break;
        case gui::kWmClipboardHandOver:
            ClipboardHandOver();
            break;
        default:
            break;
    }
}

// Copies four fields from a freshly loaded configuration, so a dispatch sees the settings as they
// are on disk.
engine::DispatchSettings CMainFrame::LoadDispatchSettings() {
    store::ConfigStore config;
    config.LoadConfig();
    engine::DispatchSettings settings;
    settings.SelfAddress = config.SelfAddress;
    settings.EncryptDir = config.EncryptDir;
    settings.DecryptDir = config.DecryptDir;
    settings.EncryptRule = config.EncryptRule;
    return settings;
}

engine::DispatchRoutes CMainFrame::Routes() {
    engine::DispatchRoutes routes;
    routes.openSettings = [this](std::uint32_t) { settings_->ShowInFront(); };
    routes.openSettingsPending = [this](const engine::CryptRequest& request, int kind) {
        // kPendingEncryptSelf parks as an own encryption; any other kind parks as a recipient
        // choice. Both are marked as coming from outside.
        Parking().Park(&request,
                       kind == engine::kPendingEncryptSelf ? commands::ParkedKind::Encrypt
                                                           : commands::ParkedKind::Recipients,
                       commands::Requester::Outside);
    };
    routes.startEncryption = [this](const engine::CryptRequest& request) {
        actions_->encrypt().Submit(request, commands::Requester::Outside);
    };
    routes.chooseRecipients = [this](const engine::CryptRequest& request) {
        if (extensions_.chooseRecipients)
            extensions_.chooseRecipients(request);
        else
            NotAvailable("加密给他人（选择接收人）");
    };
    routes.addDecryptTasks = [this](const engine::CryptRequest& request) {
        // True only when the decryption actually started.
        return actions_->decrypt().Submit(request, commands::Requester::Outside) ==
               commands::Outcome::Started;
    };
    return routes;
}

engine::DispatchResult CMainFrame::Dispatch(const engine::CryptRequest& request) {
    return engine::dispatchCmd(request, &CMainFrame::LoadDispatchSettings, Routes());
}

void CMainFrame::StartOutsideEncryption(const engine::CryptRequest& request) {
    // The result folder as it was before the job: the user is told once something new is there.
    std::string folder = request.TargetText();
    // A packed target names the archive, so its folder is watched instead. "/data/out/a.zip.P7M"
    // gives "/data/out"; "/a.zip.P7M" gives "/", because a slash at 0 keeps one character; a
    // target without '/' gives "".
    if (request.Pack == 1) {
        const std::size_t slash = folder.rfind('/');
        folder = slash == std::string::npos ? std::string() : folder.substr(0, slash ? slash : 1);
    }
    // The names present before the job, so that ResultWatch can tell which ones are new.
    std::set<std::string> before = FolderNames(folder);
    // A watch is created only when a dialog came back, that is, when the worker started.
    if (engine::CProgressDlg* dialog = StartEncryptionJob(this, request))
        new ResultWatch(dialog, /*encryption=*/true, folder, std::move(before), notifier_);
}

bool CMainFrame::QueueOutsideDecryption(const engine::CryptRequest& request) {
    // The folder's names and the request's items are recorded before queueing, so the snapshot
    // comes before any output; a refused task leaves nothing recorded.
    OutsideDecryption watch;
    watch.folder = request.TargetText();
    watch.before = FolderNames(watch.folder);
    for (int i = 0; i < request.ItemCount(); ++i)
        watch.items.insert(request.ItemText(i));
    if (!engine::CTaskQueue::Instance().AddTask(request))
        return false;
    outsideDecryptions_.push_back(std::move(watch));
    return true;
}

void CMainFrame::WatchOutsideDecryption(engine::CProgressDlg* dialog,
                                        const engine::CryptTask* task) {
    // Ends when no dialog could be made or there was no task.
    if (dialog == nullptr || task == nullptr)
        return;
    const std::string& source = task->SourceFile;
    auto watch =
        std::find_if(outsideDecryptions_.begin(), outsideDecryptions_.end(),
                     [&source](const OutsideDecryption& w) { return w.items.count(source); });
    if (watch == outsideDecryptions_.end())
        return;
    new ResultWatch(dialog, /*encryption=*/false, watch->folder, std::move(watch->before),
                    notifier_);
    // Erased after use, so each recorded decryption gets at most one watch; its `before` set was
    // moved out just above.
    outsideDecryptions_.erase(watch);
}

void CMainFrame::QueueRecipientChoice(const engine::CryptRequest& request) {
    // The request is copied, so the deferred dialog does not depend on the caller's object.
    auto copy = engine::NewRequest();
    engine::CopyRequest(*copy, request);
    recipientQueue_.push_back(std::move(copy));
    // While a dialog loop runs, that loop picks up the new request; otherwise a loop is started
    // from the event loop.
    if (!recipientDialogOpen_)
        QTimer::singleShot(0, this, [this] { ChooseQueuedRecipients(); });
}

void CMainFrame::ChooseQueuedRecipients() {
    if (recipientDialogOpen_)
        return;
    recipientDialogOpen_ = true;
    // The QPointer turns null if the window is destroyed while a dialog is open, so neither the
    // loop nor the flag reset touches the window's members then.
    QPointer<CMainFrame> alive(this);
    while (alive && !recipientQueue_.empty()) {
        // Taken off the queue before its dialog, so requests queued meanwhile are handled in turn
        // by this same loop.
        std::unique_ptr<engine::CryptRequest> request = std::move(recipientQueue_.front());
        recipientQueue_.pop_front();
        panes::EncryptForOthers(this, *request, panes::TheAppContext().ChosenRecipients,
                                [this](const engine::CryptRequest& ready) {
                                    // Accepted recipients submit the encryption as a request from
                                    // outside.
                                    actions_->encrypt().Submit(ready, commands::Requester::Outside);
                                });
    }
    if (alive)
        recipientDialogOpen_ = false;
}

void CMainFrame::BringToFront() {
    // A minimized or hidden window is restored before it is raised and activated.
    if (isMinimized() || !isVisible())
        showNormal();
    raise();
    activateWindow();
}

void CMainFrame::HideToTray() {
    if (trayAvailable_)
        hide();
    else
        showMinimized();  // without a tray a hidden window could not be reached again
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // Set by Exit; any other close, such as the title bar or the desktop, hides the window
    // instead.
    if (exiting_) {
        event->accept();
        return;
    }
    event->ignore();
    HideToTray();
}

bool CMainFrame::ConfirmExitWhileBusy() {
    auto& registry = engine::CThreadMgrEx::Instance();
    auto& ftpState = ftp::GlobalFtpState();
    const unsigned flags = platform::MB_OKCANCEL | platform::MB_TOPMOST;
    // Running workers are checked first; the FTP state is consulted only when no worker runs.
    // Cancel in either box keeps the program running.
    if (registry.bHasThreadRun()) {
        if (platform::ShowMessageBox(kExitQuestion, flags) != platform::IDOK)
            return false;
        // The queue takes no further task; the running workers are cancelled.
        if (engine::CTaskQueue::Instance().RequestStop())
            engine::Sync().keyLock.Set();
        // A fixed pause from options_ comes before the registry releases the workers.
        std::this_thread::sleep_for(options_.exitWait);
        registry.ReleaseThreadAndGdiSource(true);
    } else if (!ftpState.FtpIdle.load()) {
        if (platform::ShowMessageBox(kExitQuestion, flags) != platform::IDOK)
            return false;
        // The FTP transfer is told to cancel, then the same pause follows.
        ftpState.TransferCancel.store(true);
        std::this_thread::sleep_for(options_.exitWait);
    }
    return true;
}

void CMainFrame::Exit() {
    if (!ConfirmExitWhileBusy())
        return;
    // Set before close() so that closeEvent accepts instead of hiding.
    exiting_ = true;
    SaveLayout();
    ftpSession_->Logout();
    settings_->hide();
    close();
    if (options_.onExit)
        options_.onExit();
}

void CMainFrame::SaveLayout() {
    // The window without the desktop's frame, so that a restored window keeps its size.
    const QSize window = size();
    // A small or minimized window is not saved: a size under kMinSavedWidth by kMinSavedHeight
    // keeps the previously saved values.
    if (window.width() < kMinSavedWidth || window.height() < kMinSavedHeight)
        return;
    store::ConfigStore config;
    config.LoadConfig();
    config.MainFrmWidth = window.width();
    config.MainFrmHeight = window.height();
    config.LeftViewWidth = left_->width();
    config.LeftViewHeight = left_->height();
    // Tree and list sizes are saved only when the left pane reports them; otherwise the stored
    // values stay.
    if (auto tree = left_->TreeSize()) {
        config.TreeOfLeftViewWidth = tree->width();
        config.TreeOfLeftViewHeight = tree->height();
    }
    if (auto list = left_->ListSize()) {
        config.ListOfLeftViewWidth = list->width();
        config.ListOfLeftViewHeight = list->height();
    }
    config.RightViewWidth = right_->width();
    config.RightViewHeight = right_->height();
    config.SaveConfig();
}

// Hides the window, then decrypts a .p7m path taken from the clipboard text, after its first 8
// characters.
void CMainFrame::ClipboardHandOver() {
    HideToTray();
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr)
        return;
    const QString text = clipboard->text();
    // Text of 8 characters or fewer is ignored.
    if (text.size() <= 8)
        return;
    // A 20-character text keeps its last 12 characters.
    const std::string path = text.mid(8).toStdString();
    if (!platform::EndsWithP7m(path))
        return;
    auto request = engine::NewRequest();
    request->Kind = engine::kKindDecrypt;
    if (!request->AddItem(path))
        return;
    const std::size_t slash = path.rfind('/');
    // The file's folder: "/a/b.p7m" gives "/a", "/b.p7m" gives "/", and a path without a slash
    // gives "".
    const std::string folder =
        slash == std::string::npos ? std::string() : (slash == 0 ? "/" : path.substr(0, slash));
    // If AddItem or SetTarget refuses, the method ends without a message.
    if (!request->SetTarget(folder))
        return;
    // Submitted without a requester, unlike the outside requests in Routes.
    actions_->decrypt().Submit(*request);
}

}  // namespace app
