// The requests the pane actions build, caught before they reach a job: packing and targets by
// rule, recipients and groups, the waiting request without an own identity, the share checks and
// the bounds of the request record.
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QTreeWidget>
#include <QUrl>
#include <filesystem>

#include "app/pending_request.h"
#include "engine/crypt_request.h"
#include "panes/files/app_context.h"
#include "panes/files/dir_list_ctrl.h"
#include "panes/files/left_pane.h"
#include "panes/files/right_pane.h"
#include "panes/files/selection_action.h"
#include "store/config_store.h"
#include "tests/app/app_test_support.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;
constexpr const char* kSelf = "alice@example.com";

struct Caught {
    std::string target;
    std::string own;
    int pack = -1;
    int origin = -1;
    int kind = -1;
    int toBox = -1;
    std::vector<std::string> items;
    std::vector<std::string> recipients;
};

Caught Catch(const engine::CryptRequest& request) {
    Caught caught;
    caught.target = request.TargetText();
    caught.own = request.OwnIdentityText();
    caught.pack = request.Pack;
    caught.origin = request.Origin;
    caught.kind = request.Kind;
    caught.toBox = request.ToBox;
    for (int i = 0; i < request.ItemCount(); ++i)
        caught.items.push_back(request.ItemText(i));
    for (int i = 0; i < request.RecipientCount(); ++i)
        caught.recipients.push_back(request.RecipientText(i));
    return caught;
}

class RequestsTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        box_ = Work() / "box";
        source_ = Work() / "source";
        fs::create_directories(box_);
        for (const char* name : {"a.txt", "b.txt"})
            testsupport::WriteFile(source_ / name, name);
        Configure([](store::ConfigStore&) {});
    }
    void TearDown() override {
        frame_.reset();
        panes::AppContext& context = panes::TheAppContext();
        context.chooseRecipients = {};
        context.shareConnected = {};
        context.shareAtRoot = {};
        context.shareFolder = {};
        context.LeftPath.clear();
        AppTest::TearDown();
    }
    void Configure(const std::function<void(store::ConfigStore&)>& change) {
        store::ConfigStore config;
        config.LoadConfig();
        config.SelfAddress = kSelf;
        config.EncryptDir = box_.string();
        config.DecryptDir = Work().string();
        config.EncryptRule = 0;
        config.MouseDropSetup = true;
        change(config);
        ASSERT_EQ(config.SaveConfig(), 0);
    }
    // A frame whose panes hand their requests to this test instead of to jobs.
    void OpenFrame() {
        frame_ = MakeFrame();
        frame_->settingsSheet()->hide();
        left_ = dynamic_cast<panes::CLeftPane*>(frame_->leftPane());
        right_ = dynamic_cast<panes::CRightPane*>(frame_->rightPane());
        ASSERT_TRUE(left_ && right_);
        panes::AppContext& context = panes::TheAppContext();
        context.startEncryption = [this](const engine::CryptRequest& r) {
            started_.push_back(Catch(r));
        };
        context.waitForIdentity = [this](const engine::CryptRequest& r) {
            waiting_.push_back(Catch(r));
        };
        left_->list()->ShowFolder(source_.string());
    }
    std::string Src(const char* name) const { return (source_ / name).string(); }

    fs::path box_, source_;
    std::unique_ptr<app::CMainFrame> frame_;
    panes::CLeftPane* left_ = nullptr;
    panes::CRightPane* right_ = nullptr;
    std::vector<Caught> started_, waiting_;
};

TEST_F(RequestsTest, EncryptionRuleDecidesPackingAndTarget) {
    const struct {
        int rule;
        int pack;
        std::string target;
    } cases[] = {{0, 0, box_.string()},
                 {1, 1, (box_ / "b.txt.zip.P7M").string()},
                 {2, 1, (box_ / "b.txt.zip.P7M").string()}};
    for (const auto& c : cases) {
        Configure([&](store::ConfigStore& config) { config.EncryptRule = c.rule; });
        OpenFrame();
        left_->list()->SortByColumn(panes::kColumnName);  // names ascending: a.txt, b.txt
        ASSERT_TRUE(left_->list()->Ascending());
        left_->list()->SelectNames({"b.txt", "a.txt"});
        left_->EncryptSelection(true);
        ASSERT_EQ(started_.size(), 1u) << c.rule;
        const Caught& r = started_.front();
        EXPECT_EQ(r.kind, 3);
        EXPECT_EQ(r.pack, c.pack);
        EXPECT_EQ(r.target, c.target);
        EXPECT_EQ(r.origin, 1);  // the encryption box: the settings may delete the sources
        EXPECT_EQ(r.own, kSelf);
        EXPECT_EQ(r.items, (std::vector<std::string>{Src("a.txt"), Src("b.txt")}));  // list order
        EXPECT_EQ(r.recipients, std::vector<std::string>{kSelf});
        started_.clear();
        frame_.reset();
    }
    EXPECT_TRUE(boxes_->texts().empty());
}

