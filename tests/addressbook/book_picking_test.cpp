// The recipient dialog's two address books: "个人通讯簿" opens the address-book window in
// picker mode, "Thunderbird 通讯簿" the Thunderbird picker; what is picked lands in the right
// list, and an encryption for a picked group opens for every member.
#include <stdlib.h>

#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>

#include "addressbook/book_texts.h"
#include "addressbook/ui/link_man_info.h"
#include "addressbook/ui/thunderbird_picker_dlg.h"
#include "panes/recipients/encrypt_config_dlg.h"
#include "panes/recipients/recipient_picker.h"
#include "store/config_store.h"
#include "tests/addressbook/thunderbird_fixture.h"
#include "tests/app/real_plugin_test_support.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;
using bookui::CLinkManInfo;
using Strings = std::vector<std::string>;

// Fails the test, naming the missing object, when no button has that object name. Otherwise it
// clicks the button with the left mouse button.
void Click(QWidget* parent, const char* name) {
    auto* button = parent->findChild<QAbstractButton*>(QString::fromUtf8(name));
    ASSERT_NE(button, nullptr) << name;
    QTest::mouseClick(button, Qt::LeftButton);
}

// Picks from the address-book window once it is open: the group, and the rows with these
// addresses when any are given.
void PickWhenOpen(const std::string& group, const Strings& rows = {}) {
    // The handler has to be registered before the click that opens the window, which is why each
    // call below comes just before Click.
    WhenModal<CLinkManInfo>([group, rows](CLinkManInfo* window) {
        EXPECT_TRUE(window->pickerMode());
        window->SelectGroup(group);
        for (int row = 0; row < window->list()->topLevelItemCount(); ++row) {
            QTreeWidgetItem* item = window->list()->topLevelItem(row);
            // Column 1 is the address column. Rows not in `rows` are deselected, so an empty list
            // leaves only the group as the pick.
            item->setSelected(std::find(rows.begin(), rows.end(), item->text(1).toStdString()) !=
                              rows.end());
        }
        Click(window, "buttonPick");
    });
}

// Points HOME at an empty directory under the work area, so no Thunderbird profile exists until a
// test writes one. It also seeds the address book with the groups "team" (Bob, Carol) and "other"
// (Dave).
class BookPickingTest : public RealPluginTest {
  protected:
    void SetUp() override {
        RealPluginTest::SetUp();
        if (const char* home = getenv("HOME"))
            previousHome_ = home;
        home_ = Work() / "home";
        fs::create_directories(home_);
        setenv("HOME", home_.c_str(), 1);
        store::ConfigStore config;
        // Loading first keeps whatever the base fixture has already stored; only the two groups
        // are set on top of it. SaveConfig returns 0 on success.
        config.LoadConfig();
        config.GroupLinkMan["team"] = {{"Bob", "bob@example.com"}, {"Carol", "carol@example.com"}};
        config.GroupLinkMan["other"] = {{"Dave", "dave@example.com"}};
        ASSERT_EQ(config.SaveConfig(), 0);
    }
    void TearDown() override {
        // Puts back the HOME read in SetUp before the base fixture tears down.
        setenv("HOME", previousHome_.c_str(), 1);
        RealPluginTest::TearDown();
    }

    fs::path home_;
    std::string previousHome_;
};

TEST_F(BookPickingTest, PersonalAddressBookAddsPickedGroupsOnceAndPickedAddresses) {
    std::string chosen;
    panes::DuzazEncryptConfigDlg dialog(nullptr, chosen);
    dialog.show();
    panes::CSelectOtherIBC* page = dialog.page();
    EXPECT_EQ(page->findChild<QRadioButton*>("radio1020")->text(), QStringLiteral("个人通讯簿"));
    EXPECT_EQ(page->findChild<QRadioButton*>("radio1021")->text(),
              QStringLiteral("Thunderbird 通讯簿"));

    // Picking the group in two rounds adds its token only once.
    for (int round = 0; round < 2; ++round) {
        PickWhenOpen("team");
        Click(page, "radio1020");
    }
    EXPECT_EQ(page->Chosen(), (Strings{"(组)team"}));

    page->AddChosen("CAROL@example.com");
    PickWhenOpen("team", {"bob@example.com", "carol@example.com"});
    Click(page, "radio1020");
    EXPECT_EQ(page->Chosen(), (Strings{"(组)team", "bob@example.com", "CAROL@example.com"}));

    // Cancel adds nothing.
    WhenModal<CLinkManInfo>([](CLinkManInfo* window) {
        window->SelectGroup("other");
        Click(window, "buttonCancel");
    });
    Click(page, "radio1020");
    EXPECT_EQ(page->Chosen().size(), 3u);
    // No message box appeared anywhere in the test, not even for the cancelled pick.
    EXPECT_TRUE(boxes_->texts().empty());
}

