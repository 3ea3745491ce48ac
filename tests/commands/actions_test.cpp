// The commands' decisions with recording collaborators: what reaches the jobs, the queue, the
// settings sheet and the FTP session for each action and mode, and what is refused.
#include <gtest/gtest.h>

#include <functional>

#include "commands/actions.h"
#include "engine/pipeline/pipeline_messages.h"
#include "store/config_store.h"
#include "tests/commands/recording_collaborators.h"
#include "tests/support/scripted_message_box.h"

namespace {

using commands::Outcome;
using commands::Readers;
using commands::RightPaneMode;
using commandtest::Seen;

// This address is the user's own identity in every default configuration.
constexpr const char* kSelf = "me@example.com";

class ActionsTest : public testing::Test {
  protected:
    // The refusal loop also calls this to restore the stored settings and both panes between
    // cases: two plain files on the left, one encrypted file in the box on the right.
    void SetUp() override {
        Configure([](store::ConfigStore&) {});
        places_.left = {"/home/u/plain/a.txt", "/home/u/plain/b.txt"};
        places_.right = {"/home/u/box/a.txt.P7M"};
    }
    // Starts from the stored configuration and resets the three settings the tests rely on, then
    // applies change, so each call undoes earlier changes to those three. An ASSERT here aborts
    // only this helper.
    void Configure(const std::function<void(store::ConfigStore&)>& change) {
        store::ConfigStore config;
        config.LoadConfig();
        config.SelfAddress = kSelf;
        config.EncryptRule = 0;
        config.MouseDropSetup = true;
        change(config);
        ASSERT_EQ(config.SaveConfig(), 0);
    }
    // A fresh Actions per gesture, wired to the recorder and to the current places_ and share_.
    commands::Actions Make() { return commands::Actions(recorder_.With(places_, share_)); }

