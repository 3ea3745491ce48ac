// The bars of the main window through their widgets: the action buttons' commands per
// right-pane mode and their hints in the status line, the collapse button, and the status
// line's messages from the FTP session.
#include <QApplication>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>

#include "app/main_frame.h"
#include "app/status_line.h"
#include "commands/actions.h"
#include "ftp/ftp_messages.h"
#include "panes/bars/action_button_bar.h"
#include "panes/bars/tree_collapse_bar.h"
#include "panes/files/app_context.h"
#include "panes/files/left_pane.h"
#include "platform/router.h"
#include "store/config_store.h"
#include "tests/app/app_test_support.h"
#include "tests/commands/recording_collaborators.h"

namespace apptest {
namespace {

using Strings = std::vector<std::string>;
using commands::RightPaneMode;

// SetSelf loads the stored configuration, changes only SelfAddress and saves it, so later readers
// see the new address. Its ASSERT only leaves the helper.
class BarsTest : public AppTest {
  protected:
    void SetSelf(const std::string& self) {
        store::ConfigStore config;
        config.LoadConfig();
        config.SelfAddress = self;
        ASSERT_EQ(config.SaveConfig(), 0);
    }
    // Sends the enter event straight to the widget, with no real mouse, at (5, 5) inside it. Leave
    // sends the matching leave event.
    static void Hover(QWidget* button) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(button, &enter);
    }
    static void Leave(QWidget* button) {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(button, &leave);
    }
};

struct CommandCase {
    RightPaneMode mode;
    Strings expected;  // for 1861, 1862, 1863
};

TEST_F(BarsTest, ButtonsRunTheCommandOfTheRightPaneMode) {
    SetSelf("me@example.com");
    // Share mode drops only the final "queue", the decrypt button's record, and shows
    // kSelectToDecryptText instead. That one message is the only box expected over all four modes.
    const Strings local = {
        "choose", "resolve bob@example.com", "start", "resolve me@example.com", "start", "queue"};
    const std::string left = "/home/u/plain/a.txt";
    const CommandCase cases[] = {
        {RightPaneMode::LocalBox, local},
        // The share list keeps its own selection: "解密文件" asks for one.
        {RightPaneMode::Share, Strings(local.begin(), local.end() - 1)},
        {RightPaneMode::None, local},
        {RightPaneMode::Ftp,
         {"upload encrypted " + left + " others", "upload encrypted " + left + " self",
          "download"}},
    };
    commandtest::FakePlaces places;
    commandtest::FakeShare share;
    commandtest::Recorder recorder;
    places.left = {left};
    places.right = {"/home/u/box/a.txt.P7M"};
    commands::Actions actions(recorder.With(places, share));
    panes::CMainSpdDlgBar bar;
    bar.SetActions(&actions);
    // The bar is shown at 400 px height, enough to hold the buttons, which reach down to 360 px.
    bar.resize(47, 400);
    bar.show();
    for (const CommandCase& c : cases) {
        // Actions read the mode from places, so changing it between cases reroutes the same three
        // clicks.
        places.mode = c.mode;
        recorder.calls.clear();
        for (int id :
             {panes::kButtonEncryptOthers, panes::kButtonEncryptSelf, panes::kButtonDecrypt})
            QTest::mouseClick(bar.button(id), Qt::LeftButton);
        EXPECT_EQ(recorder.calls, c.expected) << "mode " << static_cast<int>(c.mode);
    }
    EXPECT_EQ(boxes_->texts(), Strings{commands::kSelectToDecryptText});
}

TEST_F(BarsTest, ButtonsHaveTheirPlacesTooltipsAndPictures) {
    panes::CMainSpdDlgBar bar;
    // The width is fixed when the bar is built, before any resize.
    EXPECT_EQ(bar.width(), panes::kMainBarWidth);
    struct Expected {
        int id;
        QRect geometry;
        const char* tip;
    };
    // From top to bottom: 1862 at 200, 1861 at 260, 1863 at 320, each 42 by 40 with 20 px between
    // them.
    for (const Expected& e : {Expected{1861, QRect(0, 260, 42, 40), "加密给..."},
                              Expected{1862, QRect(0, 200, 42, 40), "加密给自己"},
                              Expected{1863, QRect(0, 320, 42, 40), "解密文件"}}) {
        panes::CActionButton* button = bar.button(e.id);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->geometry(), e.geometry);
        EXPECT_EQ(button->toolTip(), QString::fromUtf8(e.tip));
        EXPECT_FALSE(button->icon().isNull()) << e.id;
    }
}

