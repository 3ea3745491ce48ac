// The recipient dialog driven through its widgets: suggestions from the configuration and the
// key folders, the certificate marks, completion, moving and typing entries, the sorted result,
// OK and Cancel, the refusal of people without a certificate, the address books.
#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "panes/recipients/address_book_pickers.h"
#include "panes/recipients/choose_recipients.h"
#include "panes/recipients/encrypt_config_dlg.h"
#include "panes/recipients/recipient_picker.h"
#include "platform/paths.h"
#include "store/config_store.h"
#include "tests/app/app_test_support.h"
#include "tests/support/certificate_files.h"

namespace apptest {
namespace {

using Strings = std::vector<std::string>;

// The helpers drive the dialog only through widget object names and the page's accessors, the same
// way a user's clicks would.
class RecipientDialogTest : public AppTest {
  protected:
    template <typename T>
    static T* Child(QWidget* parent, const char* name) {
        // Children are looked up by object name, and EXPECT_NE records a missing child without
        // stopping the test, so callers must handle the null that is returned.
        T* child = parent->findChild<T*>(QString::fromUtf8(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    static void Click(QWidget* parent, const char* name) {
        if (auto* button = Child<QAbstractButton>(parent, name))
            QTest::mouseClick(button, Qt::LeftButton);
    }
    static void Type(panes::CSelectOtherIBC* page, const QString& text) {
        // The text is set and then button1202 is clicked, which runs the same add path as a typed
        // entry.
        page->edit()->setText(text);
        Click(page, "button1202");
    }
    // Other people's certificates in the key store, before the dialog opens.
    void Certificates(const Strings& addresses) {
        // The static counter gives each call its own file name (people1.pem, people2.pem, ...), so
        // a later call in the same process never overwrites certificates written earlier.
        static int files = 0;
        ASSERT_TRUE(testsupport::WriteCertificates(
            std::filesystem::path(platform::EnsureDataDirectory()) / "certs",
            "people" + std::to_string(++files) + ".pem", addresses));
    }
    static QListWidgetItem* Item(QListWidget* list, const char* text) {
        // Exactly one exact match is expected; when there is none, null is returned so the
        // caller's ASSERT_NE stops before it dereferences it.
        const auto items = list->findItems(QString::fromUtf8(text), Qt::MatchExactly);
        EXPECT_EQ(items.size(), 1) << text;
        return items.isEmpty() ? nullptr : items.front();
    }
    static std::vector<std::string> Recent() {
        // A new store is loaded from disk, so the result shows what the dialog saved, not what a
        // test's own ConfigStore still holds in memory.
        store::ConfigStore config;
        config.LoadConfig();
        std::vector<std::string> list;
        for (const auto& entry : config.latelyLinkMan)
            list.push_back(entry.Accountname);
        return list;
    }
    // Runs `act` on the next popup menu once it is shown.
    static void WhenPopup(std::function<void(QMenu*)> act) {
        // A timer polls every 5 ms because showing the menu blocks in its own loop; the first tick
        // that finds an active popup menu stops and deletes the timer, then runs act once.
        auto* timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [timer, act] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                timer->stop();
                timer->deleteLater();
                act(menu);
            }
        });
        timer->start(5);
    }
    static void Select(QListWidget* list, const Strings& texts) {
        // The selection is cleared first, so afterwards only rows whose text exactly equals one of
        // the given strings are selected.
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
    // Recent entries are added oldest first, and the suggestions show them newest first, which is
    // why new@ comes before old@.
    config.AddRecentRecipient("old@example.com");
    config.AddRecentRecipient("ME@Example.com");  // the user in other letter case
    config.AddRecentRecipient("new@example.com");
    config.GroupLinkMan["team"] = {{"Bob", "bob@example.com"}};
    // The group with no contacts is left out of the suggestions, and the user's own address is
    // left out even in another letter case.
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
    // The second add of the same text is refused without a message box, and the field keeps the
    // text instead of being cleared.
    Type(page, "bob@example.com");
    EXPECT_EQ(page->edit()->text(), QStringLiteral("bob@example.com"));  // kept: nothing added
    EXPECT_EQ(page->Chosen(), (Strings{"bob@example.com"}));
    // Duplicates are judged by exact text here, so the capitalised form is added as a second
    // entry.
    Type(page, "Bob@Example.com");
    EXPECT_EQ(page->Chosen(), (Strings{"bob@example.com", "Bob@Example.com"}));
    EXPECT_TRUE(boxes_->texts().empty());

    // Empty text shows one message and leaves the two entries as they were.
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
    // Only zed and kim get certificates; Amy and mia have none, and both are removed before OK,
    // which would otherwise refuse them.
    Certificates({"zed@example.com", "kim@example.com"});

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
    // The single click makes kim the current selection, so the double-click then moves that entry.
    QTest::mouseClick(suggestions->viewport(), Qt::LeftButton, Qt::NoModifier, kim.center());
    QTest::mouseDClick(suggestions->viewport(), Qt::LeftButton, Qt::NoModifier, kim.center());
    // An entry already chosen is not doubled.
    Select(page->suggestionList(), {"zed@example.com"});
    Click(page, "button1191");
    // The chosen list stays sorted whatever order entries arrive in, and zed, moved twice, appears
    // once.
    EXPECT_EQ(page->Chosen(), (Strings{"Amy@example.com", "kim@example.com", "mia@example.com",
                                       "zed@example.com"}));

    Select(page->chosenList(), {"mia@example.com", "Amy@example.com"});
    // button1045 removes the selected chosen entries.
    Click(page, "button1045");
    EXPECT_EQ(page->Chosen(), (Strings{"kim@example.com", "zed@example.com"}));

    Click(&dialog, "button1");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // OK replaces the caller's string "before" with the entries joined by ';' in list order.
    EXPECT_EQ(chosen, "kim@example.com;zed@example.com");
    EXPECT_EQ(dialog.recipients(), chosen);
}

TEST_F(RecipientDialogTest, OkWithAnEmptyListKeepsTheDialogOpen) {
    std::string chosen = "unchanged";
    panes::DuzazEncryptConfigDlg dialog(nullptr, chosen);
    dialog.show();
    // With nothing chosen, OK shows one message, leaves the dialog open with result 0 and does not
    // touch the caller's string.
    Click(&dialog, "button1");
    EXPECT_EQ(boxes_->texts(), (Strings{panes::kNoRecipientsText}));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_EQ(chosen, "unchanged");
}

TEST_F(RecipientDialogTest, PendingRequestIsNotStartedForFewerPeopleThanChosen) {
    Strings everyone;
    for (int i = 0; i < engine::kMaxRequestRecipients + 1; ++i)
        everyone.push_back(
            QStringLiteral("p%1@example.com").arg(i, 3, 10, QChar('0')).toStdString());
    Certificates(everyone);
    std::string chosen;
    panes::DuzazEncryptConfigDlg dialog(nullptr, chosen);
    auto request = engine::NewRequest();
    request->Kind = engine::kKindEncryptShared;
    ASSERT_TRUE(request->AddItem("/tmp/plan.txt"));
    int started = 0;
    // The callback counts starts; a refused OK must never call it.
    dialog.SetPendingRequest(*request, [&](const engine::CryptRequest&) { ++started; });
    dialog.show();
    for (int i = 0; i < engine::kMaxRequestRecipients + 1; ++i)
        dialog.page()->AddChosen(QStringLiteral("p%1@example.com").arg(i, 3, 10, QChar('0')));
    Click(&dialog, "button1");
    EXPECT_EQ(started, 0);
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(boxes_->texts().size(), 1u);
    // The refusal is one message box: the fixed text, a newline, and then an address.
    EXPECT_EQ(boxes_->texts()[0],
              std::string(panes::kTooManyRecipientsText) + "\np260@example.com");

    // With one fewer the request starts with every chosen recipient and its own fields.
    dialog.page()->chosenList()->item(0)->setSelected(true);
    Click(dialog.page(), "button1045");
    std::unique_ptr<engine::CryptRequest> got;
    // The second SetPendingRequest installs a callback that copies the ready request into got, so
    // its fields can be checked after the click returns.
    dialog.SetPendingRequest(*request, [&](const engine::CryptRequest& ready) {
        ++started;
        got = engine::NewRequest();
        engine::CopyRequest(*got, ready);
    });
    Click(&dialog, "button1");
    ASSERT_EQ(started, 1);
    // The started request carries the chosen recipients together with the pending request's own
    // item and kind.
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
    Certificates({"bob@example.com"});
    std::string chosen;
    panes::DuzazEncryptConfigDlg dialog(nullptr, chosen);
    auto request = engine::NewRequest();
    request->Kind = engine::kKindEncryptShared;
    ASSERT_TRUE(request->AddItem("/tmp/plan.txt"));
    // The pending request starts with one empty recipient slot.
    ASSERT_TRUE(request->AddRecipient(""));
    std::unique_ptr<engine::CryptRequest> got;
    dialog.SetPendingRequest(*request, [&](const engine::CryptRequest& ready) {
        got = engine::NewRequest();
        engine::CopyRequest(*got, ready);
    });
    dialog.show();
    // Adding an empty entry returns false and puts nothing in the list.
    EXPECT_FALSE(dialog.page()->AddChosen(QString()));
    EXPECT_TRUE(dialog.page()->AddChosen(QStringLiteral("bob@example.com")));
    Click(&dialog, "button1");
    ASSERT_NE(got, nullptr);
    // The empty slot does not become a recipient: the count is one, Bob.
    EXPECT_EQ(got->RecipientCount(), 1);
    EXPECT_EQ(got->RecipientText(0), "bob@example.com");
    EXPECT_EQ(chosen, "bob@example.com");
    store::ConfigStore config;
    config.LoadConfig();
    // Only Bob is remembered, so the empty slot never reaches the recent list.
    ASSERT_EQ(config.latelyLinkMan.size(), 1u);
    EXPECT_EQ(config.latelyLinkMan[0].Accountname, "bob@example.com");
}

TEST_F(RecipientDialogTest, ChooseRecipientsCancelLeavesTheChoiceAndOkReplacesIt) {
    Certificates({"x@example.com", "y@example.com"});
    std::string chosen = "earlier@example.com";
    WhenModal<panes::DuzazEncryptConfigDlg>([](panes::DuzazEncryptConfigDlg* dialog) {
        dialog->page()->AddChosen("x@example.com");
        Click(dialog, "button2");
    });
    // With mode 0 the dialog is shown; Cancel makes ChooseRecipients return false and leaves the
    // string as it was.
    EXPECT_FALSE(panes::ChooseRecipients(nullptr, chosen, 0));
    EXPECT_EQ(chosen, "earlier@example.com");

    WhenModal<panes::DuzazEncryptConfigDlg>([](panes::DuzazEncryptConfigDlg* dialog) {
        dialog->page()->AddChosen("y@example.com");
        dialog->page()->AddChosen("x@example.com");
        Click(dialog, "button1");
    });
    EXPECT_TRUE(panes::ChooseRecipients(nullptr, chosen, 0));
    // OK returns true and replaces the string with the sorted entries, x before y, even though y
    // was added first.
    EXPECT_EQ(chosen, "x@example.com;y@example.com");
}

TEST_F(RecipientDialogTest, UnifiedSettingsSkipTheDialogAndKeepThePreviousChoice) {
    // Each value is copied into a std::string, and the empty previous choice is checked along with
    // a non-empty one.
    for (const std::string previous : {"a@example.com;(组)team", ""}) {
        std::string chosen = previous;
        bool appeared = false;
        QTimer watch;
        // Any modal dialog that does appear is rejected by the timer, so a wrong show is recorded
        // in appeared instead of hanging the test.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                appeared = true;
                dialog->reject();
            }
        });
        watch.start(5);
        // With mode 1 ChooseRecipients returns true without showing anything, and the caller's
        // string keeps its previous value.
        EXPECT_TRUE(panes::ChooseRecipients(nullptr, chosen, 1));
        // The pump gives the watch timer time to fire in case a dialog was shown.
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
        // The stub includes an empty entry, a case variant of an address that is already chosen,
        // and a group; the empty entry and the case variant are dropped.
        return Strings{"Zoe@example.com", "", "AL@example.com", "(组)team"};
    });
    panes::SetSystemAddressBookPicker([&](QWidget*) {
        return Strings{"zoe@example.com", "tb@example.org"};
    });
    panes::DuzazEncryptConfigDlg dialog(nullptr, chosen);
    dialog.show();
    EXPECT_EQ(Child<QRadioButton>(dialog.page(), "radio1021")->text(),
              QStringLiteral("Thunderbird 通讯簿"));
    // al@ is chosen in lower case, so the picker's AL@ is skipped, and the system picker's zoe@ is
    // skipped because Zoe@ arrived first from the other picker.
    dialog.page()->AddChosen("al@example.com");
    Click(dialog.page(), "radio1020");
    Click(dialog.page(), "radio1021");
    // Empty functions restore the default pickers, which the last two checks confirm.
    panes::SetOwnAddressBookPicker({});
    panes::SetSystemAddressBookPicker({});
    // The own picker is called with the dialog as its parent.
    EXPECT_EQ(pickerParent, &dialog);
    EXPECT_EQ(dialog.page()->Chosen(),
              (Strings{"(组)team", "al@example.com", "tb@example.org", "Zoe@example.com"}));
    EXPECT_TRUE(boxes_->texts().empty());
    EXPECT_TRUE(panes::OwnAddressBookPicker());  // the window again
    EXPECT_TRUE(panes::SystemAddressBookPicker());
}

