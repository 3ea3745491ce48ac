// The requests the pane actions build, caught before they reach a job: packing and targets by
// rule, recipients and groups, the waiting request without an own identity, the share checks and
// the bounds of the request record.
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>
#include <filesystem>

#include "app/main_frame.h"
#include "app/pending_request.h"
#include "commands/decrypt_command.h"
#include "commands/encrypt_command.h"
#include "engine/crypt_request.h"
#include "engine/pipeline/pipeline_messages.h"
#include "panes/bars/action_button_bar.h"
#include "panes/files/app_context.h"
#include "panes/files/dir_list_ctrl.h"
#include "panes/files/left_pane.h"
#include "panes/files/right_pane.h"
#include "panes/recipients/recipient_resolution.h"
#include "store/config_store.h"
#include "tests/app/app_test_support.h"
#include "tests/app/scripted_collaborators.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;
// The own address that Configure saves as SelfAddress; encrypt-for-self requests are expected to
// carry it both as own identity and as their only recipient.
constexpr const char* kSelf = "alice@example.com";

// A plain copy of the fields a captured request exposes, so requests from the callbacks can be
// compared with == once the request itself is gone; -1 in an int field means the request was never
// caught.
struct Caught {
    std::string target;
    std::string own;
    int pack = -1;
    int origin = -1;
    int kind = -1;
    int toBox = -1;
    std::vector<std::string> items;
    std::vector<std::string> recipients;
    bool operator==(const Caught&) const = default;
};

// Reads every field through the request's accessors and copies items and recipients by index, so
// comparisons between Caught values also check their order.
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
    // Each test starts with an empty box folder and a source folder holding a.txt and b.txt, each
    // containing its own name, and with a saved base configuration.
    void SetUp() override {
        AppTest::SetUp();
        box_ = Work() / "box";
        source_ = Work() / "source";
        fs::create_directories(box_);
        for (const char* name : {"a.txt", "b.txt"})
            testsupport::WriteFile(source_ / name, name);
        // The no-op change still writes the base settings, so tests that never call Configure run
        // on a known saved config.
        Configure([](store::ConfigStore&) {});
    }
    void TearDown() override {
        // The frame goes first, then the left path shared through the app context is cleared, so
        // the next test does not start from this test's folder.
        frame_.reset();
        panes::TheAppContext().LeftPath.clear();
        AppTest::TearDown();
    }
    // Loads what is on disk, overwrites the base fields, lets the caller change any of them
    // afterwards and saves; a non-zero SaveConfig result fails the test at once.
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
    void OpenFrame(commands::FtpTransfers* ftp = nullptr) {
        // Started requests and parked (waiting) requests are caught into separate lists, so a test
        // can tell which path a request took.
        caught_.started = [this](const engine::CryptRequest& r) { started_.push_back(Catch(r)); };
        caught_.parked = [this](const engine::CryptRequest& r) { waiting_.push_back(Catch(r)); };
        app::FrameCollaborators stand;
        stand.jobs = &caught_;
        stand.parking = &caught_;
        stand.recipients = &choice_;
        stand.share = &share_;
        stand.ftp = ftp;
        // Jobs, parking, recipient choice and share checks all go to the fixture's scripted
        // collaborators; ftp stays null unless a test passes its own.
        frame_ = MakeFrame(stand);
        frame_->settingsSheet()->hide();
        left_ = frame_->leftPane();
        right_ = frame_->rightPane();
        ASSERT_TRUE(left_ && right_);
        // Every test begins with the left list showing a.txt and b.txt.
        left_->list()->ShowFolder(source_.string());
    }
    std::string Src(const char* name) const { return (source_ / name).string(); }

    fs::path box_, source_;
    std::unique_ptr<app::CMainFrame> frame_;
    panes::CLeftPane* left_ = nullptr;
    panes::CRightPane* right_ = nullptr;
    std::vector<Caught> started_, waiting_;
    CaughtRequests caught_;
    ScriptedRecipientChoice choice_;
    ScriptedShare share_;
};