TEST_F(RequestsTest, RecipientsForOthersExpandGroupsAndAreRecorded) {
    Configure([](store::ConfigStore& config) {
        config.AddGroup("Team");
        config.AddContact("Team", {"Carol", "carol@example.com"});
        config.AddContact("Team", {"Dave", "dave@example.com"});
    });
    OpenFrame();
    panes::TheAppContext().chooseRecipients = [](QWidget*, std::string& chosen, int) {
        chosen = "bob@example.com;(组)Team;(组)Nobody";
        return true;
    };
    left_->list()->SelectNames({"a.txt"});
    left_->EncryptSelection(false);
    ASSERT_EQ(started_.size(), 1u);
    EXPECT_EQ(
        started_[0].recipients,
        (std::vector<std::string>{"bob@example.com", "carol@example.com", "dave@example.com"}));
    store::ConfigStore config;
    config.LoadConfig();
    std::vector<std::string> recent;
    for (const auto& entry : config.latelyLinkMan)
        recent.push_back(entry.Accountname);
    for (const char* token : {"bob@example.com", "(组)Team", "(组)Nobody"})
        EXPECT_NE(std::find(recent.begin(), recent.end(), token), recent.end()) << token;
}

TEST_F(RequestsTest, WithoutOwnIdentityTheRequestWaitsInTheSettings) {
    Configure([](store::ConfigStore& config) { config.SelfAddress.clear(); });
    OpenFrame();
    left_->list()->SelectNames({"a.txt"});
    left_->EncryptSelection(true);
    EXPECT_TRUE(started_.empty());
    ASSERT_EQ(waiting_.size(), 1u);
    EXPECT_EQ(waiting_[0].items, std::vector<std::string>{Src("a.txt")});
    EXPECT_EQ(waiting_[0].target, box_.string());
    // Once the user has set his identity, the sheet settles the request: it stays in the box.
    auto request = engine::NewRequest();
    ASSERT_TRUE(request->AddItem(Src("a.txt")));
    request->ToBox = waiting_[0].toBox;
    ASSERT_TRUE(request->SetTarget(waiting_[0].target));
    ASSERT_TRUE(app::SettlePendingRequest(*request, kSelf));
    EXPECT_EQ(request->TargetText(), box_.string());
    EXPECT_EQ(request->OwnIdentityText(), kSelf);
}

TEST_F(RequestsTest, NothingSelectedPackedSaysSoOneByOneIsSilent) {
    for (int rule : {0, 1}) {
        Configure([&](store::ConfigStore& config) { config.EncryptRule = rule; });
        OpenFrame();
        left_->list()->clearSelection();
        left_->EncryptSelection(true);
        frame_.reset();
    }
    EXPECT_TRUE(started_.empty());
    EXPECT_EQ(boxes_->texts(), std::vector<std::string>{panes::kSelectToEncryptText});
}

TEST_F(RequestsTest, ShareModeChecksThenEncryptsIntoTheShareFolder) {
    OpenFrame();
    bool atRoot = true;
    panes::AppContext& context = panes::TheAppContext();
    context.shareConnected = [] { return true; };
    context.shareAtRoot = [&] { return atRoot; };
    context.shareFolder = [&] { return (Work() / "share" / "docs").string() + "/"; };
    right_->SwitchMode(2);
    left_->list()->SelectNames({"a.txt"});
    left_->EncryptSelection(true);
    EXPECT_EQ(boxes_->texts(), std::vector<std::string>{panes::kShareRootText});
    EXPECT_TRUE(started_.empty());
    atRoot = false;
    left_->EncryptSelection(true);
    ASSERT_EQ(started_.size(), 1u);
    EXPECT_EQ(started_[0].target, (Work() / "share" / "docs").string());
    EXPECT_EQ(started_[0].origin, 3);  // the sources stay
}