// Every certificate of the key store and every own identity is offered, each marked with whether
// the key store can encrypt for it; chosen entries are marked the same way.
TEST_F(RecipientDialogTest, SuggestionsOfferEveryCertificateAndMarkWhoHasOne) {
    CreateIdentity("me@example.com");
    CreateIdentity("second@example.com", false);
    // The certificate for Old@ also covers the recent old@, because matching ignores letter case.
    Certificates({"erin@example.org", "Old@example.com"});
    store::ConfigStore config;
    config.LoadConfig();
    config.AddRecentRecipient("old@example.com");
    config.AddRecentRecipient("gone@example.com");
    config.GroupLinkMan["team"] = {{"Bob", "bob@example.com"}};
    config.GroupLinkMan["pair"] = {{"Erin", "erin@example.org"}, {"Sec", "second@example.com"}};
    ASSERT_EQ(config.SaveConfig(), 0);

    std::string chosen;
    panes::DuzazEncryptConfigDlg dialog(nullptr, chosen);
    panes::CSelectOtherIBC* page = dialog.page();
    // Groups come first in name order, then the identity, then recent recipients newest first,
    // then certificates not already listed; Old@ does not appear twice.
    EXPECT_EQ(page->Suggestions(),
              (Strings{"(组)pair", "(组)team", "second@example.com", "gone@example.com",
                       "old@example.com", "erin@example.org"}));
    struct Mark {
        const char* entry;
        bool present;
    };
    // A group is marked as having a certificate only when every member has one: pair's Erin has a
    // certificate and Sec is an own identity, but team's Bob has none.
    for (const Mark& m : {Mark{"(组)pair", true}, Mark{"(组)team", false},
                          Mark{"second@example.com", true}, Mark{"gone@example.com", false},
                          Mark{"old@example.com", true}, Mark{"erin@example.org", true}}) {
        QListWidgetItem* item = Item(page->suggestionList(), m.entry);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->data(panes::kCertificateRole).toBool(), m.present) << m.entry;
        EXPECT_EQ(item->toolTip().toStdString(),
                  m.present ? panes::kHasCertificateText : panes::kNoCertificateText)
            << m.entry;
        EXPECT_FALSE(item->icon().isNull()) << m.entry;
    }
    // Chosen entries use the same lookup without regard to case, so ERIN@ is marked as having a
    // certificate.
    page->AddChosen("ERIN@example.org");
    page->AddChosen("nobody@example.com");
    EXPECT_TRUE(
        Item(page->chosenList(), "ERIN@example.org")->data(panes::kCertificateRole).toBool());
    EXPECT_FALSE(
        Item(page->chosenList(), "nobody@example.com")->data(panes::kCertificateRole).toBool());
    EXPECT_EQ(Item(page->chosenList(), "nobody@example.com")->toolTip().toStdString(),
              panes::kNoCertificateText);
}

