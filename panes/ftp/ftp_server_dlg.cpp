/*
 * Builds and drives the FTP bar. The constructor lays out the unconnected row (site box, connect,
 * manage) and the connected row (path box, up, disconnect) in shared grid cells, and SetLayout
 * shows one of them. Connect reads the chosen account from the configuration, sets the port and
 * hands an account block to onConnect or straight to the session, starting the busy bar. The bar
 * leaves that state only through OnSessionState or OnNetworkFailure, which stop the busy bar and
 * pick the layout. The connecting_ and failureShown_ flags, both reset by Connect, decide which
 * message a failed attempt shows.
 */
#include "panes/ftp/ftp_server_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <algorithm>
#include <cctype>

#include "engine/engine_sync.h"
#include "ftp/ftp_messages.h"
#include "ftp/ftp_object.h"
#include "gui/pictures.h"
#include "panes/ftp/ftp_job_starter.h"
#include "panes/ftp/list_ftp_info.h"
#include "platform/message_box.h"
#include "store/config_store.h"

namespace panes {
namespace {

// Time the mouse must rest on the up button before its tooltip appears, in milliseconds.
constexpr int kUpTipDelayMs = 500;

// Shows a button's tooltip after its own delay under the mouse instead of the application's.
class DelayedTip : public QObject {
  public:
    // Parented to the button, so the filter and its timer go away with it; the single-shot timer
    // fires at most once per entry of the mouse.
    explicit DelayedTip(QWidget* button) : QObject(button), button_(button) {
        timer_.setSingleShot(true);
        timer_.setInterval(kUpTipDelayMs);
        connect(&timer_, &QTimer::timeout, this, [this] {
            if (button_->isVisible()) {
                QToolTip::showText(button_->mapToGlobal(button_->rect().center()),
                                   button_->toolTip(), button_);
            }
        });
        button->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == button_) {
            switch (event->type()) {
                // Swallowing the application's own tooltip event keeps the default tooltip from
                // showing at the default delay, so only the timer shows it.
                case QEvent::ToolTip:
                    return true;
                case QEvent::Enter:
                    timer_.start();
                    break;
                // Leaving or hiding the button cancels a pending tip and removes one already
                // shown.
                case QEvent::Leave:
                case QEvent::Hide:
                    timer_.stop();
                    QToolTip::hideText();
                    break;
                default:
                    break;
            }
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    QWidget* button_;
    QTimer timer_;
};

}  // namespace

ftp::FtpAccountBlock AccountBlockFor(const std::string& address, const std::string& user,
                                     const std::string& password, bool anonymous) {
    ftp::FtpAccountBlock block;
    block.serverAddress = address;
    block.userName = user;
    block.password = password;
    block.anonymous = anonymous;
    return block;
}

// Reads digits up to the first non-digit: "2121abc" gives 2121, while "abc" and "" give 0.
std::uint16_t PortFromText(const std::string& text) {
    unsigned long value = 0;
    std::size_t digits = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            break;
        value = value * 10 + static_cast<unsigned long>(c - '0');
        // Stops as soon as the running value passes the port range, so a long digit string cannot
        // overflow: "70000" reaches 70000 at its fifth digit and gives 0.
        if (value > 65535)
            return 0;
        ++digits;
    }
    return digits == 0 ? 0 : static_cast<std::uint16_t>(value);
}

// ownSession_ is declared before session_, so it already exists when session_ takes its pointer.
// When a session is given, the bar owns none and only borrows the one it was given.
CFtpServerDlg::CFtpServerDlg(ftp::CFtpObject* session, QWidget* parent)
    : QWidget(parent),
      ownSession_(session ? nullptr : std::make_unique<ftp::CFtpObject>(engine::Sync().batchDone)),
      session_(session ? session : ownSession_.get()),
      mode_(new QComboBox(this)),
      sites_(new QComboBox(this)),
      connect_(new QPushButton(QStringLiteral("连接"), this)),
      manage_(new QPushButton(QStringLiteral("站点管理"), this)),
      disconnect_(new QPushButton(QStringLiteral("断开"), this)),
      up_(new QToolButton(this)),
      paths_(new QComboBox(this)),
      hint_(new QLabel(this)),
      only_(new QCheckBox(QStringLiteral("只显示加密文件"), this)),
      hiddenAdd_(new QPushButton(QStringLiteral("新增"), this)),
      busy_(new QProgressBar(this)),
      busyTimer_(new QTimer(this)) {
    QFont font = this->font();
    font.setPixelSize(14);
    setFont(font);
    setMinimumHeight(60);

    for (const char* name : {"本地加密", "FTP", "共享目录"})
        mode_->addItem(QString::fromUtf8(name));
    // Index 1 is the FTP entry, which the bar always shows.
    mode_->setCurrentIndex(1);
    // A grid that gives every text the room it needs in the desktop's font and lets the site
    // and path boxes take what is left, so that nothing is cut in a narrow window. The
    // connected and the unconnected row share their cells; hidden ones take no room.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(10, 4, 4, 4);
    grid->setHorizontalSpacing(5);
    grid->setVerticalSpacing(4);
    auto* top = new QHBoxLayout;
    top->addWidget(only_);
    top->addWidget(hint_, 1);
    top->addWidget(busy_);
    grid->addLayout(top, 0, 0, 1, 4);
    grid->addWidget(mode_, 1, 0);
    grid->addWidget(sites_, 1, 1);
    // SetLayout shows either sites_, connect_ and manage_ or paths_, up_ and disconnect_, so
    // exactly one member of each cell-sharing pair is visible.
    grid->addWidget(paths_, 1, 1);
    grid->addWidget(connect_, 1, 2);
    grid->addWidget(up_, 1, 2);
    grid->addWidget(manage_, 1, 3);
    grid->addWidget(disconnect_, 1, 3);
    grid->setColumnStretch(1, 1);
    sites_->setMinimumContentsLength(6);
    sites_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    paths_->setMinimumContentsLength(6);
    paths_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    hint_->setMinimumWidth(1);
    // The program's picture "up111" when it is installed, else the style's folder-up arrow.
    QIcon upIcon = gui::Picture(QStringLiteral("up111"));
    if (upIcon.isNull())
        upIcon = style()->standardIcon(QStyle::SP_FileDialogToParent);
    up_->setIcon(upIcon);
    up_->setToolTip(QStringLiteral("向上"));
    new DelayedTip(up_);
    paths_->hide();
    hiddenAdd_->hide();
    // The busy indication while a connection is made: a bar that counts up by 5 to 50 and
    // starts again, beside the label.
    busy_->setRange(0, 50);
    busy_->setTextVisible(false);
    busy_->setFixedSize(115, 12);
    busy_->hide();
    // At 200 ms per tick a full cycle takes eleven ticks, or 2.2 seconds: ten steps up from 0 to
    // 50, then one back to 0.
    busyTimer_->setInterval(kBusyTimerInterval);

    connect(connect_, &QPushButton::clicked, this, &CFtpServerDlg::Connect);
    connect(disconnect_, &QPushButton::clicked, this, &CFtpServerDlg::Disconnect);
    connect(manage_, &QPushButton::clicked, this, &CFtpServerDlg::ManageSites);
    connect(up_, &QToolButton::clicked, this, [this] {
        if (onUp)
            onUp();
    });
    // Only a choice made by the user emits activated, so refilling the path box from code does not
    // change the remote folder.
    connect(paths_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && onPathChosen)
            onPathChosen(paths_->itemText(index).toStdString());
    });
    // Choosing another mode snaps the box back to FTP before asking the right pane to switch, so
    // the bar never shows a mode it is not in. Choosing FTP again does nothing.
    connect(mode_, &QComboBox::activated, this, [this](int index) {
        if (index == 1)
            return;
        mode_->setCurrentIndex(1);
        if (onModeChosen)
            onModeChosen(index);
    });
    connect(only_, &QCheckBox::clicked, this, &CFtpServerDlg::OnlyEncryptedClicked);
    connect(busyTimer_, &QTimer::timeout, this, &CFtpServerDlg::BusyTick);

    // Starts in the unconnected layout with the saved sites loaded.
    SetLayout(false);
    FillSites();
}

