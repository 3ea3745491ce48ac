// The bar and the remote list against real servers: connecting, a refused login, browsing with
// the path box and the history, deleting, renaming and making folders on the server, a transfer
// batch refusing other transfers, and a server that dies mid-session.
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <atomic>
#include <fstream>
#include <thread>

#include "commands/delete_confirmation.h"
#include "ftp/ftp_object.h"
#include "ftp/ftp_state.h"
#include "panes/ftp/ftp_dir_list.h"
#include "panes/ftp/ftp_job_starter.h"
#include "panes/ftp/input_file_name_dlg.h"
#include "tests/ftp/scripted_server.h"
#include "tests/panes/ftp/ftp_pane_test_support.h"

namespace ftppane {
namespace {

namespace fs = std::filesystem;
using apptest::PumpFor;
using apptest::PumpUntil;
using apptest::WhenModal;

// Item texts in box order. The tests expect the newest path first, as in {"/my docs", "/"}.
std::vector<std::string> PathBoxEntries(const panes::CFtpServerDlg& bar) {
    std::vector<std::string> entries;
    for (int i = 0; i < bar.pathBox()->count(); ++i)
        entries.push_back(bar.pathBox()->itemText(i).toStdString());
    return entries;
}

using FtpBar = FtpPaneTest;

TEST_F(FtpBar, TheBarTurnsConnectedOnlyAfterTheLogin) {
    START_PEER_OR_SKIP(Peer::Pyftpd);
    server_.Put("top.txt", "hello");
    server_.MakeFolder("docs");
    SaveAccount("py");
    MakePane();
    EXPECT_EQ(bar_->hintLabel()->text(), QStringLiteral("请输入FTP站点"));
    EXPECT_TRUE(bar_->siteBox()->isVisible());
    EXPECT_FALSE(bar_->disconnectButton()->isVisible());
    EXPECT_FALSE(bar_->pathBox()->isVisible());

    // No index is chosen: the click connects to whatever FillSites leaves current, here the only
    // saved account.
    bar_->FillSites();
    QTest::mouseClick(bar_->connectButton(), Qt::LeftButton);
    // The press alone changes nothing but the button and the busy indication.
    EXPECT_FALSE(bar_->IsConnectedLayout());
    EXPECT_FALSE(bar_->connectButton()->isEnabled());
    EXPECT_TRUE(bar_->IsBusy());
    EXPECT_TRUE(bar_->siteBox()->isVisible());

    // The connected layout appears only once the session reports the login, not at the press.
    ASSERT_TRUE(PumpUntil([&] { return bar_->IsConnectedLayout(); }));
    EXPECT_TRUE(bar_->Session().LoggedIn());
    EXPECT_FALSE(bar_->IsBusy());
    EXPECT_EQ(bar_->hintLabel()->text(), QStringLiteral("请选择要解密的文件或文件夹"));
    EXPECT_FALSE(bar_->siteBox()->isVisible());
    EXPECT_FALSE(bar_->connectButton()->isVisible());
    EXPECT_TRUE(bar_->disconnectButton()->isVisible());
    EXPECT_TRUE(bar_->upButton()->isVisible());
    EXPECT_EQ(bar_->upButton()->toolTip(), QStringLiteral("向上"));
    // The tip comes 500 ms after the mouse entered the button.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(bar_->upButton(), &enter);
    // 200 ms is under the tooltip delay, so the tip must still be hidden here.
    PumpFor(200ms);
    EXPECT_FALSE(QToolTip::isVisible());
    EXPECT_TRUE(PumpUntil([] { return QToolTip::isVisible(); }, 2s));
    EXPECT_EQ(QToolTip::text(), QStringLiteral("向上"));
    // Leaving the button lets the tip go before the listing checks.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(bar_->upButton(), &leave);
    ASSERT_TRUE(WaitForNames({"docs", "top.txt"}));
    EXPECT_EQ(PathBoxEntries(*bar_), std::vector<std::string>{"/"});
    // Directories first, with "目录" in the type column; files in kilobytes.
    EXPECT_EQ(view_->list()->Row(0).type, "目录");
    // "top.txt" holds five bytes yet shows as "1 KB".
    EXPECT_EQ(view_->list()->Row(1).size, "1 KB");
    EXPECT_EQ(bar_->Session().Port(), server_.port);

    // No pumping after the click: the disconnect empties the list, the path box and the history at
    // once, and asks nothing.
    QTest::mouseClick(bar_->disconnectButton(), Qt::LeftButton);
    EXPECT_FALSE(bar_->IsConnectedLayout());
    EXPECT_FALSE(bar_->Session().Running());
    EXPECT_TRUE(Names().empty());
    EXPECT_EQ(bar_->pathBox()->count(), 0);
    EXPECT_EQ(view_->HistorySize(), 0u);
    EXPECT_TRUE(boxes_->texts().empty());
}

TEST_F(FtpBar, AWrongPasswordLeavesTheBarDisconnected) {
    START_PEER_OR_SKIP(Peer::Pyftpd);
    SaveAccount("bad", "not-the-password");
    MakePane();
    bar_->FillSites();
    QTest::mouseClick(bar_->connectButton(), Qt::LeftButton);
    // The session's end enables "连接" again.
    ASSERT_TRUE(PumpUntil([&] { return bar_->connectButton()->isEnabled(); }));
    EXPECT_FALSE(bar_->IsConnectedLayout());
    EXPECT_FALSE(bar_->IsBusy());
    EXPECT_FALSE(bar_->Session().Running());
    EXPECT_TRUE(bar_->siteBox()->isVisible());
    EXPECT_EQ(bar_->hintLabel()->text(), QStringLiteral("请输入FTP站点"));
    // The last failure notice stands in the status line, and one message box says why, naming
    // the server.
    EXPECT_NE(status_->text().toStdString().find("请稍候再尝试!"), std::string::npos)
        << status_->text().toStdString();
    ASSERT_EQ(boxes_->texts().size(), 1u);
    const std::string box = boxes_->texts().front();
    EXPECT_NE(box.find("用户名或密码错误"), std::string::npos) << box;
    // The box names the server as address:port.
    EXPECT_NE(box.find("127.0.0.1:" + std::to_string(server_.port)), std::string::npos) << box;
    EXPECT_TRUE(Names().empty());
}

// `name` picks the setup in the test body and names the instance. `reason` is text the message box
// must contain.
struct ConnectFailureCase {
    const char* name;
    const char* address;  // with "{port}" standing for the port of the case
    const char* reason;
};

class FtpBarConnectFailure : public FtpPaneTest,
                             public testing::WithParamInterface<ConnectFailureCase> {};

TEST_P(FtpBarConnectFailure, AFailedConnectionSaysWhyAndWhere) {
    const std::string which = GetParam().name;
    std::atomic<bool> done{false};
    std::unique_ptr<ftptest::ScriptedServer> silent;
    std::uint16_t port = 0;
    // This server accepts the connection and never replies until `done` is set. `done` is atomic
    // because the handler polls it on the server's thread while the test thread sets it.
    if (which == "no_answer") {
        silent = std::make_unique<ftptest::ScriptedServer>([&](ftptest::ScriptedConnection&) {
            while (!done)
                std::this_thread::sleep_for(20ms);
        });
        port = silent->port();
    } else {
        // A port that was just free: nothing listens there.
        ftptest::ScriptedServer probe([](ftptest::ScriptedConnection&) {});
        port = probe.port();
    }
    // The account is written by hand, because no server_ was started and the address comes from
    // the case.
    store::ConfigStore config;
    config.LoadConfig();
    store::FtpAccountEntry entry;
    entry.Accountname = "site";
    entry.AccountAddress = GetParam().address;
    entry.AccountPort = std::to_string(port);
    entry.UserName = "someone";
    entry.PassWord = "pw";
    config.AddFtpAccount(entry);
    ASSERT_EQ(config.SaveConfig(), 0);
    MakePane();
    ftp::FtpTimeouts timeouts = bar_->Session().Timeouts();
    // A short reply timeout makes the silent server fail within the ten-second wait below.
    timeouts.reply = 1000;
    bar_->Session().SetTimeouts(timeouts);
    bar_->FillSites();
    QTest::mouseClick(bar_->connectButton(), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return !boxes_->texts().empty(); }, 10s))
        << status_->text().toStdString();
    // The silent handler is released only after the box is shown. The pause lets a second box
    // appear before the count is checked.
    done = true;
    PumpFor(200ms);
    ASSERT_EQ(boxes_->texts().size(), 1u);
    const std::string box = boxes_->texts().front();
    EXPECT_NE(box.find(GetParam().reason), std::string::npos) << box;
    // For the unknown host the box repeats the name as typed; the other cases name 127.0.0.1.
    const std::string host = which == "unknown_host" ? "no-such-host.invalid" : "127.0.0.1";
    EXPECT_NE(box.find(host + ":" + std::to_string(port)), std::string::npos) << box;
    EXPECT_FALSE(bar_->IsConnectedLayout());
    EXPECT_TRUE(bar_->connectButton()->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FtpBarConnectFailure,
    testing::Values(ConnectFailureCase{"refused", "127.0.0.1", "连接被拒绝"},
                    ConnectFailureCase{"unknown_host", "no-such-host.invalid", "找不到该服务器"},
                    ConnectFailureCase{"no_answer", "127.0.0.1", "服务器没有应答"}),
    [](const auto& info) { return info.param.name; });

TEST_F(FtpBar, BrowsingFillsTheHistoryAndThePathBox) {
    START_PEER_OR_SKIP(Peer::Pyftpd);
    server_.Put("top.txt", "t");
    server_.Put("my docs/inner.txt", "i");
    server_.Put("my docs/deeper/leaf.txt", "l");
    SaveAccount("py");
    MakePane();
    ASSERT_TRUE(ConnectTo("py"));
    ASSERT_TRUE(WaitForNames({"my docs", "top.txt"}));

    // Double-click on a folder of "/": "/my docs", no doubled slash.
    panes::CFtpDirList* list = view_->list();
    QTreeWidgetItem* folder = list->topLevelItem(0);
    ASSERT_EQ(folder->text(0), QStringLiteral("my docs"));
    // A point 20 px into the first row's name cell. The single click selects the row, and the
    // double click opens it.
    const QPoint where(list->visualItemRect(folder).left() + 20,
                       list->visualItemRect(folder).center().y());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, where);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, where);
    ASSERT_TRUE(WaitForNames({"deeper", "inner.txt"}));
    EXPECT_EQ(bar_->Session().CurrentRemoteDir(), "/my docs");
    // Newest entry first.
    EXPECT_EQ(PathBoxEntries(*bar_), (std::vector<std::string>{"/my docs", "/"}));
    EXPECT_EQ(bar_->pathBox()->currentText(), QStringLiteral("/my docs"));

    Select({"deeper"});
    PressKey(Qt::Key_Return);
    ASSERT_TRUE(WaitForNames({"leaf.txt"}));
    EXPECT_EQ(bar_->Session().CurrentRemoteDir(), "/my docs/deeper");
    // Three entries: "/", "/my docs" and "/my docs/deeper".
    EXPECT_EQ(view_->HistorySize(), 3u);

    // Up with Backspace: the known folder is selected again, nothing new is added.
    PressKey(Qt::Key_Backspace);
    ASSERT_TRUE(WaitForNames({"deeper", "inner.txt"}));
    EXPECT_EQ(bar_->pathBox()->currentText(), QStringLiteral("/my docs"));
    // Still three: going up to a known folder selects it again in the box.
    EXPECT_EQ(bar_->pathBox()->count(), 3);
    EXPECT_EQ(view_->HistorySize(), 3u);

    // The up button of the bar.
    QTest::mouseClick(bar_->upButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitForNames({"my docs", "top.txt"}));
    EXPECT_EQ(bar_->pathBox()->currentText(), QStringLiteral("/"));

    // A path chosen in the box.
    const int deeper = bar_->pathBox()->findText(QStringLiteral("/my docs/deeper"));
    ASSERT_GE(deeper, 0);
    // setCurrentIndex does not emit `activated`, which Qt sends only for a user's choice, so the
    // signal is emitted by hand to act like one.
    bar_->pathBox()->setCurrentIndex(deeper);
    emit bar_->pathBox()->activated(deeper);
    ASSERT_TRUE(WaitForNames({"leaf.txt"}));
    EXPECT_EQ(bar_->Session().CurrentRemoteDir(), "/my docs/deeper");
    // Looked up with a trailing slash; its entry counts one although the folder was listed twice.
    ASSERT_NE(view_->HistoryFor("/my docs/deeper/"), nullptr);
    EXPECT_EQ(view_->HistoryFor("/my docs/deeper/")->size(), 1u);
    EXPECT_TRUE(boxes_->texts().empty());
}