// The address field completes from the suggestions, anywhere in the text and in any letter case.
TEST_F(RecipientDialogTest, TheAddressFieldCompletesFromTheSuggestions) {
    Certificates({"erin@example.org", "bert@example.net"});
    std::string chosen;
    panes::DuzazEncryptConfigDlg dialog(nullptr, chosen);
    dialog.show();
    panes::CSelectOtherIBC* page = dialog.page();
    QCompleter* completer = page->completer();
    ASSERT_NE(completer, nullptr);
    EXPECT_EQ(page->edit()->completer(), completer);
    // Matching is by substring without regard to case: "ER" finds "bert" and "erin", listed in
    // name order.
    completer->setCompletionPrefix(QStringLiteral("ER"));
    Strings found;
    // setCurrentRow returns false past the last completion, which ends the loop.
    for (bool more = completer->setCurrentRow(0); more;
         more = completer->setCurrentRow(completer->currentRow() + 1))
        found.push_back(completer->currentCompletion().toStdString());
    EXPECT_EQ(found, (Strings{"bert@example.net", "erin@example.org"}));

    // Typing shows the list; Enter on an entry takes it into the field and adds it.
    QTest::keyClicks(page->edit(), QStringLiteral("example.org"));
    // The popup opens asynchronously after typing, so the test pumps events until it is visible.
    ASSERT_TRUE(PumpUntil([&] { return completer->popup()->isVisible(); }));
    completer->popup()->setCurrentIndex(completer->completionModel()->index(0, 0));
    // Return on the popup adds the entry, clears the field and closes the popup, but does not
    // accept the dialog.
    QTest::keyClick(completer->popup(), Qt::Key_Return);
    EXPECT_EQ(page->Chosen(), (Strings{"erin@example.org"}));
    EXPECT_TRUE(page->edit()->text().isEmpty());
    EXPECT_FALSE(completer->popup()->isVisible());
    EXPECT_TRUE(boxes_->texts().empty());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 0);
}