CFtpServerDlg::~CFtpServerDlg() = default;

void CFtpServerDlg::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each time the bar appears it returns to FTP and rereads the saved encrypted-only setting, so
    // the check box matches the configuration file.
    mode_->setCurrentIndex(1);
    store::ConfigStore config;
    config.LoadConfig();
    only_->setChecked(config.OnlyDisplayP7MFile);
}

void CFtpServerDlg::FillSites() {
    sites_->clear();
    store::ConfigStore config;
    config.LoadConfig();
    // Each entry shows the account name and carries the account ID as item data; Connect looks the
    // account up by that ID.
    for (const auto& account : config.FtpAccount) {
        sites_->addItem(QString::fromStdString(account.Accountname),
                        QString::fromStdString(account.ID));
    }
    if (sites_->count() > 0)
        sites_->setCurrentIndex(0);
}

void CFtpServerDlg::Connect() {
    // The button stays disabled until OnSessionState or OnNetworkFailure enables it again, so a
    // second press cannot start a second login.
    connect_->setEnabled(false);
    busyCount_ = 0;
    busy_->setValue(0);
    busy_->show();
    busyTimer_->start();
    // Clearing failureShown_ lets this attempt show its own network-failure message; connecting_
    // marks that no login has completed yet.
    failureShown_ = false;
    connecting_ = true;

    // No account chosen, or one that is gone from the file: the session gets an empty address
    // and its login fails with its own notices.
    const std::string id = sites_->currentData().toString().toStdString();
    store::ConfigStore config;
    config.LoadConfig();
    store::FtpAccountEntry account;
    if (!id.empty()) {
        auto found = std::find_if(config.FtpAccount.begin(), config.FtpAccount.end(),
                                  [&](const store::FtpAccountEntry& a) { return a.ID == id; });
        if (found != config.FtpAccount.end())
            account = *found;
    }
    // The port is set on the session before the block is handed on, in both branches. A missing
    // account is default-constructed and gives port 0.
    session_->SetPort(PortFromText(account.AccountPort));
    const ftp::FtpAccountBlock block = AccountBlockFor(account.AccountAddress, account.UserName,
                                                       account.PassWord, account.anonymity);
    if (onConnect) {
        onConnect(block);
    } else {
        session_->SetAccount(block);
        session_->Start();
    }
}