TEST_F(BookPickingTest, ThunderbirdAddressBookAddsTheCheckedAddresses) {
    std::string chosen;
    panes::DuzazEncryptConfigDlg dialog(nullptr, chosen);
    dialog.show();
    // With HOME empty, this choice shows only kNoThunderbirdBooksText and opens no picker.
    Click(dialog.page(), "radio1021");  // no Thunderbird profile yet
    EXPECT_EQ(boxes_->texts(), (Strings{addressbook::kNoThunderbirdBooksText}));

    const fs::path thunderbird = home_ / ".thunderbird";
    testsupport::WriteFile(thunderbird / "profiles.ini",
                           "[Profile0]\nName=default-release\nIsRelative=1\n"
                           "Path=abc.default-release\nDefault=1\n");
    // The triples are (contact, property, value) rows, followed by the list "Team" and its
    // members. So Team holds John and Vera, and Zed is in no list.
    abtest::MakeBook(thunderbird / "abc.default-release" / "abook.sqlite",
                     {{"c1", "DisplayName", "John Smith"},
                      {"c1", "PrimaryEmail", "john@example.org"},
                      {"c2", "DisplayName", "Vera"},
                      {"c2", "PrimaryEmail", "vera@example.org"},
                      {"c3", "DisplayName", "Zed"},
                      {"c3", "PrimaryEmail", "zed@example.org"}},
                     {{"l1", "Team"}}, {{"l1", "c1"}, {"l1", "c2"}});
    WhenModal<bookui::CThunderbirdPickerDlg>([](bookui::CThunderbirdPickerDlg* picker) {
        EXPECT_EQ(picker->windowTitle(), QStringLiteral("Thunderbird 通讯簿"));
        QTreeWidget* rows = picker->rows();
        // The three people come first and the list last, which puts Team at index 3.
        ASSERT_EQ(rows->topLevelItemCount(), 4);
        EXPECT_EQ(rows->topLevelItem(3)->text(0), QStringLiteral("Team"));
        rows->topLevelItem(0)->setCheckState(0, Qt::Checked);  // John
        rows->topLevelItem(3)->setCheckState(0, Qt::Checked);  // Team: John and Vera
        Click(picker, "button1");
    });
    Click(dialog.page(), "radio1021");
    // John, checked directly and again through Team, is added once; Vera comes only through the
    // list; Zed was not checked.
    EXPECT_EQ(dialog.page()->Chosen(), (Strings{"john@example.org", "vera@example.org"}));
    // The only message is the earlier one saying there is no book.
    EXPECT_EQ(boxes_->texts().size(), 1u);
}

TEST_F(BookPickingTest, AnEncryptionForAPickedGroupOpensForEveryMember) {
    // The decryption checks below need the openssl program; the macro gates the test on it.
    ORVO_REQUIRE_PROGRAM(openssl, "openssl");
    CreateIdentity("alice@example.com");
    for (const char* other : {"bob@example.com", "carol@example.com", "dave@example.com"})
        CreateIdentity(other, false);
    auto frame = MakeFrame();
    const fs::path source = testsupport::WriteFile(Work() / "docs" / "plan.txt", "for the team");

    // Handles the recipient dialog that Dispatch opens: it picks the group inside it and confirms
    // with button1.
    WhenModal<panes::DuzazEncryptConfigDlg>([](panes::DuzazEncryptConfigDlg* dialog) {
        PickWhenOpen("team");
        Click(dialog->page(), "radio1020");
        EXPECT_EQ(dialog->page()->Chosen(), (Strings{"(组)team"}));
        Click(dialog, "button1");
    });
    EXPECT_EQ(frame->Dispatch(*Request(source)), engine::DispatchResult::RecipientsOpened);
    const fs::path output = Work() / "docs" / "plan.txt.P7M";
    // Waits up to 60 s for the encrypted .P7M file to appear and for every job to finish.
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(output) && NoJobLeft(); }, 60s));
    EXPECT_TRUE(boxes_->texts().empty()) << boxes_->texts()[0];
    // Each member of "team" can open the file.
    for (const char* reader : {"alice@example.com", "bob@example.com", "carol@example.com"})
        EXPECT_EQ(OpenAs(openssl, reader, output), "for the team") << reader;
    // Dave belongs only to "other" and cannot open it.
    EXPECT_EQ(OpenAs(openssl, "dave@example.com", output), std::nullopt);
    // The recorded choice keeps the group token, not the member addresses it expanded to.
    EXPECT_EQ(panes::TheAppContext().ChosenRecipients, "(组)team");
}

}  // namespace
}  // namespace apptest