    commandtest::FakePlaces places_;
    commandtest::FakeShare share_;
    commandtest::Recorder recorder_;
    // Kept for the fixture's lifetime; the refusal test makes its own per case to read what was
    // shown.
    testsupport::ScriptedMessageBoxes boxes_;
};

TEST_F(ActionsTest, TheEncryptionRuleDecidesPackingAndTarget) {
    // Rule 0 keeps files apart and targets the box folder. Rule 1 packs the selection into one
    // archive whose expected name comes from b.txt, the last left item.
    const struct {
        int rule;
        int pack;
        const char* target;
    } cases[] = {{0, 0, "/home/u/box"}, {1, 1, "/home/u/box/b.txt.zip.P7M"}};
    for (const auto& c : cases) {
        Configure([&](store::ConfigStore& config) { config.EncryptRule = c.rule; });
        // Cleared for each rule, so front() is the request made under that rule.
        recorder_.requests.clear();
        EXPECT_EQ(Make().EncryptSelection(Readers::Self), Outcome::Started);
        ASSERT_EQ(recorder_.requests.size(), 1u);
        const Seen& seen = recorder_.requests.front();
        EXPECT_EQ(seen.pack, c.pack) << c.rule;
        EXPECT_EQ(seen.target, c.target) << c.rule;
        // Encrypting for oneself is an internal request from the local box into the box, with self
        // as own identity and sole recipient, over the whole left selection.
        EXPECT_EQ(seen.kind, engine::kKindInternal);
        EXPECT_EQ(seen.origin, static_cast<int>(RightPaneMode::LocalBox));
        EXPECT_EQ(seen.toBox, 1);
        EXPECT_EQ(seen.own, kSelf);
        EXPECT_EQ(seen.items, places_.left);
        EXPECT_EQ(seen.recipients, std::vector<std::string>{kSelf});
    }
}

TEST_F(ActionsTest, ChosenPeopleAreAskedForAndACancelStopsEverything) {
    EXPECT_EQ(Make().EncryptSelection(Readers::Chosen), Outcome::Started);
    // The expected order is choose, then resolve the recorder's preset choice, then start, and the
    // resolved address becomes the only recipient.
    EXPECT_EQ(recorder_.calls,
              (std::vector<std::string>{"choose", "resolve bob@example.com", "start"}));
    EXPECT_EQ(recorder_.requests.at(0).recipients, std::vector<std::string>{"bob@example.com"});

    recorder_.calls.clear();
    // With no choice made, Choose returns false and nothing after it runs.
    recorder_.chosen.reset();
    EXPECT_EQ(Make().EncryptSelection(Readers::Chosen), Outcome::Cancelled);
    EXPECT_EQ(recorder_.calls, std::vector<std::string>{"choose"});

    // Recipients that do not all fit: nothing is encrypted.
    recorder_.calls.clear();
    recorder_.chosen = "bob@example.com";
    // Resolving fails here, so the request is refused before it starts.
    recorder_.resolves = false;
    EXPECT_EQ(Make().EncryptSelection(Readers::Chosen), Outcome::Refused);
    EXPECT_EQ(recorder_.calls, (std::vector<std::string>{"choose", "resolve bob@example.com"}));
}

TEST_F(ActionsTest, WithoutAnOwnIdentityTheRequestIsParkedInTheSettingsSheet) {
    // With no own address, resolve is tried with an empty string, then the request is parked for
    // the settings sheet.
    Configure([](store::ConfigStore& config) { config.SelfAddress.clear(); });
    EXPECT_EQ(Make().EncryptSelection(Readers::Self), Outcome::Parked);
    EXPECT_EQ(recorder_.calls, (std::vector<std::string>{"resolve ", "park encrypt"}));

    // The wizard's filled request takes the same way.
    recorder_.calls.clear();
    // A request filled elsewhere and handed to Submit is parked too, with no choose or resolve
    // step.
    auto filled = engine::NewRequest();
    filled->AddItem("/home/u/plain/a.txt");
    EXPECT_EQ(Make().encrypt().Submit(*filled), Outcome::Parked);
    // Once the own address is back, the same request starts.
    Configure([](store::ConfigStore&) {});
    EXPECT_EQ(Make().encrypt().Submit(*filled), Outcome::Started);
    EXPECT_EQ(recorder_.calls, (std::vector<std::string>{"park encrypt", "start"}));
}

TEST_F(ActionsTest, RefusalsAreToldAndReachNoCollaborator) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::function<Outcome(commands::Actions&)> act;
        std::string told;  // empty: nothing shown
    };
    // Every case must be refused and reach no recorded collaborator. It must also show exactly the
    // given text, or no box at all when the text is empty.
    const std::vector<Case> cases = {
        {"packed, nothing selected",
         [&] {
             // With the packing rule, an empty selection is told; one by one (the next case), an
             // empty selection stays silent.
             Configure([](store::ConfigStore& config) { config.EncryptRule = 1; });
             places_.left.clear();
         },
         [](commands::Actions& a) { return a.EncryptSelection(Readers::Self); },
         commands::kSelectToEncryptText},
        {"one by one, nothing selected", [&] { places_.left.clear(); },
         [](commands::Actions& a) { return a.EncryptSelection(Readers::Self); }, ""},
        {"share not connected",
         [&] {
             // A share pane that is not connected refuses encryption with a message.
             places_.mode = RightPaneMode::Share;
             share_.connected = false;
         },
         [](commands::Actions& a) { return a.EncryptSelection(Readers::Self); },
         commands::kShareNotConnectedText},
        {"share root",
         [&] {
             // At the share's root, encrypting for chosen people is refused with a message, while
             // the left menu's one-by-one path refuses silently.
             places_.mode = RightPaneMode::Share;
             share_.atRoot = true;
         },
         [](commands::Actions& a) { return a.EncryptSelection(Readers::Chosen); },
         commands::kShareRootText},
        {"share root by the menu, one by one: silent",
         [&] {
             places_.mode = RightPaneMode::Share;
             share_.atRoot = true;
         },
         [](commands::Actions& a) { return a.LeftMenuEncrypt(); }, ""},
        {"more than 260 items",
         [&] { places_.left.assign(engine::kMaxRequestItems + 1, "/home/u/plain/x"); },
         [](commands::Actions& a) { return a.EncryptSelection(Readers::Self); },
         engine::kTooManyItemsText},
        {"nothing selected to decrypt", [&] { places_.right.clear(); },
         [](commands::Actions& a) { return a.DecryptSelection(); }, commands::kSelectToDecryptText},
        {"decrypt in share mode", [&] { places_.mode = RightPaneMode::Share; },
         [](commands::Actions& a) { return a.DecryptSelection(); }, commands::kSelectToDecryptText},
        {"files from the file manager while no share is connected",
         [&] {
             // Files dropped from the file manager meet the same refusal as a selection while the
             // share is not connected.
             places_.mode = RightPaneMode::Share;
             share_.connected = false;
         },
         [](commands::Actions& a) { return a.FilesDropped({"/tmp/x"}); },
         commands::kShareNotConnectedText},
        {"ctrl-drop outside FTP mode", [] {},
         [](commands::Actions& a) { return a.LeftRowsDropped(true); }, ""},
    };
    for (const Case& c : cases) {
        // Each arrange changes config, panes and share, so each case restarts from SetUp's state,
        // the local box mode and a default share. Requests are not cleared, since only calls are
        // checked.
        SetUp();
        places_.mode = RightPaneMode::LocalBox;
        share_ = {};
        recorder_.calls.clear();
        // A fresh script per case, read at the end for what this case showed.
        testsupport::ScriptedMessageBoxes boxes;
        c.arrange();
        commands::Actions actions = Make();
        EXPECT_EQ(c.act(actions), Outcome::Refused) << c.name;
        EXPECT_TRUE(recorder_.calls.empty()) << c.name;
        const std::vector<std::string> told =
            c.told.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.told};
        EXPECT_EQ(boxes.texts(), told) << c.name;
    }
}