class ServerActions : public FtpPaneTest, public testing::WithParamInterface<Peer> {};

TEST_P(ServerActions, DeleteRenameAndNewFolderChangeTheServer) {
    START_PEER_OR_SKIP(GetParam());
    server_.Put("old.txt", "o");
    server_.Put("gone.txt", "g");
    server_.Put("tree/a.txt", "a");
    server_.Put("tree/sub/b.txt", "b");
    server_.Put("keep.txt", "k");
    SaveAccount("site");
    MakePane();
    ASSERT_TRUE(ConnectTo("site"));
    ASSERT_TRUE(WaitForNames({"gone.txt", "keep.txt", "old.txt", "tree"}));

    // Delete asks first, naming the row and saying the deletion is permanent, "取消" being
    // the default; Cancel deletes nothing.
    Select({"gone.txt"});
    // The answer is queued before the key press because the question box is modal and is answered
    // as soon as it shows.
    boxes_->Answer(platform::IDCANCEL);
    PressKey(Qt::Key_Delete);
    EXPECT_EQ(boxes_->texts(),
              std::vector<std::string>{"确定要删除？\n\n“gone.txt”\n\n" +
                                       std::string(commands::kServerPermanentText)});
    // MB_DEFBUTTON2 makes the second button, "取消", the default.
    EXPECT_TRUE(boxes_->shown().at(0).flags & platform::MB_DEFBUTTON2);
    // Time for any wrongly sent delete to reach the server before the file is checked.
    PumpFor(300ms);
    EXPECT_TRUE(fs::exists(server_.folder / "gone.txt"));

    // A file and a whole tree.
    Select({"gone.txt", "tree"});
    boxes_->Answer(platform::IDOK);
    PressKey(Qt::Key_Delete);
    ASSERT_TRUE(WaitForNames({"keep.txt", "old.txt"}));
    EXPECT_FALSE(fs::exists(server_.folder / "gone.txt"));
    EXPECT_FALSE(fs::exists(server_.folder / "tree"));

    // Rename with F2 through the name-entry dialog.
    Select({"old.txt"});
    // The handler is registered before F2 because the dialog is modal and would otherwise block
    // the press.
    WhenModal<panes::CInputFileNameDlg>([](panes::CInputFileNameDlg* dialog) {
        EXPECT_FALSE(dialog->IsNewFolderForm());
        EXPECT_EQ(dialog->oldField()->text(), QStringLiteral("old.txt"));
        // A space and non-ASCII characters check that the new name reaches the server intact.
        dialog->newField()->setText(QStringLiteral("新 名字.txt"));
        dialog->accept();
    });
    PressKey(Qt::Key_F2);
    ASSERT_TRUE(WaitForNames({"keep.txt", "新 名字.txt"}));
    EXPECT_TRUE(fs::exists(server_.folder / "新 名字.txt"));
    EXPECT_FALSE(fs::exists(server_.folder / "old.txt"));

    // "新建目录" from the "远程" menu.
    WhenModal<panes::CInputFileNameDlg>([](panes::CInputFileNameDlg* dialog) {
        EXPECT_TRUE(dialog->IsNewFolderForm());
        dialog->newField()->setText(QStringLiteral("reports"));
        dialog->accept();
    });
    std::unique_ptr<QMenu> menu(view_->BuildContextMenu());
    std::vector<QString> labels;
    for (QAction* action : menu->actions())
        labels.push_back(action->text());
    // The empty label is the separator before "下载".
    EXPECT_EQ(labels,
              (std::vector<QString>{"打开", "重命名", "删除", "新建目录", "刷新", "", "下载"}));
    // Index 3 is "新建目录".
    menu->actions().at(3)->trigger();
    ASSERT_TRUE(WaitForNames({"keep.txt", "reports", "新 名字.txt"}));
    EXPECT_TRUE(fs::is_directory(server_.folder / "reports"));
    // Two boxes in all, the two delete questions. Rename and new folder add none.
    EXPECT_EQ(boxes_->texts().size(), 2u);
}

