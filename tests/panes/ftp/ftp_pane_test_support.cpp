/*
 * Test fixture support for the FTP pane: it starts a real pyftpdlib or vsftpd server, seeds its
 * folder and saves a matching account in the config store. It then builds the bar, the remote list
 * and the status line, connects them through callbacks, and drives them with Qt test input while
 * pumping events. A test calls StartServer first, then SaveAccount, then MakePane, and then
 * ConnectTo. TearDown logs out and destroys the widgets in the reverse of the order MakePane
 * creates them.
 */
#include "tests/panes/ftp/ftp_pane_test_support.h"

#include <signal.h>
#include <unistd.h>

#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <fstream>

#include "ftp/ftp_object.h"
#include "ftp/ftp_state.h"
#include "panes/ftp/ftp_dir_list.h"
#include "tests/support/peers.h"

namespace ftppane {

namespace fs = std::filesystem;

// For vsftpd, every path from the new file up to, but not including, `folder` is handed to
// GiveToServer. For "docs/deep/leaf.txt" that is leaf.txt, then deep, then docs. The empty check
// ends the walk if it never meets `folder`.
void Server::Put(const std::string& relative, const std::string& content) const {
    const fs::path path = folder / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    if (peer == Peer::Vsftpd) {
        for (fs::path p = path; p != folder && !p.empty(); p = p.parent_path())
            vsftpd.GiveToServer(p);
    }
}

void Server::MakeFolder(const std::string& relative) const {
    const fs::path path = folder / relative;
    fs::create_directories(path);
    if (peer == Peer::Vsftpd) {
        for (fs::path p = path; p != folder && !p.empty(); p = p.parent_path())
            vsftpd.GiveToServer(p);
    }
}

// SIGKILL makes the server die without saying goodbye, which the mid-session tests need. The pid
// check keeps kill() away from 0 and negative pids, which POSIX treats as process groups.
void Server::Kill() {
    ftptest::ServerProcess& process = peer == Peer::Pyftpd ? pyftpd.process : vsftpd.process;
    if (process.pid() > 0)
        ::kill(process.pid(), SIGKILL);
    process.Stop();
}

// FtpState is global and outlives each test, so a test that left a batch running or the link
// marked bad must not leak that state into the next one.
void FtpPaneTest::SetUp() {
    AppTest::SetUp();
    ftp::FtpState& state = ftp::GlobalFtpState();
    state.FtpIdle = true;
    state.TransferCancel = false;
    state.LinkHealthy = true;
}

void FtpPaneTest::TearDown() {
    if (bar_)
        bar_->Session().Logout();
    // Gives the logout's queued events a chance to run before the widgets they reach are
    // destroyed.
    apptest::PumpFor(50ms);
    view_.reset();
    bar_.reset();
    status_.reset();
    AppTest::TearDown();
}

FtpPaneTest::Started FtpPaneTest::StartServer(Peer peer, std::string& why) {
    server_.peer = peer;
    // A missing server program fails the test under CI and only skips it elsewhere. Lacking root
    // always skips.
    const Started missing = testsupport::InCi() ? Started::Fail : Started::Skip;
    if (peer == Peer::Pyftpd) {
        if (!ftptest::HavePyftpdlib()) {
            why = "pyftpdlib missing";
            return missing;
        }
        if (!server_.pyftpd.Start(kUser, kSecret)) {
            why = server_.pyftpd.error;
            return Started::Fail;
        }
        server_.folder = server_.pyftpd.root;
        server_.port = server_.pyftpd.port;
        server_.address = "127.0.0.1";
        return Started::Yes;
    }
    if (testsupport::FindProgram("/usr/sbin/vsftpd").empty()) {
        why = "vsftpd missing";
        return missing;
    }
    if (geteuid() != 0) {
        why = "vsftpd needs root";
        return Started::Skip;
    }
    if (!server_.vsftpd.Start()) {
        why = server_.vsftpd.error;
        return Started::Fail;
    }
    // The vsftpd account starts in "pub" below the root, so the address carries "/pub" and files
    // go there.
    server_.folder = server_.vsftpd.root / "pub";
    server_.port = server_.vsftpd.port;
    server_.address = "127.0.0.1/pub";
    server_.anonymous = true;
    return Started::Yes;
}

// Loads the stored config first so the new entry is added to the existing accounts. The returned
// id is read from the last entry after the add.
std::string FtpPaneTest::SaveAccount(const std::string& name, const std::string& password) {
    store::ConfigStore config;
    config.LoadConfig();
    store::FtpAccountEntry entry;
    entry.Accountname = name;
    entry.AccountAddress = server_.address;
    entry.AccountPort = std::to_string(server_.port);
    // Anonymous accounts get no user name or password.
    if (!server_.anonymous) {
        entry.UserName = kUser;
        entry.PassWord = password;
    }
    entry.anonymity = server_.anonymous;
    config.AddFtpAccount(entry);
    EXPECT_EQ(config.SaveConfig(), 0);
    return config.FtpAccount.back().ID;
}

void FtpPaneTest::MakePane() {
    status_ = std::make_unique<app::StatusLine>();
    bar_ = std::make_unique<panes::CFtpServerDlg>();
    view_ = std::make_unique<panes::CFtpListView>(bar_->Session());
    view_->AttachBar(bar_.get());
    // Downloads started with Enter or the menu land in Work()/left, which is created right here.
    view_->leftFolder = [this] { return (Work() / "left").string(); };
    fs::create_directories(Work() / "left");
    ftp::CFtpObject& session = bar_->Session();
    session.SetLogSink(status_->windowId());
    ftp::FtpTimeouts timeouts;
    // A short heartbeat, so the keep-alive test notices a dead server within its wait.
    timeouts.heartbeat = 1000;
    timeouts.failurePause = 50;
    session.SetTimeouts(timeouts);
    app::StatusLineHooks hooks;
    // Always answers Ftp, so the status line routes every session state to the bar, and failures
    // and clears to the list.
    hooks.rightPaneMode = [] { return commands::RightPaneMode::Ftp; };
    hooks.ftpState = [this](std::uintptr_t state) { bar_->OnSessionState(state); };
    hooks.ftpLinkFailed = [this] { bar_->OnNetworkFailure(); };
    hooks.clearFtpView = [this] { view_->ClearFtpView(); };
    status_->SetHooks(std::move(hooks));
    // The widgets are shown so visibility checks, clicks and key presses behave as in the running
    // window.
    bar_->show();
    view_->show();
}

bool FtpPaneTest::ConnectTo(const std::string& accountName) {
    // The site box is refilled first so it holds the accounts saved before the call. An unknown
    // name fails without clicking.
    bar_->FillSites();
    const int index = bar_->siteBox()->findText(QString::fromStdString(accountName));
    if (index < 0)
        return false;
    bar_->siteBox()->setCurrentIndex(index);
    QTest::mouseClick(bar_->connectButton(), Qt::LeftButton);
    // Waiting for the history as well as the layout makes sure the first listing has arrived, not
    // just the login.
    return apptest::PumpUntil(
        [&] { return bar_->IsConnectedLayout() && view_->HistorySize() > 0; });
}

std::vector<std::string> FtpPaneTest::Names() const {
    return view_->list()->Names();
}

// `names` is taken by value so it can be sorted without touching the caller's vector. The shown
// names are sorted on every poll.
bool FtpPaneTest::WaitForNames(std::vector<std::string> names, std::chrono::milliseconds timeout) {
    std::sort(names.begin(), names.end());
    return apptest::PumpUntil(
        [&] {
            auto shown = Names();
            std::sort(shown.begin(), shown.end());
            return shown == names;
        },
        timeout);
}

void FtpPaneTest::Select(const std::vector<std::string>& names) {
    view_->list()->SelectNames(names);
}

// Keys go to the list widget, whose handling decides what Delete, F2, Return, Backspace and F5 do.
void FtpPaneTest::PressKey(int key) {
    QTest::keyClick(view_->list(), static_cast<Qt::Key>(key));
}

// Counts exact matches among all message box texts recorded so far in the test.
int FtpPaneTest::CountBoxes(const std::string& text) const {
    const auto texts = boxes_->texts();
    return static_cast<int>(std::count(texts.begin(), texts.end(), text));
}

}  // namespace ftppane
