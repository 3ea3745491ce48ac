/*
 * Drives the share bar (CShareDirDlg) and the share list (CShareFlodListCtrl) through widget
 * events against one smbd started for the whole suite, and checks texts, layouts, navigation,
 * logins, file operations and failure timing. SetUpTestSuite gives the process a private HOME and
 * creates the server object. The first SetUp starts smbd. Every SetUp builds a fresh bar and list
 * and replaces the list's askLogin with a scripted LoginAnswers queue. Tests type a path, click
 * Connect and pump events until the list is no longer Busy, so each check sees a settled list, and
 * ScriptedMessageBoxes objects record the message boxes for the tests to compare.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "panes/ftp/input_file_name_dlg.h"
#include "platform/message_box.h"
#include "shares/active_logins.h"
#include "shares/credential_store.h"
#include "shares/share_texts.h"
#include "shares/ui/share_dir_dlg.h"
#include "shares/ui/share_flod_list_ctrl.h"
#include "shares/ui/share_fold_combo.h"
#include "store/config_store.h"
#include "tests/shares/share_test_util.h"
#include "tests/shares/smbd_server.h"
#include "tests/support/qt_test_support.h"
#include "tests/support/scripted_message_box.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shares::Credentials;
using shares::CShareDirDlg;
using shares::CShareFlodListCtrl;
using shares::SharePath;
using sharetest::SmbdServer;
using Strings = std::vector<std::string>;

// The login dialog's answers and how often it was asked.
struct LoginAnswers {
    // Answers are taken front first, one per login request; an empty queue or a nullopt makes the
    // request return false, as a cancel does.
    std::vector<std::optional<Credentials>> answers;  // nullopt: cancelled
    bool remember = false;
    // Counts every askLogin call, cancelled ones included.
    int asked = 0;
};

// The bar and the list as the right pane holds them, against the suite's smbd.
class ShareUiTest : public testing::Test {
  protected:
    // Runs once before the suite; the server is only created here and is started from SetUp, so a
    // missing smbd skips or fails a test through ORVO_START_SMBD.
    static void SetUpTestSuite() {
        sharetest::UsePrivateHome();
        // No Secret Service in these tests: a remembered password stays in this process.
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        server_ = std::make_unique<SmbdServer>();
    }
    // Destroying the server stops smbd and its helper through SmbdServer's destructor.
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        // started_ is static, so only the first SetUp starts smbd and later tests share it; when
        // the start fails, the assertion returns from SetUp before started_ is set, so the next
        // test tries again.
        if (!started_) {
            ORVO_START_SMBD(*server_);
            started_ = true;
        }
        // ActiveLogins is process-wide; clearing it makes every test begin with no kept login, so
        // the login counts of different tests are comparable.
        shares::ActiveLogins::Instance().ForgetAll();
        list_ = std::make_unique<CShareFlodListCtrl>();
        // The bar keeps a pointer to the list, which is why TearDown destroys the bar before the
        // list.
        bar_ = std::make_unique<CShareDirDlg>(list_.get());
        // Example: with answers {nullopt, User()}, the first call sets asked to 1, drops the
        // nullopt and returns false; the second sets asked to 2, fills login with User(), copies
        // remember and returns true.
        list_->askLogin = [this](const SharePath&, Credentials& login, bool& remember) {
            ++login_.asked;
            if (login_.answers.empty() || !login_.answers.front()) {
                if (!login_.answers.empty())
                    login_.answers.erase(login_.answers.begin());
                return false;
            }
            login = *login_.answers.front();
            login_.answers.erase(login_.answers.begin());
            remember = login_.remember;
            return true;
        };
        // Both widgets are shown so that isVisible reports which controls the bar keeps visible in
        // each layout.
        bar_->resize(500, 80);
        bar_->show();
        list_->resize(500, 300);
        list_->show();
    }

    void TearDown() override {
        bar_.reset();
        list_.reset();
    }

    static Credentials User() { return Credentials(SmbdServer::kUser, "", SmbdServer::kPassword); }

    // Sets the editable combo's text directly, without key events.
    void Type(const std::string& path) {
        bar_->pathEntry()->setEditText(QString::fromStdString(path));
    }

    // Connects through the bar's button and waits for the list to settle.
    void ConnectVia(const std::string& path) {
        Type(path);
        QTest::mouseClick(bar_->connectButton(), Qt::LeftButton);
        Settle();
    }

    // Pumps the event loop until the list is no longer Busy, failing the test after timeout;
    // asynchronous listings and operations finish inside this loop.
    void Settle(std::chrono::milliseconds timeout = 20s) {
        ASSERT_TRUE(testsupport::PumpUntil([this] { return !list_->Busy(); }, timeout));
    }

    // Column-0 texts of the top-level rows, in display order.
    Strings Rows() const {
        Strings rows;
        for (int i = 0; i < list_->topLevelItemCount(); ++i)
            rows.push_back(list_->topLevelItem(i)->text(0).toStdString());
        return rows;
    }

    // The first top-level row whose column-0 text equals name, or nullptr.
    QTreeWidgetItem* Row(const std::string& name) const {
        for (int i = 0; i < list_->topLevelItemCount(); ++i) {
            if (list_->topLevelItem(i)->text(0).toStdString() == name)
                return list_->topLevelItem(i);
        }
        return nullptr;
    }

    // A missing name fails the test and returns at once, leaving only the earlier names selected.
    void Select(const Strings& names) {
        list_->clearSelection();
        for (const std::string& name : names) {
            QTreeWidgetItem* item = Row(name);
            ASSERT_NE(item, nullptr) << name;
            item->setSelected(true);
        }
    }

    // The list gets focus first so the key reaches its handlers, then any job the key started is
    // awaited.
    void Press(int key) {
        list_->setFocus();
        QTest::keyClick(list_.get(), static_cast<Qt::Key>(key));
        Settle();
    }

    std::string UserShareUnc(const std::string& below = "") const {
        return server_->UncRoot() + "\\" + SmbdServer::kUserShare +
               (below.empty() ? "" : "\\" + below);
    }

    static std::unique_ptr<SmbdServer> server_;
    static bool started_;
    std::unique_ptr<CShareFlodListCtrl> list_;
    std::unique_ptr<CShareDirDlg> bar_;
    LoginAnswers login_;
    testsupport::ScriptedMessageBoxes boxes_;
};

// Static members shared by all tests; server_ is filled in SetUpTestSuite.
std::unique_ptr<SmbdServer> ShareUiTest::server_;
bool ShareUiTest::started_ = false;

// isVisible also needs every parent visible, which SetUp ensures by showing the bar and the list.
bool Shown(QWidget* widget) {
    return widget->isVisible();
}

// Connecting must swap the path entry, Connect and Browse for the path box, Up and Disconnect, and
// disconnecting must swap them back with the list emptied.
TEST_F(ShareUiTest, TheBarShowsBothLayoutsWithTheirTexts) {
    EXPECT_EQ(bar_->modeBox()->currentText(), QStringLiteral("共享目录"));
    EXPECT_EQ(bar_->modeBox()->count(), 3);
    EXPECT_EQ(bar_->onlyEncrypted()->text(), QStringLiteral("只显示加密文件"));
    EXPECT_EQ(bar_->connectButton()->text(), QStringLiteral("连接"));
    EXPECT_EQ(bar_->browseButton()->text(), QStringLiteral("选择"));
    EXPECT_EQ(bar_->disconnectButton()->text(), QStringLiteral("断开"));
    EXPECT_EQ(bar_->upButton()->toolTip(), QStringLiteral("向上"));
    // Disconnected.
    EXPECT_EQ(bar_->notice()->text(), QStringLiteral("请输入共享目录"));
    EXPECT_TRUE(Shown(bar_->pathEntry()) && Shown(bar_->connectButton()) &&
                Shown(bar_->browseButton()));
    EXPECT_FALSE(Shown(bar_->pathBox()) || Shown(bar_->upButton()) ||
                 Shown(bar_->disconnectButton()));

    login_.answers = {User()};
    ConnectVia(UserShareUnc());
    ASSERT_TRUE(list_->Connected());
    EXPECT_EQ(bar_->notice()->text(), QStringLiteral("请选择要解密的文件或文件夹"));
    EXPECT_TRUE(Shown(bar_->pathBox()) && Shown(bar_->upButton()) &&
                Shown(bar_->disconnectButton()));
    EXPECT_FALSE(Shown(bar_->pathEntry()) || Shown(bar_->connectButton()) ||
                 Shown(bar_->browseButton()));

    QTest::mouseClick(bar_->disconnectButton(), Qt::LeftButton);
    EXPECT_FALSE(list_->Connected());
    EXPECT_EQ(list_->topLevelItemCount(), 0);
    EXPECT_EQ(bar_->notice()->text(), QStringLiteral("请输入共享目录"));
    EXPECT_TRUE(Shown(bar_->pathEntry()));
    // boxes_ lives as long as the fixture, so it saw every message box of this test.
    EXPECT_TRUE(boxes_.texts().empty());
}

TEST_F(ShareUiTest, APathThatIsNoSharePathIsRefusedWithTheExample) {
    for (const char* typed : {"", "192.168.1.9\\mydir", "/home/u", "ftp://x/y", "\\\\"}) {
        // A recorder per case, so each check sees only that case's boxes.
        testsupport::ScriptedMessageBoxes boxes;
        ConnectVia(typed);
        EXPECT_EQ(boxes.texts(), Strings{shares::kBadSharePathText}) << typed;
        EXPECT_FALSE(list_->Connected()) << typed;
    }
    EXPECT_EQ(login_.asked, 0);
}

TEST_F(ShareUiTest, RightPasswordConnectsInBothNotationsAndTheLoginIsKeptForTheJobs) {
    testsupport::WriteFile(server_->userShareDir() / "both" / "a.txt", "a");
    for (const std::string& typed :
         {UserShareUnc("both"), server_->UrlRoot() + "/" + SmbdServer::kUserShare + "/both"}) {
        // Forgetting the kept login and disconnecting make each notation start from scratch and
        // ask exactly once.
        shares::ActiveLogins::Instance().ForgetAll();
        login_ = {};
        login_.answers = {User()};
        bar_->DisconnectShare();
        ConnectVia(typed);
        ASSERT_TRUE(list_->Connected()) << typed;
        EXPECT_EQ(login_.asked, 1) << typed;
        EXPECT_EQ(Rows(), Strings{"a.txt"}) << typed;
        EXPECT_EQ(list_->FolderUrl(), server_->UrlRoot() + "/data/both") << typed;
        // ParseSharePath's result is dereferenced because the typed text was just accepted as a
        // share path.
        const auto kept = shares::ActiveLogins::Instance().Find(*shares::ParseSharePath(typed));
        ASSERT_TRUE(kept) << typed;
        EXPECT_EQ(kept->user, SmbdServer::kUser);
        EXPECT_EQ(kept->password, SmbdServer::kPassword);
    }
    // Connected once, the next connection to the server does not ask again.
    login_ = {};
    bar_->DisconnectShare();
    // Another path on the same server finds the kept login, so with no answers queued asked stays
    // 0.
    ConnectVia(UserShareUnc());
    EXPECT_TRUE(list_->Connected());
    EXPECT_EQ(login_.asked, 0);
    EXPECT_TRUE(boxes_.texts().empty());
}

TEST_F(ShareUiTest, AWrongPasswordIsToldAndACancelledLoginSaysNothing) {
    // The user is right and the password wrong, so smbd refuses the login and one failure box is
    // expected.
    login_.answers = {Credentials(SmbdServer::kUser, "", "wrong-password")};
    ConnectVia(UserShareUnc());
    EXPECT_FALSE(list_->Connected());
    EXPECT_EQ(boxes_.texts(), Strings{shares::kShareConnectFailedText});
    EXPECT_EQ(list_->topLevelItemCount(), 0);
    // A failed login is not kept in ActiveLogins.
    EXPECT_FALSE(shares::ActiveLogins::Instance().Find(*shares::ParseSharePath(UserShareUnc())));

    // A fresh recorder, so this half checks only that a cancel shows no box.
    testsupport::ScriptedMessageBoxes quiet;
    login_ = {};
    // nullopt makes askLogin return false, which the list takes as a cancel.
    login_.answers = {std::nullopt};
    ConnectVia(UserShareUnc());
    EXPECT_EQ(login_.asked, 1);
    EXPECT_FALSE(list_->Connected());
    EXPECT_TRUE(quiet.texts().empty());
    // A visible Connect button means the bar stayed in its disconnected layout.
    EXPECT_TRUE(Shown(bar_->connectButton()));
}

TEST_F(ShareUiTest, AGuestShareOpensWithoutAsking) {
    // The guest share needs no login, so no answers are queued and asked must stay 0.
    testsupport::WriteFile(server_->guestShareDir() / "guest.txt", "g");
    ConnectVia(server_->UrlRoot() + "/" + SmbdServer::kGuestShare);
    ASSERT_TRUE(list_->Connected());
    EXPECT_EQ(login_.asked, 0);
    EXPECT_NE(Row("guest.txt"), nullptr);
}

TEST_F(ShareUiTest, ARememberedPasswordIsUsedByALaterConnection) {
    // remember set to true asks the list to store the password in CredentialStore.
    login_.answers = {User()};
    login_.remember = true;
    ConnectVia(UserShareUnc());
    ASSERT_TRUE(list_->Connected());
    // A new run of the window (no login made yet) finds the remembered one.
    shares::ActiveLogins::Instance().ForgetAll();
    login_ = {};
    bar_->DisconnectShare();
    ConnectVia(UserShareUnc());
    EXPECT_TRUE(list_->Connected());
    EXPECT_EQ(login_.asked, 0);
    // The stored entry is keyed by scheme, host:port and user; removing it keeps later tests
    // asking for logins.
    shares::CredentialStore::Instance().Forget(
        {"smb", "127.0.0.1:" + std::to_string(server_->port()), SmbdServer::kUser});
}

TEST_F(ShareUiTest, TheServerRootListsItsSharesAndGoingUpStaysThere) {
    testsupport::WriteFile(server_->userShareDir() / "up" / "deep" / "f.txt", "f");
    login_.answers = {User()};
    ConnectVia(UserShareUnc("up\\deep"));
    ASSERT_TRUE(list_->Connected());
    EXPECT_EQ(Rows(), Strings{"f.txt"});
    // Backspace goes up one level, from up\deep to up.
    Press(Qt::Key_Backspace);
    EXPECT_EQ(list_->current(), *shares::ParseSharePath(UserShareUnc("up")));
    // Up goes from up to the share root; the next Backspace goes on to the server root.
    QTest::mouseClick(bar_->upButton(), Qt::LeftButton);
    Settle();
    Press(Qt::Key_Backspace);
    EXPECT_TRUE(list_->current().IsServerRoot());
    // The server root lists the suite's two shares, and Backspace there stays at the root.
    EXPECT_EQ(Rows(), (Strings{"data", "open"}));
    Press(Qt::Key_Backspace);
    EXPECT_TRUE(list_->current().IsServerRoot());
    EXPECT_EQ(Rows(), (Strings{"data", "open"}));
    // At the server root the path box holds one level only.
    EXPECT_EQ(bar_->pathBox()->count(), 1);
    EXPECT_EQ(bar_->pathBox()->currentText().toStdString(), server_->UncRoot());
    // Opening a share from the root goes into it.
    Select({"data"});
    // Return on a selected share opens it.
    Press(Qt::Key_Return);
    EXPECT_EQ(list_->current(), *shares::ParseSharePath(UserShareUnc()));
    EXPECT_TRUE(boxes_.texts().empty());
}

TEST_F(ShareUiTest, ThePathBoxShowsEveryLevelAndGoesToTheOneChosen) {
    testsupport::WriteFile(server_->userShareDir() / "层" / "子" / "x.txt", "x");
    login_.answers = {User()};
    // The URL gives the two folders created above in percent-encoded form; the box lists them as
    // their names.
    ConnectVia(server_->UrlRoot() + "/data/%E5%B1%82/%E5%AD%90");
    ASSERT_TRUE(list_->Connected());
    shares::CShareFoldCombo* box = bar_->pathBox();
    // Four levels: server root, share and two folders, each item carrying its own index as
    // kDepthRole data.
    ASSERT_EQ(box->count(), 4);
    EXPECT_EQ(box->itemText(0).toStdString(), server_->UncRoot());
    EXPECT_EQ(box->itemText(1), QStringLiteral("data"));
    EXPECT_EQ(box->itemText(2), QStringLiteral("层"));
    EXPECT_EQ(box->itemText(3), QStringLiteral("子"));
    for (int depth = 0; depth < 4; ++depth)
        EXPECT_EQ(box->itemData(depth, shares::kDepthRole).toInt(), depth);
    EXPECT_EQ(box->currentIndex(), 3);
    EXPECT_EQ(box->SelectedPath(), list_->current());
    // Choosing "data" lists it; the box then shows the chain of that folder.
    box->activated(1);
    Settle();
    EXPECT_EQ(list_->current(), *shares::ParseSharePath(UserShareUnc()));
    EXPECT_NE(Row("层"), nullptr);
    EXPECT_EQ(box->count(), 2);
}

TEST_F(ShareUiTest, TheDropDownOffersConnectedPathsThenSmbBookmarks) {
    // The saved path goes into the config first; the bookmarks are read from gtk-3.0/bookmarks
    // under XDG_CONFIG_HOME.
    store::ConfigStore config;
    config.LoadConfig();
    config.SharePaths = {"\\\\nas\\docs"};
    ASSERT_EQ(config.SaveConfig(), 0);
    const fs::path bookmarks = fs::path(std::getenv("XDG_CONFIG_HOME")) / "gtk-3.0" / "bookmarks";
    // The file: bookmark is not offered, the smb bookmark naming the same share as the saved UNC
    // path is not offered twice, and the percent-encoded one is shown decoded and without its
    // label.
    testsupport::WriteFile(
        bookmarks, "file:///home/u/Music Music\nsmb://nas/docs\nsmb://nas/%E7%85%A7 Photos\n");
    bar_->pathEntry()->FillRunHistory();
    QComboBox* entry = bar_->pathEntry();
    ASSERT_EQ(entry->count(), 2);
    EXPECT_EQ(entry->itemText(0), QStringLiteral("\\\\nas\\docs"));
    EXPECT_EQ(entry->itemText(1), QStringLiteral("smb://nas/照"));

    // A connection puts its path, as typed, first.
    login_.answers = {User()};
    // The path is saved as typed, in URL form, ahead of the earlier saved one.
    const std::string typed = server_->UrlRoot() + "/data";
    ConnectVia(typed);
    ASSERT_TRUE(list_->Connected());
    config.LoadConfig();
    EXPECT_EQ(config.SharePaths, (Strings{typed, "\\\\nas\\docs"}));
    bar_->DisconnectShare();
    bar_->pathEntry()->FillRunHistory();
    EXPECT_EQ(entry->itemText(0).toStdString(), typed);
    // Removed so later tests in the same HOME do not see these bookmarks.
    fs::remove(bookmarks);
}

TEST_F(ShareUiTest, RowsShowChineseNamesSizesTimesAndTheEncryptedOnlyFilter) {
    const fs::path dir = server_->userShareDir() / "列表";
    // 3000 bytes is expected as 2 KB, 10 bytes as 1 KB and an empty file as 0 KB.
    testsupport::WriteFile(dir / "报告.doc", std::string(3000, 'r'));
    // Upper- and lower-case .p7m extensions both count as encrypted.
    testsupport::WriteFile(dir / "一.P7M", std::string(10, 'e'));
    testsupport::WriteFile(dir / "two.p7m", "");
    fs::create_directories(dir / "乙子");
    fs::create_directories(dir / "a子");
    // A file modified at 9:05 local time shows the minute padded.
    struct tm when {};
    when.tm_year = 2024 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 7;
    when.tm_hour = 9;
    when.tm_min = 5;
    // tm_year counts from 1900 and tm_mon from 0; tm_isdst -1 lets mktime decide daylight saving,
    // so the stamp is the given local time.
    when.tm_isdst = -1;
    const time_t stamp = mktime(&when);
    // Access and modification times both get the stamp; the server reports the modification time
    // to the list.
    const struct timespec times[2] = {{stamp, 0}, {stamp, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "报告.doc").c_str(), times, 0), 0);

    login_.answers = {User()};
    ConnectVia(UserShareUnc("列表"));
    ASSERT_TRUE(list_->Connected());
    Strings rows = Rows();
    // Five rows: two folders, then three files.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], "a子");  // folders first, by name
    EXPECT_EQ(rows[1], "乙子");
    QTreeWidgetItem* report = Row("报告.doc");
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->text(1), QStringLiteral("2 KB"));
    EXPECT_EQ(report->text(3), QStringLiteral("2024-3-7 9:05"));
    EXPECT_EQ(Row("一.P7M")->text(1), QStringLiteral("1 KB"));
    EXPECT_EQ(Row("two.p7m")->text(1), QStringLiteral("0 KB"));
    // Folders have no size text.
    EXPECT_TRUE(Row("a子")->text(1).isEmpty());

    // Clicking the check box refilters to folders and .p7m files only, and saves the choice as
    // OnlyDisplayP7MFile in the config.
    QTest::mouseClick(bar_->onlyEncrypted(), Qt::LeftButton);
    Settle();
    rows = Rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ((Strings{rows[0], rows[1]}), (Strings{"a子", "乙子"}));
    std::sort(rows.begin() + 2, rows.end());  // files come in the server's order
    EXPECT_EQ((Strings{rows[2], rows[3]}), (Strings{"two.p7m", "一.P7M"}));
    store::ConfigStore config;
    config.LoadConfig();
    EXPECT_TRUE(config.OnlyDisplayP7MFile);
    QTest::mouseClick(bar_->onlyEncrypted(), Qt::LeftButton);
    Settle();
    EXPECT_EQ(Rows().size(), 5u);
    // Only the encrypted files of a selection are offered for decryption.
    Select({"一.P7M", "报告.doc", "a子"});
    // The URL's path is percent-encoded; the folder and the plain file are left out.
    EXPECT_EQ(list_->SelectedEncrypted(),
              Strings{server_->UrlRoot() + "/data/%E5%88%97%E8%A1%A8/%E4%B8%80.P7M"});
}

TEST_F(ShareUiTest, DeletingATreeAsksFirstWithCancelAsTheDefault) {
    const fs::path dir = server_->userShareDir() / "del";
    testsupport::WriteFile(dir / "tree" / "sub" / "f.txt", "f");
    testsupport::WriteFile(dir / "keep.txt", "k");
    login_.answers = {User()};
    ConnectVia(UserShareUnc("del"));
    Select({"tree"});

    // The next message box is answered Cancel.
    boxes_.Answer(platform::IDCANCEL);
    Press(Qt::Key_Delete);
    auto shown = boxes_.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].text.find("永久删除"), std::string::npos);
    EXPECT_NE(shown[0].text.find("tree"), std::string::npos);
    // The low four bits of the flags hold the button set; MB_DEFBUTTON2 makes the second button,
    // Cancel, the default.
    EXPECT_EQ(shown[0].flags & 0xFu, platform::MB_OKCANCEL);
    EXPECT_TRUE(shown[0].flags & platform::MB_DEFBUTTON2);
    // Cancel leaves the tree on the server.
    EXPECT_TRUE(fs::exists(dir / "tree" / "sub" / "f.txt"));

    boxes_.Answer(platform::IDOK);
    Select({"tree"});
    Press(Qt::Key_Delete);
    Settle();
    EXPECT_FALSE(fs::exists(dir / "tree"));
    EXPECT_TRUE(fs::exists(dir / "keep.txt"));
    EXPECT_EQ(Rows(), Strings{"keep.txt"});
    // Two boxes in all: one confirmation for each Delete, and no error box.
    EXPECT_EQ(boxes_.shown().size(), 2u);
}

TEST_F(ShareUiTest, RenameAndNewFolderGoThroughTheNameEntryDialog) {
    const fs::path dir = server_->userShareDir() / "ren";
    testsupport::WriteFile(dir / "old.txt", "o");
    testsupport::WriteFile(dir / "taken.txt", "t");
    login_.answers = {User()};
    ConnectVia(UserShareUnc("ren"));
    Select({"old.txt"});
    // WhenModal runs the lambda on the next CInputFileNameDlg opened modally, so the test fills in
    // and accepts the dialog.
    testsupport::WhenModal<panes::CInputFileNameDlg>([](panes::CInputFileNameDlg* dialog) {
        EXPECT_EQ(dialog->oldField()->text(), QStringLiteral("old.txt"));
        dialog->newField()->setText(QStringLiteral("新名.txt"));
        dialog->accept();
    });
    Press(Qt::Key_F2);
    Settle();
    EXPECT_TRUE(fs::exists(dir / "新名.txt"));
    EXPECT_FALSE(fs::exists(dir / "old.txt"));
    EXPECT_NE(Row("新名.txt"), nullptr);

    // A taken name is told and replaces nothing; a name with a separator never leaves the folder.
    for (const char* wanted : {"taken.txt", "../escape.txt", ".."}) {
        testsupport::ScriptedMessageBoxes boxes;
        Select({"新名.txt"});
        testsupport::WhenModal<panes::CInputFileNameDlg>([wanted](panes::CInputFileNameDlg* d) {
            d->newField()->setText(QString::fromUtf8(wanted));
            d->accept();
        });
        list_->RenameSelected();
        Settle();
        // Each refused name shows exactly one message box, and neither taken.txt nor the renamed
        // file changes.
        EXPECT_EQ(boxes.texts().size(), 1u) << wanted;
        EXPECT_EQ(testsupport::ReadFile(dir / "taken.txt"), "t");
        EXPECT_TRUE(fs::exists(dir / "新名.txt")) << wanted;
    }
    // The ../ attempt wrote nothing to the share root.
    EXPECT_FALSE(fs::exists(server_->userShareDir() / "escape.txt"));

    // NewFolder opens the same dialog in its new-folder form.
    testsupport::WhenModal<panes::CInputFileNameDlg>([](panes::CInputFileNameDlg* dialog) {
        EXPECT_TRUE(dialog->IsNewFolderForm());
        dialog->newField()->setText(QStringLiteral("新建目录"));
        dialog->accept();
    });
    list_->NewFolder();
    Settle();
    EXPECT_TRUE(fs::is_directory(dir / "新建目录"));
    EXPECT_NE(Row("新建目录"), nullptr);
}

TEST_F(ShareUiTest, OpeningAPlainFileCopiesItPrivatelyAndAnEncryptedOneIsDecrypted) {
    const fs::path dir = server_->userShareDir() / "open";
    testsupport::WriteFile(dir / "说明.txt", "plain text");
    testsupport::WriteFile(dir / "secret.P7M", "envelope");
    std::vector<std::string> opened;
    bool canOpen = true;
    // openLocal gets the local copy's path and returns whether a program opened it; onDecrypt gets
    // the URLs of the encrypted files to decrypt.
    list_->openLocal = [&](const std::string& path) {
        opened.push_back(path);
        return canOpen;
    };
    std::vector<std::vector<std::string>> decrypted;
    list_->onDecrypt = [&](const std::vector<std::string>& urls) { decrypted.push_back(urls); };
    login_.answers = {User()};
    ConnectVia(UserShareUnc("open"));

    Select({"说明.txt"});
    Press(Qt::Key_Return);
    ASSERT_EQ(opened.size(), 1u);
    // The copy keeps the file's name and content inside a folder with mode 0700, open to its owner
    // only.
    const fs::path copy = opened[0];
    EXPECT_EQ(copy.filename(), "说明.txt");
    EXPECT_EQ(testsupport::ReadFile(copy), "plain text");
    struct stat st {};
    ASSERT_EQ(stat(copy.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(boxes_.texts().empty());

    // With openLocal failing, a double-click copies again and then reports that no program can
    // open the file.
    canOpen = false;
    emit list_->itemDoubleClicked(Row("说明.txt"), 0);
    Settle();
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_EQ(boxes_.texts(), Strings{"没有可以打开此文件的程序：说明.txt"});

    Select({"secret.P7M"});
    // Enter on an encrypted file hands its URL to onDecrypt and opens no copy.
    Press(Qt::Key_Enter);
    ASSERT_EQ(decrypted.size(), 1u);
    EXPECT_EQ(decrypted[0], Strings{server_->UrlRoot() + "/data/open/secret.P7M"});
    EXPECT_EQ(opened.size(), 2u);
}

TEST_F(ShareUiTest, TheContextMenuOffersTheListsActions) {
    testsupport::WriteFile(server_->userShareDir() / "menu" / "m.txt", "m");
    login_.answers = {User()};
    ConnectVia(UserShareUnc("menu"));
    Select({"m.txt"});
    // The test deletes the returned menu at the end.
    QMenu* menu = list_->BuildContextMenu();
    Strings texts;
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator())
            texts.push_back(action->text().toStdString());
    }
    EXPECT_EQ(texts, (Strings{"打开", "<-文件解密", "重命名", "删除", "新建文件夹", "刷新"}));
    // F5 shows what changed on the server.
    testsupport::WriteFile(server_->userShareDir() / "menu" / "n.txt", "n");
    // F5 relists the folder, so the file written after connecting appears.
    Press(Qt::Key_F5);
    EXPECT_NE(Row("n.txt"), nullptr);
    delete menu;
}

TEST_F(ShareUiTest, ClosedAndSilentPortsFailWithinSecondsWithoutHoldingTheWindow) {
    // Two ports with no smbd behind them: one picked free and closed, one from SilentPort.
    sharetest::SilentPort silent;
    const std::uint16_t closed = sharetest::PickFreePort();
    for (const std::uint16_t port : {closed, silent.port()}) {
        testsupport::ScriptedMessageBoxes boxes;
        int ticks = 0;
        QTimer ticker;
        // A 50 ms timer counts ticks while connecting; ticks advance only while the event loop
        // runs, so a blocked window would leave the count near zero.
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(50);
        const auto start = std::chrono::steady_clock::now();
        ConnectVia("\\\\127.0.0.1:" + std::to_string(port) + "\\data");
        const auto took = std::chrono::steady_clock::now() - start;
        // 12 seconds bounds the whole attempt, the failure box included.
        EXPECT_LT(took, 12s) << port;
        EXPECT_FALSE(list_->Connected()) << port;
        EXPECT_EQ(boxes.texts(), Strings{shares::kShareConnectFailedText}) << port;
        // No override cursor is left once the attempt ends.
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << port;
        // The window kept running while the server was waited for.
        EXPECT_GE(ticks,
                  static_cast<int>(
                      std::chrono::duration_cast<std::chrono::milliseconds>(took).count() / 50 / 2))
            << port;
    }
    // A connection that fails before any login asks for none.
    EXPECT_EQ(login_.asked, 0);
}

TEST_F(ShareUiTest, BrowsingTakesOnlyShareFolders) {
    QString answer;
    // pickFolder is replaced so BrowseShare receives answer and opens no folder dialog.
    bar_->pickFolder = [&answer](QWidget*) { return answer; };
    // A GVFS mount path naming server nas and share docs is turned into its UNC form.
    answer = QStringLiteral("/run/user/1000/gvfs/smb-share:server=nas,share=docs/年");
    bar_->BrowseShare();
    EXPECT_EQ(bar_->pathEntry()->currentText(), QStringLiteral("\\\\nas\\docs\\年"));
    EXPECT_TRUE(boxes_.texts().empty());
    // A local folder is refused with a box, and the entry keeps its previous text.
    answer = QStringLiteral("/home/u/Documents");
    bar_->BrowseShare();
    EXPECT_EQ(boxes_.texts(), Strings{shares::kBadShareFolderText});
    EXPECT_EQ(bar_->pathEntry()->currentText(), QStringLiteral("\\\\nas\\docs\\年"));
}

}  // namespace