// No server here: the list is filled straight from parsed listing text.
TEST_F(FtpBar, HeaderClicksSortFoldersThenFilesAndKeepTheSelection) {
    MakePane();
    panes::CFtpDirList* list = view_->list();
    EXPECT_EQ(list->columnCount(), 6);
    EXPECT_EQ(list->headerItem()->text(5), QStringLiteral("属性"));
    list->Populate(
        ftp::ParseListingText("-rw-r--r-- 1 ftp ftp 5000 Jan 5 10:30 b.txt\r\n"
                              "drwxr-xr-x 2 ftp ftp 4096 Jan 5 10:30 zdir\r\n"
                              "-rw-r--r-- 1 ftp ftp 1 Jan 5 10:30 A.txt\r\n"
                              "-rw-r--r-- 1 ftp ftp 3000 Jan 5 10:30 c.txt\r\n",
                              ftp::kServerUnix));
    // Folders first, then files, each by name.
    EXPECT_EQ(Names(), (std::vector<std::string>{"zdir", "A.txt", "b.txt", "c.txt"}));
    Select({"b.txt"});
    // Column 1 is the size. The first click orders files by size, 1, 3000, 5000: A, c, b, with the
    // folder still first. The selection follows b.txt to row 3.
    list->header()->sectionClicked(1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"zdir", "A.txt", "c.txt", "b.txt"}));
    ASSERT_EQ(list->SelectedRows(), std::vector<int>{3});
    // The second click reverses the files only: b, c, A, leaving b.txt at row 1.
    list->header()->sectionClicked(1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"zdir", "b.txt", "c.txt", "A.txt"}));
    ASSERT_EQ(list->SelectedRows(), std::vector<int>{1});
    // Ctrl+A selects every row.
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(list->SelectedRows().size(), 4u);
}

