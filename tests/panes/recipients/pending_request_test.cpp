// The file manager's "encrypt for other people" request: the frame opens the recipient dialog
// with the request pending; OK encrypts for the chosen people with the real middleware plugin,
// Cancel does nothing. The envelopes are opened with openssl as each recipient.
#include <stdlib.h>

#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "panes/recipients/encrypt_config_dlg.h"
#include "panes/recipients/recipient_picker.h"
#include "store/config_store.h"
#include "tests/app/real_plugin_test_support.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;

class PendingRequestTest : public RealPluginTest {};

TEST_F(PendingRequestTest, OkEncryptsForTheChosenGroupAndAddressWithThePlugin) {
    // The macro declares the `openssl` value that OpenAs uses below to open the envelope as each
    // person.
    ORVO_REQUIRE_PROGRAM(openssl, "openssl");
    // Alice is created without the second argument, unlike the others, and she can open the result
    // at the end although nobody chose her; Dave gets an identity only so that the last check has
    // someone who was not chosen.
    CreateIdentity("alice@example.com");
    for (const char* other :
         {"bob@example.com", "carol@example.com", "dave@example.com", "erin@example.com"})
        CreateIdentity(other, false);
    {
        // The group is saved before MakeFrame, so the dialog the frame opens reads it from the
        // stored configuration.
        store::ConfigStore config;
        config.LoadConfig();
        config.GroupLinkMan["team"] = {{"Bob", "bob@example.com"}, {"Carol", "carol@example.com"}};
        ASSERT_EQ(config.SaveConfig(), 0);
    }
    auto frame = MakeFrame();
    const fs::path source = testsupport::WriteFile(Work() / "docs" / "plan.txt", "for the team");

    // The handler is registered before Dispatch because Dispatch is the call that opens the
    // dialog; the handler then runs inside its modal loop.
    WhenModal<panes::DuzazEncryptConfigDlg>([](panes::DuzazEncryptConfigDlg* dialog) {
        panes::CSelectOtherIBC* page = dialog->page();
        QListWidget* suggestions = page->suggestionList();
        // Groups appear in the suggestions under the prefixed name, and exactly one such entry
        // must exist before it is selected.
        const auto team = suggestions->findItems(QStringLiteral("(组)team"), Qt::MatchExactly);
        ASSERT_EQ(team.size(), 1);
        team[0]->setSelected(true);
        // button1191 moves the selected suggestions into the chosen list, and button1 below is OK.
        QTest::mouseClick(page->findChild<QPushButton*>("button1191"), Qt::LeftButton);
        page->AddChosen(QStringLiteral("erin@example.com"));
        QTest::mouseClick(dialog->findChild<QPushButton*>("button1"), Qt::LeftButton);
    });
    // Dispatch only reports that the dialog was opened; the encryption runs afterwards, which is
    // why the test pumps events until the output exists and no job remains.
    EXPECT_EQ(frame->Dispatch(*Request(source)), engine::DispatchResult::RecipientsOpened);
    const fs::path output = Work() / "docs" / "plan.txt.P7M";
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(output) && NoJobLeft(); }, 60s));
    // The streamed message is built only when the expectation fails, so texts()[0] is read only
    // when at least one message box was shown.
    EXPECT_TRUE(boxes_->texts().empty()) << boxes_->texts()[0];

    // The group expands to Bob and Carol, and Erin was added by address; together with Alice these
    // are the four who must read the plain text.
    for (const char* reader :
         {"alice@example.com", "bob@example.com", "carol@example.com", "erin@example.com"})
        EXPECT_EQ(OpenAs(openssl, reader, output), "for the team") << reader;
    EXPECT_EQ(OpenAs(openssl, "dave@example.com", output), std::nullopt);

    // The group's own name is stored, not its members, joined by ';' in the chosen list's order.
    EXPECT_EQ(panes::TheAppContext().ChosenRecipients, "(组)team;erin@example.com");
    store::ConfigStore config;
    config.LoadConfig();
    // The configuration remembers the two entries as chosen; the group is kept as one entry and is
    // not expanded.
    ASSERT_EQ(config.latelyLinkMan.size(), 2u);
    EXPECT_EQ(config.latelyLinkMan[0].Accountname, "(组)team");
    EXPECT_EQ(config.latelyLinkMan[1].Accountname, "erin@example.com");
}

TEST_F(PendingRequestTest, CancelStartsNothingAndKeepsThePreviousChoice) {
    CreateIdentity("alice@example.com");
    auto frame = MakeFrame();
    const fs::path source = testsupport::WriteFile(Work() / "docs" / "plan.txt", "kept");
    // watch.seen collects what the watch records while the test runs; it must stay empty after
    // Cancel.
    ProgressDialogWatch watch;
    WhenModal<panes::DuzazEncryptConfigDlg>([](panes::DuzazEncryptConfigDlg* dialog) {
        dialog->page()->AddChosen(QStringLiteral("bob@example.com"));
        // button2 is Cancel. Bob is added first, so there is a choice that Cancel must throw away.
        QTest::mouseClick(dialog->findChild<QPushButton*>("button2"), Qt::LeftButton);
    });
    EXPECT_EQ(frame->Dispatch(*Request(source)), engine::DispatchResult::RecipientsOpened);
    // The short pump gives a job that was started anyway time to show a dialog or write the output
    // before the checks.
    PumpFor(100ms);
    EXPECT_TRUE(watch.seen.empty());
    EXPECT_FALSE(fs::exists(Work() / "docs" / "plan.txt.P7M"));
    EXPECT_EQ(testsupport::ReadFile(source), "kept");
    // The context still holds the value it had before the dialog opened; Bob, who was added and
    // then cancelled, never reaches it.
    EXPECT_EQ(panes::TheAppContext().ChosenRecipients, "earlier@example.com");
}

}  // namespace
}  // namespace apptest