// Rule 0 keeps the items separate (pack 0) with the box folder as target; rules 1 and 2 pack them
// (pack 1) into one file in the box named b.txt.zip.P7M.
TEST_F(RequestsTest, EncryptionRuleDecidesPackingAndTarget) {
    const struct {
        int rule;
        int pack;
        std::string target;
    } cases[] = {{0, 0, box_.string()},
                 {1, 1, (box_ / "b.txt.zip.P7M").string()},
                 {2, 1, (box_ / "b.txt.zip.P7M").string()}};
    for (const auto& c : cases) {
        // Each case saves its rule before opening a new frame; the frame is reset at the end of
        // the loop body.
        Configure([&](store::ConfigStore& config) { config.EncryptRule = c.rule; });
        OpenFrame();
        // The list starts sorted by names, ascending: a.txt, b.txt.
        ASSERT_EQ(left_->list()->SortColumn(), panes::kColumnName);
        ASSERT_TRUE(left_->list()->Ascending());
        // The names are selected in reverse, yet the items come out a.txt, b.txt, and the packed
        // name still comes from b.txt.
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
        // Clearing and resetting makes the next case's assertion count only its own request.
        started_.clear();
        frame_.reset();
    }
    // No message box was shown in any of the three cases.
    EXPECT_TRUE(boxes_->texts().empty());
}

// "Encrypt for oneself" by the button, by a drop of the left rows, by files dropped from the
// file manager and by the file manager's menu item: each reaches the one encryption command
// with the same files.
TEST_F(RequestsTest, EveryGestureForEncryptingForOneselfReachesTheSameCommand) {
    // Rule 1 packs, so each gesture yields one request with a single target that can be compared.
    Configure([](store::ConfigStore& config) { config.EncryptRule = 1; });
    OpenFrame();
    frame_->show();
    ASSERT_EQ(left_->list()->SortColumn(), panes::kColumnName);  // names ascending from the start
    left_->list()->SelectNames({"a.txt", "b.txt"});
    // Sends the enter event and then the drop at the same point; it returns true only when the
    // widget accepted both.
    auto drop = [](QWidget* target, const QMimeData* data) {
        const QPoint at(5, 5);
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, {});
        QApplication::sendEvent(target, &enter);
        QDropEvent dropped(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, {});
        QApplication::sendEvent(target, &dropped);
        return enter.isAccepted() && dropped.isAccepted();
    };

    QTest::mouseClick(frame_->actionBar()->button(panes::kButtonEncryptSelf), Qt::LeftButton);
    ASSERT_EQ(started_.size(), 1u);
    // The drag data for the selected rows, owned here.
    std::unique_ptr<QMimeData> rows(left_->list()->DragData());
    ASSERT_TRUE(drop(right_->localList()->viewport(), rows.get()));
    // The drop's request can arrive after sendEvent returns, so the event loop is pumped until it
    // shows up.
    ASSERT_TRUE(PumpUntil([&] { return started_.size() == 2; }));
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(Src("a.txt"))),
                   QUrl::fromLocalFile(QString::fromStdString(Src("b.txt")))});
    ASSERT_TRUE(drop(right_->localList()->viewport(), &files));
    ASSERT_TRUE(PumpUntil([&] { return started_.size() == 3; }));
    // Builds the request the way the file manager would, with kind and box set by hand, and hands
    // it straight to Dispatch.
    auto outside = engine::NewRequest();
    outside->Kind = engine::kKindEncryptSelf;
    outside->ToBox = 1;
    ASSERT_TRUE(outside->AddItem(Src("a.txt")) && outside->AddItem(Src("b.txt")));
    EXPECT_EQ(frame_->Dispatch(*outside), engine::DispatchResult::EncryptionStarted);

    ASSERT_EQ(started_.size(), 4u);
    const Caught& button = started_[0];
    EXPECT_EQ(button.items, (std::vector<std::string>{Src("a.txt"), Src("b.txt")}));
    EXPECT_EQ(button.target, (box_ / "b.txt.zip.P7M").string());
    // The row drop and the file drop produce requests equal to the button's in every caught field.
    EXPECT_EQ(started_[1], button);
    EXPECT_EQ(started_[2], button);
    // The file manager's request keeps its own rules (named after the first item, from outside).
    EXPECT_EQ(started_[3].items, button.items);
    // The outside request is named after a.txt with an upper-case ZIP, unlike the window's
    // b.txt.zip.P7M.
    EXPECT_EQ(started_[3].target, (box_ / "a.txt.ZIP.P7M").string());
    using commands::Requester;
    // One requester is recorded per started request, in the order they started.
    EXPECT_EQ(caught_.requesters, (std::vector<Requester>{Requester::Window, Requester::Window,
                                                          Requester::Window, Requester::Outside}));
    EXPECT_TRUE(boxes_->texts().empty());
}