TEST_F(FtpBar, FoldersShowNoSizeAndSizesAreGroupedByThousands) {
    MakePane();
    panes::CFtpDirList* list = view_->list();
    list->Populate(
        ftp::ParseListingText("drwxr-xr-x 2 ftp ftp 4096 Jan 5 10:30 docs\r\n"
                              "-rw-r--r-- 1 ftp ftp 5000000 Jan 5 10:30 big.bin\r\n"
                              "-rw-r--r-- 1 ftp ftp 1024 Jan 5 10:30 small.txt\r\n",
                              ftp::kServerUnix));
    ASSERT_EQ(Names(), (std::vector<std::string>{"docs", "big.bin", "small.txt"}));
    // A folder's size cell is empty although the listing gives 4096.
    EXPECT_EQ(list->topLevelItem(0)->text(1), QString());
    // 5,000,000 / 1024 is 4882.8, shown as "4,882 KB" with a thousands separator and the fraction
    // dropped.
    EXPECT_EQ(list->topLevelItem(1)->text(1), QStringLiteral("4,882 KB"));
    EXPECT_EQ(list->topLevelItem(2)->text(1), QStringLiteral("1 KB"));
    // The rows keep the listed size for the transfers.
    EXPECT_EQ(list->Row(1).size, "4882 KB");
}