TEST_F(ActionsTest, ShareModeEncryptsIntoTheSharesFolder) {
    // Share mode targets the share's current folder, keeps the share as origin and does not write
    // into the box.
    places_.mode = RightPaneMode::Share;
    EXPECT_EQ(Make().EncryptSelection(Readers::Self), Outcome::Started);
    ASSERT_EQ(recorder_.requests.size(), 1u);
    EXPECT_EQ(recorder_.requests[0].target, "/share/docs");
    EXPECT_EQ(recorder_.requests[0].origin, static_cast<int>(RightPaneMode::Share));
    EXPECT_EQ(recorder_.requests[0].toBox, 0);
}

TEST_F(ActionsTest, ShareModeDecryptsTheShareSelectionNotTheBoxSelection) {
    places_.mode = RightPaneMode::Share;
    // The share's own selection is decrypted into the left folder, and the box's right selection
    // is ignored.
    share_.selection = {"smb://srv/data/a.P7M", "smb://srv/data/b.P7M"};
    EXPECT_EQ(Make().DecryptSelection(), Outcome::Started);
    ASSERT_EQ(recorder_.requests.size(), 1u);
    EXPECT_EQ(recorder_.requests[0].kind, engine::kKindDecrypt);
    EXPECT_EQ(recorder_.requests[0].items, share_.selection);
    EXPECT_EQ(recorder_.requests[0].target, "/home/u/plain");
}

TEST_F(ActionsTest, DecryptionsGoIntoTheLeftFolder) {
    EXPECT_EQ(Make().DecryptSelection(), Outcome::Started);
    EXPECT_EQ(Make().OpenEncrypted("/elsewhere/c.P7M"), Outcome::Started);
    // Decryptions go through the queue's Add, which records the request before answering, so a
    // refusing queue still leaves a third snapshot while the gesture reports Refused.
    recorder_.queueTakes = false;
    EXPECT_EQ(Make().DecryptSelection(), Outcome::Refused);  // nothing the queue could take
    ASSERT_EQ(recorder_.requests.size(), 3u);
    EXPECT_EQ(recorder_.requests[0].kind, engine::kKindDecrypt);
    EXPECT_EQ(recorder_.requests[0].target, "/home/u/plain");
    EXPECT_EQ(recorder_.requests[0].items, places_.right);
    // Opening one encrypted file elsewhere decrypts just that file.
    EXPECT_EQ(recorder_.requests[1].items, std::vector<std::string>{"/elsewhere/c.P7M"});
}

// The gestures that mean "encrypt for oneself" (the button, a drop of left rows, a drop of the
// same files from the file manager with the rule that packs) hand over the same request.
TEST_F(ActionsTest, EveryGestureForEncryptingForOneselfMakesTheSameRequest) {
    // With the packing rule, the button, a left-row drop and a drop of the same paths from the
    // file manager must record equal snapshots.
    Configure([](store::ConfigStore& config) { config.EncryptRule = 1; });
    Make().EncryptSelection(Readers::Self);
    Make().LeftRowsDropped(false);
    Make().FilesDropped(places_.left);
    ASSERT_EQ(recorder_.requests.size(), 3u);
    EXPECT_EQ(recorder_.requests[1], recorder_.requests[0]);
    EXPECT_EQ(recorder_.requests[2], recorder_.requests[0]);

    // The drop setting "for other people" makes the drops ask for recipients.
    Configure([](store::ConfigStore& config) { config.MouseDropSetup = false; });
    recorder_.calls.clear();
    Make().LeftRowsDropped(false);
    // The first collaborator reached is now the recipient chooser.
    EXPECT_EQ(recorder_.calls.front(), "choose");
}

TEST_F(ActionsTest, FtpModeUploadsAndDownloads) {
    // In FTP mode no request is built, and each gesture becomes one FTP call, in order: self,
    // chosen, left drop, ctrl-drop as a plain upload, file-manager drop, left menu for others, and
    // decrypt as a download.
    places_.mode = RightPaneMode::Ftp;
    Make().EncryptSelection(Readers::Self);
    Make().EncryptSelection(Readers::Chosen);
    Make().LeftRowsDropped(false);
    Make().LeftRowsDropped(true);
    Make().FilesDropped({"/tmp/x"});
    Make().LeftMenuEncrypt();
    Make().DecryptSelection();
    // The left paths as the recorder joins them, comma-separated in selection order.
    const std::string left = "/home/u/plain/a.txt,/home/u/plain/b.txt";
    EXPECT_EQ(
        recorder_.calls,
        (std::vector<std::string>{
            "upload encrypted " + left + " self", "upload encrypted " + left + " others",
            "upload encrypted " + left + " self", "upload plain " + left,
            "upload dropped /tmp/x self", "upload encrypted " + left + " others", "download"}));
    // Nothing reached Start, Add or a Park carrying a request.
    EXPECT_TRUE(recorder_.requests.empty());
}

}  // namespace