TEST_F(BarsTest, TooltipShowsWhileTheMouseRestsOnAButtonAndGoesWhenItLeaves) {
    panes::CMainSpdDlgBar bar;
    bar.resize(47, 400);
    bar.show();
    QWidget* button = bar.button(panes::kButtonEncryptSelf);
    Hover(button);
    // The tooltip comes only after a delay, so it must not show right after the enter event.
    EXPECT_FALSE(QToolTip::isVisible());
    ASSERT_TRUE(PumpUntil([] { return QToolTip::isVisible(); }, 3s));
    EXPECT_EQ(QToolTip::text(), QStringLiteral("加密给自己"));
    Leave(button);
    EXPECT_TRUE(PumpUntil([] { return !QToolTip::isVisible(); }, 3s));
}

TEST_F(BarsTest, MissingPaneCommandIsReportedNotIgnored) {
    // The app context is shared across tests, so the mode is set back to None right after the
    // click.
    panes::TheAppContext().RightPaneMode = RightPaneMode::Ftp;
    panes::CMainSpdDlgBar bar;
    bar.Run(panes::kButtonEncryptSelf);
    panes::TheAppContext().RightPaneMode = RightPaneMode::None;
    EXPECT_EQ(boxes_->texts(), (Strings{"此功能尚未提供：FTP上传"}));
}

TEST_F(BarsTest, HoverHintsPerModeWithTheConfiguredAddressAndReadyOnLeave) {
    SetSelf("me@example.com");
    RightPaneMode mode = RightPaneMode::LocalBox;
    app::StatusLine status;
    app::StatusLineHooks hooks;
    // The hook reads mode by reference, so setting mode before each hover changes the hint without
    // new hooks.
    hooks.rightPaneMode = [&mode] { return mode; };
    status.SetHooks(hooks);
    panes::CMainSpdDlgBar bar;
    // Hints are posted to the status line's window id and arrive later, hence the pumping until
    // the text matches.
    bar.SetHintTarget(status.windowId());
    bar.show();
    struct HintCase {
        RightPaneMode mode;
        int id;
        std::string hint;
    };
    const HintCase cases[] = {
        {RightPaneMode::Ftp, 1862, "上传给自己，当前自己的标识邮箱地址为 :me@example.com"},
        {RightPaneMode::Ftp, 1861, "上传文件给..."},
        {RightPaneMode::Ftp, 1863, "下载文件,如果是加密文件则自动解密"},
        {RightPaneMode::LocalBox, 1862, "加密给自己，当前自己的标识邮箱地址为 :me@example.com"},
        {RightPaneMode::Share, 1861, "加密给..."},
        {RightPaneMode::LocalBox, 1863, "解密文件"},
    };
    for (const HintCase& c : cases) {
        mode = c.mode;
        Hover(bar.button(c.id));
        ASSERT_TRUE(PumpUntil([&] { return status.text().toStdString() == c.hint; }, 3s))
            << c.id << " in mode " << static_cast<int>(c.mode) << ": "
            << status.text().toStdString();
        Leave(bar.button(c.id));
        ASSERT_TRUE(PumpUntil([&] { return status.text() == QStringLiteral("就绪"); }, 3s));
    }
    // No mode leaves the text as it is; no own identity ends the hint after the colon.
    mode = RightPaneMode::None;
    // Nothing changing cannot be waited for, so a fixed 50 ms pump is used before checking that
    // "就绪" stays.
    Hover(bar.button(1862));
    PumpFor(50ms);
    EXPECT_EQ(status.text(), QStringLiteral("就绪"));
    SetSelf("");
    mode = RightPaneMode::Ftp;
    Hover(bar.button(1862));
    EXPECT_TRUE(PumpUntil(
        [&] { return status.text() == QStringLiteral("上传给自己，当前自己的标识邮箱地址为 :"); },
        3s));
}