TEST_P(ServerActions, NamesThatWouldLeaveTheFolderOrBreakTheCommandAreRefused) {
    START_PEER_OR_SKIP(GetParam());
    server_.Put("keep.txt", "k");
    SaveAccount("site");
    MakePane();
    ASSERT_TRUE(ConnectTo("site"));
    ASSERT_TRUE(WaitForNames({"keep.txt"}));
    // Each name is tried both as a new folder and as a rename. The last one would put a second
    // command line on the control connection.
    const char* names[] = {"../up", "a/b", "..", "x\r\nDELE keep.txt"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        WhenModal<panes::CInputFileNameDlg>([name](panes::CInputFileNameDlg* dialog) {
            dialog->newField()->setText(QString::fromUtf8(name));
            dialog->accept();
        });
        view_->NewFolder();
        Select({"keep.txt"});
        WhenModal<panes::CInputFileNameDlg>([name](panes::CInputFileNameDlg* dialog) {
            dialog->newField()->setText(QString::fromUtf8(name));
            dialog->accept();
        });
        PressKey(Qt::Key_F2);
    }
    // F5 relists, so a folder or rename that wrongly went through would show up.
    PressKey(Qt::Key_F5);
    PumpFor(500ms);
    EXPECT_EQ(Names(), std::vector<std::string>{"keep.txt"});
    EXPECT_TRUE(fs::exists(server_.folder / "keep.txt"));
    // "../up" would have landed beside the account's folder.
    EXPECT_FALSE(fs::exists(server_.folder.parent_path() / "up"));
    // Four names, two attempts each: eight refusals.
    EXPECT_EQ(boxes_->texts().size(), 8u);
    for (const auto& text : boxes_->texts())
        EXPECT_EQ(text.rfind("名称无效：", 0), 0u) << text;
}

INSTANTIATE_TEST_SUITE_P(Peers, ServerActions, testing::Values(Peer::Pyftpd, Peer::Vsftpd),
                         [](const testing::TestParamInfo<Peer>& info) {
                             return info.param == Peer::Pyftpd ? "pyftpdlib" : "vsftpd";
                         });

TEST_F(FtpBar, TheParentAndCurrentFolderRowsAreNeverDeleted) {
    START_PEER_OR_SKIP(Peer::Pyftpd);
    server_.Put("keep.txt", "k");
    server_.Put("inner/gone.txt", "g");
    server_.Put("inner/stay.txt", "s");
    SaveAccount("py");
    MakePane();
    ASSERT_TRUE(ConnectTo("py"));
    Select({"inner"});
    view_->OpenRemote();
    ASSERT_TRUE(WaitForNames({"gone.txt", "stay.txt"}));
    // A server that lists "." and ".." (parsed as such listings are): both rows selected with a
    // file.
    ftp::RemoteList listing = ftp::ParseListingText(
        "drwxr-xr-x 2 ftp ftp 4096 Jan 5 10:30 .\r\n"
        "drwxr-xr-x 2 ftp ftp 4096 Jan 5 10:30 ..\r\n"
        "-rw-r--r-- 1 ftp ftp 1 Jan 5 10:30 gone.txt\r\n",
        ftp::kServerUnix);
    view_->list()->Populate(listing);
    // Populate drops the "." row but keeps "..".
    ASSERT_EQ(Names(), (std::vector<std::string>{"..", "gone.txt"}));
    // Selects ".." along with the file, so the delete has to skip it.
    view_->list()->selectAll();
    boxes_->Answer(platform::IDOK);
    PressKey(Qt::Key_Delete);
    // The relisted folder keeps stay.txt, so neither "inner" nor its parent was removed.
    ASSERT_TRUE(WaitForNames({"stay.txt"}));
    EXPECT_FALSE(fs::exists(server_.folder / "inner" / "gone.txt"));
    EXPECT_TRUE(fs::exists(server_.folder / "inner" / "stay.txt"));
    EXPECT_TRUE(fs::exists(server_.folder / "keep.txt"));
    // Nothing was asked nor tried for "..": no failed removal was reported.
    EXPECT_EQ(boxes_->texts(), std::vector<std::string>{commands::DeleteQuestion(
                                   {"gone.txt"}, commands::DeletionKind::PermanentOnServer)});
}

TEST_F(FtpBar, WhileABatchRunsOtherTransfersAndDisconnectAreRefused) {
    START_PEER_OR_SKIP(Peer::Pyftpd);
    // 48 MiB, that is 50,331,648 bytes, so the download is still running while the refusals below
    // are checked.
    const std::string big(48u << 20, 'x');
    server_.Put("big.bin", big);
    server_.Put("small.txt", "s");
    SaveAccount("py");
    MakePane();
    ASSERT_TRUE(ConnectTo("py"));
    ASSERT_TRUE(WaitForNames({"big.bin", "small.txt"}));
    const fs::path target = Work() / "downloads";
    fs::create_directories(target);

    Select({"big.bin"});
    ASSERT_TRUE(view_->DownloadSelected(target.string()));
    // Starting the batch marks the global state busy.
    EXPECT_FALSE(ftp::GlobalFtpState().FtpIdle);
    Select({"small.txt"});
    EXPECT_FALSE(view_->DownloadSelected(target.string()));
    EXPECT_FALSE(view_->UploadPlain({(Work() / "left").string()}));
    QTest::mouseClick(bar_->disconnectButton(), Qt::LeftButton);
    // One refusal each for the second download, the upload and the disconnect, all with the same
    // text.
    EXPECT_EQ(boxes_->texts(), std::vector<std::string>(3, "当前有任务在上传或下载"));
    EXPECT_TRUE(bar_->IsConnectedLayout());
    EXPECT_TRUE(bar_->Session().Running());

    ASSERT_TRUE(PumpUntil([] { return !panes::TransferRunning(); }, 60s));
    ASSERT_TRUE(PumpUntil([&] {
        return fs::exists(target / "big.bin") && fs::file_size(target / "big.bin") == big.size();
    }));
    // The refused download never ran.
    EXPECT_FALSE(fs::exists(target / "small.txt"));

    // Idle again: the next download goes through.
    Select({"small.txt"});
    ASSERT_TRUE(view_->DownloadSelected(target.string()));
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(target / "small.txt"); }, 30s))
        << testing::PrintToString(boxes_->texts()) << status_->text().toStdString();
    ASSERT_TRUE(PumpUntil([] { return !panes::TransferRunning(); }, 30s));
    // Still three boxes: the later download was not refused.
    EXPECT_EQ(boxes_->texts().size(), 3u);
}