TEST_F(RequestsTest, SelectionsBeyondTheRequestAreRefusedNotCut) {
    // 261 files: more than one request holds.
    const fs::path many = Work() / "many";
    for (int i = 0; i < 261; ++i)
        testsupport::WriteFile(many / ("f" + std::to_string(i)), "x");
    OpenFrame();
    left_->list()->ShowFolder(many.string());
    left_->list()->selectAll();
    left_->EncryptSelection(true);
    EXPECT_TRUE(started_.empty());
    ASSERT_EQ(boxes_->texts().size(), 1u);
    EXPECT_EQ(boxes_->texts()[0], panes::kTooManyItemsText);

    // A path longer than the socket's fixed record holds is limited only by the system.
    std::string deep = Work().string();
    while (deep.size() < 300)
        deep += "/a-rather-long-folder-name";
    testsupport::WriteFile(fs::path(deep) / "file.txt", "x");
    left_->list()->ShowFolder(deep);
    left_->list()->SelectNames({"file.txt"});
    left_->EncryptSelection(true);
    ASSERT_EQ(started_.size(), 1u);
    EXPECT_EQ(started_[0].items, std::vector<std::string>{deep + "/file.txt"});
    EXPECT_EQ(boxes_->texts().size(), 1u);
}

TEST_F(RequestsTest, GroupsBeyondTheRecipientSlotsAreRefused) {
    Configure([](store::ConfigStore& config) {
        config.AddGroup("Everyone");
        for (int i = 0; i < 261; ++i) {
            const std::string address = "person" + std::to_string(i) + "@example.com";
            config.AddContact("Everyone", {address, address});
        }
    });
    OpenFrame();
    panes::TheAppContext().chooseRecipients = [](QWidget*, std::string& chosen, int) {
        chosen = "(组)Everyone";
        return true;
    };
    left_->list()->SelectNames({"a.txt"});
    left_->EncryptSelection(false);
    EXPECT_TRUE(started_.empty());
    ASSERT_EQ(boxes_->texts().size(), 1u);
    EXPECT_EQ(boxes_->texts()[0].rfind(panes::kTooManyRecipientsText, 0), 0u);
}

TEST_F(RequestsTest, MenuEncryptToOthersAsksForRecipients) {
    OpenFrame();
    int asked = 0;
    panes::TheAppContext().chooseRecipients = [&](QWidget*, std::string&, int) {
        ++asked;
        return false;
    };
    left_->list()->SelectNames({"a.txt"});
    QMenu* menu = left_->BuildContextMenu();
    menu->actions().at(1)->trigger();
    delete menu;
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(started_.empty());
}

TEST_F(RequestsTest, DropsOnTheFtpListGoToTheUploadsByTheDropRules) {
    Configure([](store::ConfigStore& config) { config.MouseDropSetup = false; });
    OpenFrame();
    std::vector<std::string> calls;
    panes::AppContext& context = panes::TheAppContext();
    context.uploadEncrypted = [&](bool toSelf) {
        calls.push_back(toSelf ? "encrypted self" : "encrypted others");
    };
    context.uploadPlain = [&] { calls.push_back("plain"); };
    context.uploadDropped = [&](const std::vector<std::string>& paths, bool toSelf) {
        calls.push_back("dropped " + std::to_string(paths.size()) + (toSelf ? " self" : " others"));
    };
    right_->SwitchMode(1);
    left_->list()->SelectNames({"a.txt"});
    std::unique_ptr<QMimeData> rows(left_->list()->DragData());
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(Src("a.txt"))),
                   QUrl::fromLocalFile(QString::fromStdString(Src("b.txt")))});
    const struct {
        const QMimeData* data;
        Qt::KeyboardModifiers mods;
        const char* call;
    } cases[] = {{rows.get(), {}, "encrypted others"},
                 {rows.get(), Qt::ControlModifier, "plain"},
                 {&files, {}, "dropped 2 others"}};
    // The FTP list inside the FTP mode's part.
    QWidget* target = right_->list(1)->findChild<QTreeWidget*>()->viewport();
    for (const auto& c : cases) {
        calls.clear();
        const QPoint at(5, 5);
        QDragEnterEvent enter(at, Qt::CopyAction, c.data, Qt::LeftButton, c.mods);
        QApplication::sendEvent(target, &enter);
        QDropEvent drop(QPointF(at), Qt::CopyAction, c.data, Qt::LeftButton, c.mods);
        QApplication::sendEvent(target, &drop);
        EXPECT_TRUE(enter.isAccepted() && drop.isAccepted()) << c.call;
        ASSERT_TRUE(PumpUntil([&] { return !calls.empty(); })) << c.call;
        EXPECT_EQ(calls, std::vector<std::string>{c.call});
    }
    context.uploadEncrypted = {};
    context.uploadPlain = {};
    context.uploadDropped = {};
    EXPECT_TRUE(started_.empty());
}

}  // namespace
}  // namespace apptest