// One typed text and whether it should end up in the chosen list.
struct TypedCase {
    const char* text;
    bool added;
};

// A typed entry is an e-mail address or a known group; anything else is refused with the text.
TEST_F(RecipientDialogTest, ATypedTextMustBeAnAddressOrAKnownGroup) {
    store::ConfigStore config;
    config.LoadConfig();
    config.GroupLinkMan["team"] = {{"Bob", "bob@example.com"}};
    ASSERT_EQ(config.SaveConfig(), 0);
    std::string chosen;
    panes::DuzazEncryptConfigDlg dialog(nullptr, chosen);
    dialog.show();
    panes::CSelectOtherIBC* page = dialog.page();
    for (const TypedCase& c :
         {TypedCase{"bob", false}, TypedCase{"bob@", false}, TypedCase{"@example.com", false},
          TypedCase{"two words@example.com", false}, TypedCase{"a@b@example.com", false},
          TypedCase{"(组)ghost", false}, TypedCase{"(组)team", true},
          TypedCase{"bob@example.com", true}}) {
        const std::size_t before = boxes_->texts().size();
        Type(page, QString::fromUtf8(c.text));
        const Strings all = boxes_->texts();
        // Only the message boxes shown by this case are kept, because the count taken before the
        // case marks where they start.
        const Strings shown(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        const auto chosenNow = page->Chosen();
        EXPECT_EQ(std::find(chosenNow.begin(), chosenNow.end(), c.text) != chosenNow.end(), c.added)
            << c.text;
        if (c.added) {
            EXPECT_TRUE(shown.empty()) << c.text;
            EXPECT_TRUE(page->edit()->text().isEmpty()) << c.text;
        } else {
            // The refusal quotes the typed text in curly quotes and appends the fixed text, and
            // the field keeps the text so it can be corrected.
            EXPECT_EQ(shown, (Strings{std::string("“") + c.text + "”" + panes::kNotAnAddressText}))
                << c.text;
            EXPECT_EQ(page->edit()->text().toStdString(), c.text);  // kept for correcting
        }
    }
    EXPECT_EQ(page->Chosen(), (Strings{"(组)team", "bob@example.com"}));
}

// Enter in the address field adds the address; it never presses OK.
TEST_F(RecipientDialogTest, EnterInTheAddressFieldAddsAndKeepsTheDialogOpen) {
    Certificates({"amy@example.com"});
    std::string chosen = "before";
    panes::DuzazEncryptConfigDlg dialog(nullptr, chosen);
    dialog.show();
    panes::CSelectOtherIBC* page = dialog.page();
    page->edit()->setFocus();
    QTest::keyClicks(page->edit(), QStringLiteral("amy@example.com"));
    // Return is handled by the field as an add; it does not trigger the dialog's OK.
    QTest::keyClick(page->edit(), Qt::Key_Return);
    EXPECT_EQ(page->Chosen(), (Strings{"amy@example.com"}));
    EXPECT_TRUE(page->edit()->text().isEmpty());
    // Enter in an empty field gives only the empty-entry message.
    QTest::keyClick(page->edit(), Qt::Key_Enter);  // empty: the message, nothing else
    EXPECT_EQ(boxes_->texts(), (Strings{panes::kEmptyIdentityText}));
    // The pump lets any accept that was queued by mistake run before the dialog's state is
    // checked.
    PumpFor(20ms);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_EQ(chosen, "before");
}

// OK with someone the key store has no certificate for starts nothing, names the addresses
// (group members included) and remembers none of them.
TEST_F(RecipientDialogTest, OkRefusesRecipientsWithoutACertificateBeforeAnyWork) {
    Certificates({"erin@example.org", "carol@example.com"});
    store::ConfigStore config;
    config.LoadConfig();
    // Carol in the group has a certificate and Bob does not, so the group alone brings one missing
    // address.
    config.GroupLinkMan["team"] = {{"Bob", "bob@example.com"}, {"Carol", "carol@example.com"}};
    ASSERT_EQ(config.SaveConfig(), 0);

    std::string chosen = "before";
    panes::DuzazEncryptConfigDlg dialog(nullptr, chosen);
    auto request = engine::NewRequest();
    request->Kind = engine::kKindEncryptShared;
    ASSERT_TRUE(request->AddItem("/tmp/plan.txt"));
    std::vector<std::string> started;
    dialog.SetPendingRequest(*request, [&](const engine::CryptRequest& ready) {
        for (int i = 0; i < ready.RecipientCount(); ++i)
            started.push_back(ready.RecipientText(i));
    });
    dialog.show();
    panes::CSelectOtherIBC* page = dialog.page();
    for (const char* entry : {"erin@example.org", "(组)team", "zed@example.com"})
        ASSERT_TRUE(page->AddChosen(QString::fromUtf8(entry)));
    // The check runs before the callback: nothing starts, the dialog stays open, and neither the
    // caller's string nor the recent list changes.
    Click(&dialog, "button1");
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_EQ(chosen, "before");
    // The message lists each missing address on its own line, including the group member bob@ as
    // well as the typed zed@.
    EXPECT_EQ(boxes_->texts(), (Strings{std::string(panes::kNoCertificateRefusalText) +
                                        "\nbob@example.com\nzed@example.com"}));
    EXPECT_TRUE(Recent().empty());

    // Without them the request starts, and only what was encrypted for is remembered.
    Select(page->chosenList(), {"(组)team", "zed@example.com"});
    // After the entries without certificates are removed, OK starts the request for Erin only and
    // remembers only her.
    Click(page, "button1045");
    Click(&dialog, "button1");
    EXPECT_EQ(started, (Strings{"erin@example.org"}));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(chosen, "erin@example.org");
    EXPECT_EQ(Recent(), (Strings{"erin@example.org"}));
}

// A recent recipient can be removed from the suggestions (Delete, or the list's menu); the
// configuration forgets it. Entries that are not recent recipients stay.
TEST_F(RecipientDialogTest, ARecentRecipientCanBeRemovedFromTheList) {
    CreateIdentity("me@example.com");
    CreateIdentity("key@example.com", false);
    store::ConfigStore config;
    config.LoadConfig();
    for (const char* address : {"typo@exmaple.com", "keep@example.com", "old@example.com"})
        config.AddRecentRecipient(address);
    ASSERT_EQ(config.SaveConfig(), 0);

    std::string chosen;
    panes::DuzazEncryptConfigDlg dialog(nullptr, chosen);
    dialog.show();
    panes::CSelectOtherIBC* page = dialog.page();
    QListWidget* list = page->suggestionList();
    Select(list, {"typo@exmaple.com", "key@example.com"});
    list->setFocus();
    // Delete removes the selected recent recipient typo@; the selected identity key@ stays because
    // it is not a recent recipient.
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(page->Suggestions(),
              (Strings{"key@example.com", "old@example.com", "keep@example.com"}));
    // The stored list keeps the order of addition, while the suggestions show the same entries
    // newest first.
    EXPECT_EQ(Recent(), (Strings{"keep@example.com", "old@example.com"}));

    // The list's menu: its item is offered for recent recipients only.
    bool enabledForKey = true;
    // The popup handler is registered before the signal is emitted, because showing the menu
    // blocks until the menu closes.
    WhenPopup([&](QMenu* menu) {
        enabledForKey = menu->actions().front()->isEnabled();
        menu->close();
    });
    const QRect key = list->visualItemRect(Item(list, "key@example.com"));
    // The signal is emitted directly at the item's centre instead of simulating a right-click.
    emit list->customContextMenuRequested(key.center());
    // For an entry that is not a recent recipient, the menu's first action is disabled.
    EXPECT_FALSE(enabledForKey);
    WhenPopup([](QMenu* menu) {
        EXPECT_EQ(menu->actions().front()->text().toStdString(), panes::kForgetRecentText);
        // Triggering the action on old@ forgets it both in the list and in the stored
        // configuration.
        menu->actions().front()->trigger();
        menu->close();
    });
    const QRect old = list->visualItemRect(Item(list, "old@example.com"));
    emit list->customContextMenuRequested(old.center());
    EXPECT_EQ(page->Suggestions(), (Strings{"key@example.com", "keep@example.com"}));
    EXPECT_EQ(Recent(), (Strings{"keep@example.com"}));
    // keep@ stays, marked as having no certificate, because only an identity was created for key@.
    EXPECT_EQ(Item(list, "keep@example.com")->toolTip().toStdString(), panes::kNoCertificateText);
}

}  // namespace
}  // namespace apptest