TEST_F(FtpBar, PlainUploadsLandInTheCurrentFolderAndTheListShowsThem) {
    START_PEER_OR_SKIP(Peer::Pyftpd);
    server_.MakeFolder("in");
    SaveAccount("py");
    MakePane();
    ASSERT_TRUE(ConnectTo("py"));
    Select({"in"});
    view_->OpenRemote();
    ASSERT_TRUE(PumpUntil([&] { return bar_->Session().CurrentRemoteDir() == "/in"; }));
    // An empty name list: the new folder is empty.
    ASSERT_TRUE(WaitForNames({}));
    const fs::path local = Work() / "up";
    fs::create_directories(local / "folder");
    std::ofstream(local / "note.txt") << std::string(3000, 'n');
    std::ofstream(local / "folder" / "inner.txt") << "inner";
    ASSERT_TRUE(view_->UploadPlain({(local / "note.txt").string(), (local / "folder").string()}));
    ASSERT_TRUE(PumpUntil([] { return !panes::TransferRunning(); }, 30s));
    ASSERT_TRUE(WaitForNames({"folder", "note.txt"}));
    EXPECT_EQ(fs::file_size(server_.folder / "in" / "note.txt"), 3000u);
    EXPECT_TRUE(fs::exists(server_.folder / "in" / "folder" / "inner.txt"));
    // Row 0 is the folder, so row 1 is note.txt: 3000 bytes shown as "2 KB".
    EXPECT_EQ(view_->list()->Row(1).size, "2 KB");
    EXPECT_TRUE(boxes_->texts().empty());
}

TEST_F(FtpBar, OnlyEncryptedFilesAreListedWhileTheFilterIsOn) {
    START_PEER_OR_SKIP(Peer::Pyftpd);
    server_.Put("a.doc", "plain");
    server_.Put("a.doc.P7M", "envelope");
    server_.Put("b.p7m", "envelope");
    server_.MakeFolder("dir");
    SaveAccount("py");
    MakePane();
    ASSERT_TRUE(ConnectTo("py"));
    ASSERT_TRUE(WaitForNames({"a.doc", "a.doc.P7M", "b.p7m", "dir"}));
    // With the filter on, folders stay and only names ending in P7M, in either case, remain.
    QTest::mouseClick(bar_->onlyEncrypted(), Qt::LeftButton);
    ASSERT_TRUE(WaitForNames({"a.doc.P7M", "b.p7m", "dir"}));
    QTest::mouseClick(bar_->onlyEncrypted(), Qt::LeftButton);
    ASSERT_TRUE(WaitForNames({"a.doc", "a.doc.P7M", "b.p7m", "dir"}));
    // Connected, nothing selected.
    view_->list()->clearSelection();
    // The default target is used, and with nothing selected the only box asks for a selection.
    EXPECT_FALSE(view_->DownloadSelected());
    EXPECT_EQ(boxes_->texts(), std::vector<std::string>{"请选择要下载的文件！"});
    store::ConfigStore config;
    config.LoadConfig();
    // Turning the filter on and off again leaves false in the stored config.
    EXPECT_FALSE(config.OnlyDisplayP7MFile);
}

