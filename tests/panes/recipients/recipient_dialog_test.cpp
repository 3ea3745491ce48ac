// The recipient dialog driven through its widgets: suggestions from the configuration and the
// key folder, moving and typing entries, the sorted result, OK and Cancel, the address books.
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "panes/recipients/address_book_pickers.h"
#include "panes/recipients/choose_recipients.h"
#include "panes/recipients/encrypt_config_dlg.h"
#include "panes/recipients/recipient_picker.h"
#include "store/config_store.h"
#include "tests/app/app_test_support.h"

namespace apptest {
namespace {

using Strings = std::vector<std::string>;

class RecipientDialogTest : public AppTest {
  protected:
    template <typename T>
    static T* Child(QWidget* parent, const char* name) {
        T* child = parent->findChild<T*>(QString::fromUtf8(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    static void Click(QWidget* parent, const char* name) {
        if (auto* button = Child<QAbstractButton>(parent, name))
            QTest::mouseClick(button, Qt::LeftButton);
    }
    static void Type(panes::CSelectOtherIBC* page, const QString& text) {
        page->edit()->setText(text);
        Click(page, "button1202");
    }
    static void Select(QListWidget* list, const Strings& texts) {
        list->clearSelection();
        for (int row = 0; row < list->count(); ++row) {
            const std::string text = list->item(row)->text().toStdString();
            if (std::find(texts.begin(), texts.end(), text) != texts.end())
                list->item(row)->setSelected(true);
        }
    }
};

TEST_F(RecipientDialogTest, SuggestionsComeFromGroupsKeysAndRecentButNeverTheUser) {
    CreateIdentity("me@example.com");
    CreateIdentity("second@example.com", false);
    store::ConfigStore config;
    config.LoadConfig();
    config.AddRecentRecipient("old@example.com");
    config.AddRecentRecipient("ME@Example.com");  // the user in other letter case
    config.AddRecentRecipient("new@example.com");
    config.GroupLinkMan["team"] = {{"Bob", "bob@example.com"}};
    config.GroupLinkMan["nobody"] = {};  // a group without contacts
    ASSERT_EQ(config.SaveConfig(), 0);

    std::string chosen;
    panes::DuzazEncryptConfigDlg dialog(nullptr, chosen);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("选择可解密人"));
    EXPECT_EQ(dialog.page()->Suggestions(),
              (Strings{"(组)team", "second@example.com", "new@example.com", "old@example.com"}));
}

TEST_F(RecipientDialogTest, TypedAddressesAddOncePerExactTextAndEmptyTextIsRefused) {
    std::string chosen;
    panes::DuzazEncryptConfigDlg dialog(nullptr, chosen);
    dialog.show();
    panes::CSelectOtherIBC* page = dialog.page();

    Type(page, "bob@example.com");
    EXPECT_TRUE(page->edit()->text().isEmpty());
    Type(page, "bob@example.com");
    EXPECT_EQ(page->edit()->text(), QStringLiteral("bob@example.com"));  // kept: nothing added
    EXPECT_EQ(page->Chosen(), (Strings{"bob@example.com"}));
    Type(page, "Bob@Example.com");
    EXPECT_EQ(page->Chosen(), (Strings{"bob@example.com", "Bob@Example.com"}));
    EXPECT_TRUE(boxes_->texts().empty());

    Type(page, "");
    EXPECT_EQ(boxes_->texts(), (Strings{panes::kEmptyIdentityText}));
    EXPECT_EQ(page->Chosen().size(), 2u);
}

TEST_F(RecipientDialogTest, MovedEntriesStaySortedAndOkGivesThemInThatOrder) {
    store::ConfigStore config;
    config.LoadConfig();
    for (const char* address : {"zed@example.com", "Amy@example.com", "kim@example.com"})
        config.AddRecentRecipient(address);
    ASSERT_EQ(config.SaveConfig(), 0);

    std::string chosen = "before";
    panes::DuzazEncryptConfigDlg dialog(nullptr, chosen);
    dialog.show();
    panes::CSelectOtherIBC* page = dialog.page();
    Type(page, "mia@example.com");
    Select(page->suggestionList(), {"zed@example.com", "Amy@example.com"});
    Click(page, "button1191");
    // A double-click moves the entry under the mouse (it becomes the selection).
    QListWidget* suggestions = page->suggestionList();
    const QRect kim =
        suggestions->visualItemRect(suggestions->findItems("kim@example.com", Qt::MatchExactly)[0]);
    QTest::mouseClick(suggestions->viewport(), Qt::LeftButton, Qt::NoModifier, kim.center());
    QTest::mouseDClick(suggestions->viewport(), Qt::LeftButton, Qt::NoModifier, kim.center());
    // An entry already chosen is not doubled.
    Select(page->suggestionList(), {"zed@example.com"});
    Click(page, "button1191");
    EXPECT_EQ(page->Chosen(), (Strings{"Amy@example.com", "kim@example.com", "mia@example.com",
                                       "zed@example.com"}));

    Select(page->chosenList(), {"mia@example.com", "Amy@example.com"});
    Click(page, "button1045");
    EXPECT_EQ(page->Chosen(), (Strings{"kim@example.com", "zed@example.com"}));

    Click(&dialog, "button1");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(chosen, "kim@example.com;zed@example.com");
    EXPECT_EQ(dialog.recipients(), chosen);
}

TEST_F(RecipientDialogTest, OkWithAnEmptyListKeepsTheDialogOpen) {
    std::string chosen = "unchanged";
    panes::DuzazEncryptConfigDlg dialog(nullptr, chosen);
    dialog.show();
    Click(&dialog, "button1");
    EXPECT_EQ(boxes_->texts(), (Strings{panes::kNoRecipientsText}));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_EQ(chosen, "unchanged");
}

TEST_F(RecipientDialogTest, PendingRequestIsNotStartedForFewerPeopleThanChosen) {
    std::string chosen;
    panes::DuzazEncryptConfigDlg dialog(nullptr, chosen);
    auto request = engine::NewRequest();
    request->Kind = engine::kKindEncryptShared;
    ASSERT_TRUE(request->AddItem("/tmp/plan.txt"));
    int started = 0;
    dialog.SetPendingRequest(*request, [&](const engine::CryptRequest&) { ++started; });
    dialog.show();
    for (int i = 0; i < engine::kMaxRequestRecipients + 1; ++i)
        dialog.page()->AddChosen(QStringLiteral("p%1@example.com").arg(i, 3, 10, QChar('0')));
    Click(&dialog, "button1");
    EXPECT_EQ(started, 0);
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(boxes_->texts().size(), 1u);
    EXPECT_EQ(boxes_->texts()[0],
              std::string(panes::kTooManyRecipientsText) + "\np260@example.com");

    // With one fewer the request starts with every chosen recipient and its own fields.
    dialog.page()->chosenList()->item(0)->setSelected(true);
    Click(dialog.page(), "button1045");
    std::unique_ptr<engine::CryptRequest> got;
    dialog.SetPendingRequest(*request, [&](const engine::CryptRequest& ready) {
        ++started;
        got = engine::NewRequest();
        engine::CopyRequest(*got, ready);
    });
    Click(&dialog, "button1");
    ASSERT_EQ(started, 1);
    EXPECT_EQ(got->RecipientCount(), engine::kMaxRequestRecipients);
    EXPECT_EQ(got->RecipientText(0), "p001@example.com");
    EXPECT_EQ(got->ItemText(0), "/tmp/plan.txt");
    EXPECT_EQ(got->Kind, engine::kKindEncryptShared);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// A pending request may carry empty recipient slots (the file manager's record has one); they
// name nobody: the request starts with the chosen people only, and an empty entry is never
// chosen nor remembered.
TEST_F(RecipientDialogTest, EmptyRecipientSlotsOfThePendingRequestNameNobody) {
    std::string chosen;
    panes::DuzazEncryptConfigDlg dialog(nullptr, chosen);
    auto request = engine::NewRequest();
    request->Kind = engine::kKindEncryptShared;
    ASSERT_TRUE(request->AddItem("/tmp/plan.txt"));
    ASSERT_TRUE(request->AddRecipient(""));
    std::unique_ptr<engine::CryptRequest> got;
    dialog.SetPendingRequest(*request, [&](const engine::CryptRequest& ready) {
        got = engine::NewRequest();
        engine::CopyRequest(*got, ready);
    });
    dialog.show();
    EXPECT_FALSE(dialog.page()->AddChosen(QString()));
    EXPECT_TRUE(dialog.page()->AddChosen(QStringLiteral("bob@example.com")));
    Click(&dialog, "button1");
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->RecipientCount(), 1);
    EXPECT_EQ(got->RecipientText(0), "bob@example.com");
    EXPECT_EQ(chosen, "bob@example.com");
    store::ConfigStore config;
    config.LoadConfig();
    ASSERT_EQ(config.latelyLinkMan.size(), 1u);
    EXPECT_EQ(config.latelyLinkMan[0].Accountname, "bob@example.com");
}

TEST_F(RecipientDialogTest, ChooseRecipientsCancelLeavesTheChoiceAndOkReplacesIt) {
    std::string chosen = "earlier@example.com";
    WhenModal<panes::DuzazEncryptConfigDlg>([](panes::DuzazEncryptConfigDlg* dialog) {
        dialog->page()->AddChosen("x@example.com");
        Click(dialog, "button2");
    });
    EXPECT_FALSE(panes::ChooseRecipients(nullptr, chosen, 0));
    EXPECT_EQ(chosen, "earlier@example.com");

    WhenModal<panes::DuzazEncryptConfigDlg>([](panes::DuzazEncryptConfigDlg* dialog) {
        dialog->page()->AddChosen("y@example.com");
        dialog->page()->AddChosen("x@example.com");
        Click(dialog, "button1");
    });
    EXPECT_TRUE(panes::ChooseRecipients(nullptr, chosen, 0));
    EXPECT_EQ(chosen, "x@example.com;y@example.com");
}

TEST_F(RecipientDialogTest, UnifiedSettingsSkipTheDialogAndKeepThePreviousChoice) {
    for (const std::string previous : {"a@example.com;(组)team", ""}) {
        std::string chosen = previous;
        bool appeared = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                appeared = true;
                dialog->reject();
            }
        });
        watch.start(5);
        EXPECT_TRUE(panes::ChooseRecipients(nullptr, chosen, 1));
        PumpFor(30ms);
        EXPECT_FALSE(appeared);
        EXPECT_EQ(chosen, previous);
    }
}

// The address books' pickers (the real windows are tested with the address book): picked
// entries join the list unless it holds them in any letter case.
TEST_F(RecipientDialogTest, AddressBookPickersFillTheList) {
    std::string chosen;
    QWidget* pickerParent = nullptr;
    panes::SetOwnAddressBookPicker([&](QWidget* parent) {
        pickerParent = parent;
        return Strings{"Zoe@example.com", "", "AL@example.com", "(组)team"};
    });
    panes::SetSystemAddressBookPicker([&](QWidget*) {
        return Strings{"zoe@example.com", "tb@example.org"};
    });
    panes::DuzazEncryptConfigDlg dialog(nullptr, chosen);
    dialog.show();
    EXPECT_EQ(Child<QRadioButton>(dialog.page(), "radio1021")->text(),
              QStringLiteral("Thunderbird 通讯簿"));
    dialog.page()->AddChosen("al@example.com");
    Click(dialog.page(), "radio1020");
    Click(dialog.page(), "radio1021");
    panes::SetOwnAddressBookPicker({});
    panes::SetSystemAddressBookPicker({});
    EXPECT_EQ(pickerParent, &dialog);
    EXPECT_EQ(dialog.page()->Chosen(),
              (Strings{"(组)team", "al@example.com", "tb@example.org", "Zoe@example.com"}));
    EXPECT_TRUE(boxes_->texts().empty());
    EXPECT_TRUE(panes::OwnAddressBookPicker());  // the window again
    EXPECT_TRUE(panes::SystemAddressBookPicker());
}

}  // namespace
}  // namespace apptest