// A "(组)" token stands for a group: Team expands to its members in the order they were added, and
// the unknown group "(组)Nobody" adds no address.
TEST_F(RequestsTest, RecipientsForOthersExpandGroupsAndAreRecorded) {
    Configure([](store::ConfigStore& config) {
        config.AddGroup("Team");
        config.AddContact("Team", {"Carol", "carol@example.com"});
        config.AddContact("Team", {"Dave", "dave@example.com"});
    });
    OpenFrame();
    choice_.answer = [](std::string& chosen) {
        chosen = "bob@example.com;(组)Team;(组)Nobody";
        return true;
    };
    left_->list()->SelectNames({"a.txt"});
    left_->EncryptSelection(false);
    ASSERT_EQ(started_.size(), 1u);
    EXPECT_EQ(
        started_[0].recipients,
        (std::vector<std::string>{"bob@example.com", "carol@example.com", "dave@example.com"}));
    // Reloads the config from disk to check that each chosen token, with group tokens unexpanded
    // and the unknown group included, was saved among the recent contacts.
    store::ConfigStore config;
    config.LoadConfig();
    std::vector<std::string> recent;
    for (const auto& entry : config.latelyLinkMan)
        recent.push_back(entry.Accountname);
    for (const char* token : {"bob@example.com", "(组)Team", "(组)Nobody"})
        EXPECT_NE(std::find(recent.begin(), recent.end(), token), recent.end()) << token;
}

// With the self address cleared, the request is parked instead of started, keeping its item and
// the box as target.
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

// Nothing is selected in either run: rule 0 (one by one) shows nothing, and rule 1 (packed) shows
// the one kSelectToEncryptText message.
TEST_F(RequestsTest, NothingSelectedPackedSaysSoOneByOneIsSilent) {
    for (int rule : {0, 1}) {
        Configure([&](store::ConfigStore& config) { config.EncryptRule = rule; });
        OpenFrame();
        left_->list()->clearSelection();
        left_->EncryptSelection(true);
        frame_.reset();
    }
    EXPECT_TRUE(started_.empty());
    EXPECT_EQ(boxes_->texts(), std::vector<std::string>{commands::kSelectToEncryptText});
}

// In share mode, a request made at the share's root is refused with kShareRootText and nothing
// starts; once the share is below the root, the request targets the share folder.
TEST_F(RequestsTest, ShareModeChecksThenEncryptsIntoTheShareFolder) {
    OpenFrame();
    share_.connected = true;
    share_.atRoot = true;
    share_.folder = (Work() / "share" / "docs").string();
    right_->SwitchMode(panes::RightPage::Share);
    left_->list()->SelectNames({"a.txt"});
    left_->EncryptSelection(true);
    EXPECT_EQ(boxes_->texts(), std::vector<std::string>{commands::kShareRootText});
    EXPECT_TRUE(started_.empty());
    share_.atRoot = false;
    left_->EncryptSelection(true);
    ASSERT_EQ(started_.size(), 1u);
    EXPECT_EQ(started_[0].target, (Work() / "share" / "docs").string());
    // Origin 3 here, against 1 for the encryption box.
    EXPECT_EQ(started_[0].origin, 3);  // the sources stay
}