void CFtpServerDlg::Disconnect() {
    // Refused while a transfer batch runs, which leaves the connected layout in place.
    if (TransferRunning()) {
        platform::ShowMessageBox(kBatchRunningText, platform::MB_TOPMOST);
        return;
    }
    if (onLogout)
        onLogout();
    else
        session_->Logout();
    // The layout switches at once, without waiting for the session's state message.
    SetLayout(false);
}

void CFtpServerDlg::OnSessionState(std::uintptr_t state) {
    connect_->setEnabled(true);
    StopBusy();
    if (state == ftp::kStateLoggedIn) {
        connecting_ = false;
        SetLayout(true);
    } else if (!session_->Running() || !session_->LoggedIn()) {
        // The session ended (the log sink hears "idle" only then): a bar that still looked
        // connected would offer actions on a session that is gone.
        SetLayout(false);
        // A connection that never came up says why, naming the server.
        const bool failedToConnect = connecting_;
        connecting_ = false;
        // Only an attempt that never reached the logged-in state asks the session for its failure
        // text, and an empty text shows nothing.
        const std::string why = failedToConnect ? session_->LoginFailureText() : std::string();
        if (!why.empty())
            platform::ShowMessageBox(why, platform::MB_TOPMOST);
    }
}

void CFtpServerDlg::OnNetworkFailure() {
    SetLayout(false);
    connect_->setEnabled(true);
    StopBusy();
    // Repeated failures within one attempt show one message box, but the layout reset and the
    // re-enabled button still happen every time.
    if (failureShown_)
        return;
    failureShown_ = true;
    platform::ShowMessageBox(kNetworkFailureText, platform::MB_TOPMOST);
}

void CFtpServerDlg::SetLayout(bool connected) {
    connected_ = connected;
    if (connected) {
        sites_->hide();
        connect_->hide();
        manage_->hide();
        paths_->show();
        up_->show();
        disconnect_->show();
        hint_->setText(QString::fromUtf8(kChooseToDecryptText));
    } else {
        sites_->show();
        connect_->show();
        manage_->show();
        disconnect_->hide();
        up_->hide();
        paths_->hide();
        hint_->setText(QString::fromUtf8(kEnterSiteText));
    }
}

bool CFtpServerDlg::IsBusy() const {
    // Busy exactly while the busy timer runs: from Connect until a state message or a network
    // failure stops it.
    return busyTimer_->isActive();
}

void CFtpServerDlg::ManageSites() {
    CListFtpInfo manager(this);
    manager.exec();
    // The manager saves every change at once, so the sites are reloaded however it was closed:
    // a stale entry would connect with an account that no longer exists.
    FillSites();
}

// Loads the whole configuration before changing the one flag, so the other saved settings are
// written back unchanged.
void CFtpServerDlg::OnlyEncryptedClicked(bool checked) {
    store::ConfigStore config;
    config.LoadConfig();
    config.OnlyDisplayP7MFile = checked;
    config.SaveConfig();
    if (onOnlyEncryptedChanged)
        onOnlyEncryptedChanged(checked);
}

void CFtpServerDlg::BusyTick() {
    // Counts 0, 5, ..., 50, then wraps to 0 on the next tick.
    busyCount_ = busyCount_ >= 50 ? 0 : busyCount_ + 5;
    busy_->setValue(busyCount_);
}

void CFtpServerDlg::StopBusy() {
    busyTimer_->stop();
    busy_->hide();
}

}  // namespace panes