TEST_F(BarsTest, TwoClicksOnTheCollapseButtonNarrowTheTreeAndGiveItsWidthBack) {
    QSplitter splitter(Qt::Horizontal);
    auto* tree = new QTreeView;
    auto* list = new QListWidget;
    splitter.addWidget(tree);
    splitter.addWidget(list);
    // Installed into the splitter's handle, the strip sets the handle width to kLeftBarWidth.
    auto* bar = new panes::CLeftSpdDlgBar(&splitter, 0);
    bar->InstallIntoSplitter();
    splitter.resize(700, 400);
    // After the round trip the two panes must again share the same 694 px.
    splitter.setSizes({200, 494});
    splitter.show();
    PumpFor(20ms);
    const int before = splitter.sizes()[0];
    ASSERT_GT(before, 100);
    EXPECT_EQ(splitter.handleWidth(), panes::kLeftBarWidth);
    // The button sits in the middle of the strip.
    EXPECT_EQ(bar->button()->y(), bar->height() / 2 - 20);

    // The first click narrows the tree to 4 px and remembers its former width. The second click
    // gives that width back.
    QTest::mouseClick(bar->button(), Qt::LeftButton);
    PumpFor(20ms);
    EXPECT_EQ(splitter.sizes()[0], 4);
    EXPECT_EQ(tree->width(), 4);
    EXPECT_EQ(bar->rememberedWidth(), before);

    QTest::mouseClick(bar->button(), Qt::LeftButton);
    PumpFor(20ms);
    EXPECT_EQ(splitter.sizes()[0], before);
    EXPECT_EQ(splitter.sizes()[0] + splitter.sizes()[1], 694);
}

TEST_F(BarsTest, FtpNoticesTextFailedLinkStateAndLogsInTheStatusLine) {
    app::StatusLine status;
    int failures = 0;
    Strings order;
    std::vector<std::uintptr_t> states;
    app::StatusLineHooks hooks;
    // The failed-link notice must run the header hook before clearing the FTP view. order records
    // that sequence.
    hooks.ftpLinkFailed = [&] {
        ++failures;
        order.push_back("header");
    };
    hooks.clearFtpView = [&] { order.push_back("clear"); };
    hooks.ftpState = [&](std::uintptr_t state) { states.push_back(state); };
    status.SetHooks(hooks);
    const platform::WindowId id = status.windowId();

    // The trailing "\r\n" of the notice does not appear in the status text.
    platform::PostMessage(id, ftp::kWmFtpNotice, ftp::kNoticeText, 0,
                          platform::MakePayload<std::string>(">        已连接到服务器\r\n"));
    EXPECT_TRUE(
        PumpUntil([&] { return status.text() == QStringLiteral(">        已连接到服务器"); }, 3s))
        << status.text().toStdString();
    // Log replies and log commands leave the status text alone, as the final check shows.
    platform::PostMessage(id, ftp::kWmFtpLogReply, 0, 0,
                          platform::MakePayload<std::string>("220 welcome"));
    platform::PostMessage(id, ftp::kWmFtpLogCommand, 0, 0,
                          platform::MakePayload<std::string>("COMMAND >   USER x"));
    platform::PostMessage(id, ftp::kWmFtpNotice, ftp::kNoticeLinkFailed);
    platform::PostMessage(id, ftp::kWmFtpState, ftp::kStateLoggedIn);
    platform::PostMessage(id, ftp::kWmFtpState, ftp::kStateSessionEnded);
    // The test relies on posted messages being handled in order, so once both states are in, the
    // earlier notices have been handled too.
    ASSERT_TRUE(PumpUntil([&] { return states.size() == 2; }, 3s));
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(order, (Strings{"header", "clear"}));
    EXPECT_EQ(states, (std::vector<std::uintptr_t>{ftp::kStateLoggedIn, ftp::kStateSessionEnded}));
    EXPECT_EQ(status.text(), QStringLiteral(">        已连接到服务器"));
}