TEST_F(FtpBar, AnAnonymousVsftpdAccountConnectsAndDownloadsFilesAndFolders) {
    START_PEER_OR_SKIP(Peer::Vsftpd);
    server_.Put("shared.txt", "from vsftpd");
    server_.Put("docs/inner.txt", "inner");
    server_.Put("docs/deep/leaf.txt", "leaf");
    SaveAccount("anon");
    MakePane();
    ASSERT_TRUE(ConnectTo("anon"));
    ASSERT_TRUE(WaitForNames({"docs", "shared.txt"}));
    // The start folder comes from the "/pub" in the account's address.
    EXPECT_EQ(bar_->Session().CurrentRemoteDir(), "/pub");
    EXPECT_EQ(PathBoxEntries(*bar_), std::vector<std::string>{"/pub"});
    Select({"shared.txt"});
    // Enter on a file downloads it into the left pane's folder.
    PressKey(Qt::Key_Return);
    const fs::path left = Work() / "left";
    ASSERT_TRUE(PumpUntil([] { return !panes::TransferRunning(); }, 30s));
    ASSERT_TRUE(fs::exists(left / "shared.txt"));
    std::ifstream in(left / "shared.txt");
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "from vsftpd");

    // "下载" from the "远程" menu with a folder and a file that is already there.
    Select({"docs", "shared.txt"});
    std::unique_ptr<QMenu> menu(view_->BuildContextMenu());
    // The menu's last action is the download.
    QAction* download = menu->actions().back();
    ASSERT_EQ(download->text(), QStringLiteral("下载"));
    download->trigger();
    ASSERT_TRUE(PumpUntil([] { return !panes::TransferRunning(); }, 30s));
    EXPECT_TRUE(fs::exists(left / "docs" / "inner.txt"));
    EXPECT_TRUE(fs::exists(left / "docs" / "deep" / "leaf.txt"));
    // The existing shared.txt is kept, and the new copy is saved under the "(复件1)" name.
    EXPECT_TRUE(fs::exists(left / "(复件1)shared.txt"));
    EXPECT_TRUE(boxes_->texts().empty()) << testing::PrintToString(boxes_->texts());
}

TEST_F(FtpBar, AJobThatEndsBeforeItsBatchDoesNotBlockLaterTransfers) {
    START_PEER_OR_SKIP(Peer::Pyftpd);
    server_.Put("small.txt", "s");
    SaveAccount("py");
    MakePane();
    ASSERT_TRUE(ConnectTo("py"));
    ASSERT_TRUE(WaitForNames({"small.txt"}));
    // An encryption with upload whose encryption fails: nothing is ever queued on the session.
    engine::CryptRequest request;
    request.Kind = engine::kKindInternal;
    ASSERT_TRUE(request.SetOwnIdentity("nobody@example.org"));
    ASSERT_TRUE(request.AddRecipient("nobody@example.org"));
    // missing.doc is never created, so the encryption fails and the job ends before any transfer.
    ASSERT_TRUE(request.AddItem((Work() / "missing.doc").string()));
    ASSERT_TRUE(view_->UploadEncrypted(request));
    EXPECT_FALSE(ftp::GlobalFtpState().FtpIdle);
    ASSERT_TRUE(PumpUntil([] { return !panes::TransferRunning(); }, 30s));
    // Counted after the failed job ended, so the later download must add no refusal.
    const auto refusals = CountBoxes("当前有任务在上传或下载");
    Select({"small.txt"});
    const fs::path target = Work() / "later";
    fs::create_directories(target);
    ASSERT_TRUE(view_->DownloadSelected(target.string()));
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(target / "small.txt"); }, 30s));
    EXPECT_EQ(CountBoxes("当前有任务在上传或下载"), refusals);
    EXPECT_TRUE(fs::exists(server_.folder / "small.txt"));
}

TEST_F(FtpBar, DroppedFilesAreEncryptedIntoOneArchiveAndUploaded) {
    START_PEER_OR_SKIP(Peer::Pyftpd);
    server_.Put("report.doc.zip.P7M", "an older upload");
    SaveAccount("py");
    MakePane();
    int identitySetups = 0;
    // Counts each time the view asks for an own identity to be set up.
    view_->identityMissing = [&] { ++identitySetups; };
    ASSERT_TRUE(ConnectTo("py"));
    ASSERT_TRUE(WaitForNames({"report.doc.zip.P7M"}));
    const fs::path local = Work() / "drop";
    fs::create_directories(local);
    std::ofstream(local / "notes.txt") << "notes";
    std::ofstream(local / "report.doc") << "report";
    const std::vector<std::string> dropped = {(local / "notes.txt").string(),
                                              (local / "report.doc").string()};

    // Without an own identity the main window's setup is asked for and nothing is sent.
    EXPECT_FALSE(view_->UploadDroppedEncrypted(dropped, true));
    EXPECT_EQ(identitySetups, 1);
    EXPECT_FALSE(panes::TransferRunning());

    // From here on an own identity exists, so the same drop goes through.
    CreateIdentity("me@example.org");
    ASSERT_TRUE(view_->UploadDroppedEncrypted(dropped, true));
    ASSERT_TRUE(PumpUntil([] { return !panes::TransferRunning(); }, 60s));
    // One archive named after the last dropped file, under a free name on the server.
    ASSERT_TRUE(WaitForNames({"report.doc.zip.P7M", "(复件1)report.doc.zip.P7M"}));
    const fs::path uploaded = server_.folder / "(复件1)report.doc.zip.P7M";
    ASSERT_TRUE(fs::exists(uploaded));
    EXPECT_GT(fs::file_size(uploaded), 0u);
    // The sources stay where they were.
    EXPECT_TRUE(fs::exists(local / "notes.txt"));
    EXPECT_TRUE(fs::exists(local / "report.doc"));
    EXPECT_TRUE(boxes_->texts().empty()) << testing::PrintToString(boxes_->texts());

    // For others: the recipient choice decides; cancelling it sends nothing.
    view_->chooseRecipients = [](QWidget*, std::string&) { return false; };
    EXPECT_FALSE(view_->UploadDroppedEncrypted(dropped, false));
    EXPECT_FALSE(panes::TransferRunning());
}