// The whole 261-file selection is refused with a single kTooManyItemsText; no request is started
// with only part of it.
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
    EXPECT_EQ(boxes_->texts()[0], engine::kTooManyItemsText);

    // A path longer than the socket's fixed record holds is limited only by the system.
    std::string deep = Work().string();
    // Appends 26-character segments until the path passes 300 characters.
    while (deep.size() < 300)
        deep += "/a-rather-long-folder-name";
    testsupport::WriteFile(fs::path(deep) / "file.txt", "x");
    left_->list()->ShowFolder(deep);
    left_->list()->SelectNames({"file.txt"});
    left_->EncryptSelection(true);
    // The long path is accepted unchanged, and the message count stays at the one from the refusal
    // above.
    ASSERT_EQ(started_.size(), 1u);
    EXPECT_EQ(started_[0].items, std::vector<std::string>{deep + "/file.txt"});
    EXPECT_EQ(boxes_->texts().size(), 1u);
}

// A group of 261 contacts is more than the request's recipient slots, so the request is refused
// instead of being started with fewer recipients.
TEST_F(RequestsTest, GroupsBeyondTheRecipientSlotsAreRefused) {
    Configure([](store::ConfigStore& config) {
        config.AddGroup("Everyone");
        for (int i = 0; i < 261; ++i) {
            const std::string address = "person" + std::to_string(i) + "@example.com";
            // Each contact uses its address as both name and address.
            config.AddContact("Everyone", {address, address});
        }
    });
    OpenFrame();
    choice_.answer = [](std::string& chosen) {
        chosen = "(组)Everyone";
        return true;
    };
    left_->list()->SelectNames({"a.txt"});
    left_->EncryptSelection(false);
    EXPECT_TRUE(started_.empty());
    ASSERT_EQ(boxes_->texts().size(), 1u);
    // rfind at position 0 checks only that the message begins with kTooManyRecipientsText.
    EXPECT_EQ(boxes_->texts()[0].rfind(panes::kTooManyRecipientsText, 0), 0u);
}

// The last action of the context menu asks for recipients exactly once; the scripted answer false
// cancels, so nothing starts.
TEST_F(RequestsTest, MenuEncryptToOthersAsksForRecipients) {
    OpenFrame();
    int asked = 0;
    choice_.answer = [&](std::string&) {
        ++asked;
        return false;
    };
    left_->list()->SelectNames({"a.txt"});
    QMenu* menu = left_->BuildContextMenu();
    QAction* encrypt = menu->actions().back();
    ASSERT_EQ(encrypt->text(), QStringLiteral("文件加密->"));
    encrypt->trigger();
    // The test deletes the menu it was handed.
    delete menu;
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(started_.empty());
}

// With MouseDropSetup off, a row drop asks for an encrypted upload for others, a row drop with
// Ctrl for a plain upload, and a drop of two files for UploadDropped with two paths for others.
TEST_F(RequestsTest, DropsOnTheFtpListGoToTheUploadsByTheDropRules) {
    Configure([](store::ConfigStore& config) { config.MouseDropSetup = false; });
    // Records the uploads the drops ask for.
    struct Uploads : commands::FtpTransfers {
        // One entry per call, naming the call and its self/others choice, so each drop can be
        // matched to exactly one upload.
        std::vector<std::string> calls;
        void UploadEncryptedSelection(const std::vector<std::string>&, bool toSelf) override {
            calls.push_back(toSelf ? "encrypted self" : "encrypted others");
        }
        void UploadPlainSelection(const std::vector<std::string>&) override {
            calls.push_back("plain");
        }
        void UploadDropped(const std::vector<std::string>& paths, bool toSelf) override {
            calls.push_back("dropped " + std::to_string(paths.size()) +
                            (toSelf ? " self" : " others"));
        }
        void DownloadSelected() override { calls.push_back("download"); }
    } uploads;
    OpenFrame(&uploads);
    std::vector<std::string>& calls = uploads.calls;
    right_->SwitchMode(panes::RightPage::Ftp);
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
        // The upload call can come after the events return, so the loop is pumped until one is
        // recorded, and then exactly that one must be there.
        ASSERT_TRUE(PumpUntil([&] { return !calls.empty(); })) << c.call;
        EXPECT_EQ(calls, std::vector<std::string>{c.call});
    }
    frame_.reset();
    // FTP drops only upload; no encryption request reaches the jobs.
    EXPECT_TRUE(started_.empty());
}

}  // namespace
}  // namespace apptest