TEST_F(BarsTest, CloseButtonHidesTheStatusLineWithItsBar) {
    QMainWindow window;
    auto* status = new app::StatusLine;
    window.statusBar()->addWidget(status, 1);
    window.show();
    EXPECT_EQ(status->text().toStdString(), app::kStatusStartText);
    QToolButton* close = status->closeButton();
    EXPECT_EQ(close->size(), QSize(20, 20));
    EXPECT_EQ(close->toolTip().toStdString(), app::kCloseButtonTip);
    EXPECT_FALSE(close->icon().isNull());
    // Closing hides the status line and the whole status bar that holds it.
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(status->isVisible());
    EXPECT_FALSE(window.statusBar()->isVisible());
}

TEST_F(BarsTest, TheFrameHostsTheBarsBetweenItsPanesAndWiresThemToPanesAndStatusLine) {
    SetSelf("me@example.com");
    auto frame = MakeFrame();
    frame->show();
    QSplitter* splitter = frame->splitter();
    EXPECT_EQ(splitter->handleWidth(), panes::kMainBarWidth);
    ASSERT_NE(frame->actionBar(), nullptr);
    // The action bar lives in the frame splitter's handle 1, between the left and right panes.
    EXPECT_EQ(frame->actionBar()->parentWidget(), splitter->handle(1));
    EXPECT_EQ(panes::TheAppContext().RightPaneMode, RightPaneMode::LocalBox);

    // Local mode with nothing selected on the right.
    QTest::mouseClick(frame->actionBar()->button(panes::kButtonDecrypt), Qt::LeftButton);
    EXPECT_EQ(boxes_->texts(), (Strings{"请选择要解密的文件！"}));

    Hover(frame->actionBar()->button(panes::kButtonEncryptSelf));
    EXPECT_TRUE(PumpUntil(
        [&] {
            return frame->statusLine()->text() ==
                   QStringLiteral("加密给自己，当前自己的标识邮箱地址为 :me@example.com");
        },
        3s));
    Leave(frame->actionBar()->button(panes::kButtonEncryptSelf));
    EXPECT_TRUE(
        PumpUntil([&] { return frame->statusLine()->text() == QStringLiteral("就绪"); }, 3s));

    // The collapse button sits between the left pane's tree and list.
    auto* left = dynamic_cast<panes::CLeftPane*>(frame->leftPane());
    ASSERT_NE(left, nullptr);
    auto* treeSplitter = qobject_cast<QSplitter*>(left->tree()->parentWidget());
    ASSERT_NE(treeSplitter, nullptr);
    EXPECT_EQ(treeSplitter->handleWidth(), panes::kLeftBarWidth);
    panes::CLeftSpdDlgBar* collapse = nullptr;
    // The collapse strip is found by its type among all of the tree splitter's descendants.
    for (QWidget* child : treeSplitter->findChildren<QWidget*>()) {
        if (auto* bar = dynamic_cast<panes::CLeftSpdDlgBar*>(child))
            collapse = bar;
    }
    ASSERT_NE(collapse, nullptr);
    const int before = treeSplitter->sizes()[treeSplitter->indexOf(left->tree())];
    QTest::mouseClick(collapse->button(), Qt::LeftButton);
    // Collapsed, the tree is kCollapsedTreeWidth wide. The second click restores its former size.
    EXPECT_EQ(left->tree()->width(), panes::kCollapsedTreeWidth);
    QTest::mouseClick(collapse->button(), Qt::LeftButton);
    EXPECT_EQ(treeSplitter->sizes()[treeSplitter->indexOf(left->tree())], before);
}

}  // namespace
}  // namespace apptest