TEST_F(FtpBar, DownloadChecksComeInOrder) {
    MakePane();
    // Without a connection both calls stop at the connection check before any selection or name is
    // asked for.
    EXPECT_FALSE(view_->DownloadSelected());
    view_->NewFolder();
    EXPECT_EQ(boxes_->texts(), (std::vector<std::string>{"请先连接服务器！", "请先连接服务器！"}));
}

TEST_F(FtpBar, AServerThatDiesMidSessionIsReportedOnceAndTheViewEmptied) {
    START_PEER_OR_SKIP(Peer::Pyftpd);
    server_.Put("a.txt", "a");
    server_.MakeFolder("sub");
    SaveAccount("py");
    MakePane();
    ASSERT_TRUE(ConnectTo("py"));
    ASSERT_TRUE(WaitForNames({"a.txt", "sub"}));
    // SIGKILL, so the server never closes the control connection itself.
    server_.Kill();
    // The next heartbeat or request finds the link gone.
    PressKey(Qt::Key_F5);
    ASSERT_TRUE(PumpUntil([&] { return CountBoxes("网络连接错误，请重新登录服务器") > 0; }, 30s))
        << status_->text().toStdString();
    ASSERT_TRUE(PumpUntil([&] { return !bar_->Session().Running(); }, 10s));
    // Enough time for a later heartbeat or request to report again; the count must stay at one.
    PumpFor(1500ms);
    EXPECT_EQ(CountBoxes("网络连接错误，请重新登录服务器"), 1);
    EXPECT_FALSE(bar_->IsConnectedLayout());
    EXPECT_TRUE(bar_->connectButton()->isEnabled());
    EXPECT_TRUE(bar_->siteBox()->isVisible());
    // The link failure cleared the list, the path box and the history through the status line's
    // hooks.
    EXPECT_TRUE(Names().empty());
    EXPECT_EQ(bar_->pathBox()->count(), 0);
    EXPECT_EQ(view_->HistorySize(), 0u);
}

TEST_F(FtpBar, AnIdleConnectionThatDiesIsNoticedByTheKeepAliveWithinSeconds) {
    START_PEER_OR_SKIP(Peer::Pyftpd);
    server_.Put("a.txt", "a");
    SaveAccount("py");
    MakePane();
    ASSERT_TRUE(ConnectTo("py"));
    ASSERT_TRUE(WaitForNames({"a.txt"}));
    // Waits until the first listing is complete in the status line, so the kill hits an idle
    // session.
    ASSERT_TRUE(
        PumpUntil([&] { return status_->text().contains(QStringLiteral("接收完毕")); }, 5s));
    server_.Kill();
    // Nobody touches the list: the keep-alive alone finds the link gone.
    ASSERT_TRUE(PumpUntil([&] { return CountBoxes("网络连接错误，请重新登录服务器") > 0; }, 8s))
        << status_->text().toStdString();
    ASSERT_TRUE(PumpUntil([&] { return !bar_->Session().Running(); }, 5s));
    PumpFor(1500ms);
    EXPECT_EQ(CountBoxes("网络连接错误，请重新登录服务器"), 1);
    // The failure notice is the only box of the test.
    EXPECT_EQ(boxes_->texts().size(), 1u);
    EXPECT_TRUE(Names().empty());
    EXPECT_FALSE(bar_->IsConnectedLayout());
    // The completion notice is replaced by the notice that the connection is gone.
    EXPECT_FALSE(status_->text().contains(QStringLiteral("接收完毕")));
    EXPECT_TRUE(status_->text().contains(QStringLiteral("与FTP服务器的连接已断开")))
        << status_->text().toStdString();
}

TEST_F(FtpBar, TheModeBoxAndTheFilterReachThePane) {
    MakePane();
    std::vector<int> chosen;
    std::vector<bool> filters;
    bar_->onModeChosen = [&](int index) { chosen.push_back(index); };
    bar_->onOnlyEncryptedChanged = [&](bool only) { filters.push_back(only); };
    EXPECT_EQ(bar_->modeBox()->currentText(), QStringLiteral("FTP"));
    // Each index is emitted as if chosen by the user.
    for (int index : {0, 1, 2})
        emit bar_->modeBox()->activated(index);
    // Index 1 is not passed on, and the box goes on showing "FTP".
    EXPECT_EQ(chosen, (std::vector<int>{0, 2}));
    EXPECT_EQ(bar_->modeBox()->currentText(), QStringLiteral("FTP"));
    QTest::mouseClick(bar_->onlyEncrypted(), Qt::LeftButton);
    // One click reports the filter once, turned on.
    EXPECT_EQ(filters, std::vector<bool>{true});
    store::ConfigStore config;
    config.LoadConfig();
    // The click also stored the filter in the config.
    EXPECT_TRUE(config.OnlyDisplayP7MFile);
}

}  // namespace
}  // namespace ftppane
