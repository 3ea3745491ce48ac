/*
 * Exercises BookSession, the editable copy of the address book, against a configuration file in
 * its own data directory. The tests check the entry-dialog validations and the order they run in,
 * that nothing reaches the file before Save, and that Save merges the copy with whatever other
 * writers stored meanwhile. They also cover moving and importing contacts and the picker helpers
 * PickEntries and AddPickedEntry.
 */
#include "addressbook/book_session.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "addressbook/book_texts.h"
#include "tests/addressbook/book_env.h"
#include "tests/support/temp_dir.h"

namespace {

using addressbook::BookSession;
using addressbook::EntryField;
using addressbook::EntryOutcome;
using store::Contact;

// Starts every test from two groups, each holding one contact, saved to disk before the session
// opens, so the session reads them from the file.
class BookSessionTest : public testing::Test {
  protected:
    void SetUp() override {
        store::ConfigStore initial;
        initial.AddGroup("朋友");
        initial.AddGroup("同事");
        initial.AddContact("朋友", {"张三", "zhang@example.cn"});
        initial.AddContact("同事", {"李四", "li@example.cn"});
        ASSERT_EQ(initial.SaveConfig(), 0);
        session.Open();
    }

    // `data` must be declared before `session`. Members are built in declaration order, so
    // ORVO_DATA_DIR is redirected before the session exists and before SetUp saves into it.
    abtest::ScopedDataDirectory data;
    BookSession session;
};

// One validation case: the call to run, the expected refusal text, and the field to focus. An
// empty message means the entry is accepted and the focus is EntryField::None.
struct EntryCase {
    const char* what;
    std::function<EntryOutcome(BookSession&)> run;
    std::string message;  // empty: accepted
    EntryField focus;
};

TEST_F(BookSessionTest, EntryDialogValidationsInTheirOrder) {
    // All cases share one session and run in order, so later cases see earlier successes. The edit
    // cases start from "张三丰" because the first edit renames "张三", and the accepted "A" contact
    // stays in 朋友.
    const std::vector<EntryCase> cases = {
        {"empty group name", [](BookSession& s) { return s.NewGroup(""); },
         addressbook::kGroupNameEmptyText, EntryField::First},
        {"existing group name", [](BookSession& s) { return s.NewGroup("朋友"); },
         addressbook::kGroupNameTakenText, EntryField::First},
        {"rename to an empty name", [](BookSession& s) { return s.RenameGroup("朋友", ""); },
         addressbook::kGroupNameEmptyText, EntryField::Second},
        {"rename to the same name", [](BookSession& s) { return s.RenameGroup("朋友", "朋友"); },
         addressbook::kGroupNameTakenText, EntryField::Second},
        {"empty contact name", [](BookSession& s) { return s.NewContact("朋友", "", "a@x.cn"); },
         addressbook::kContactNameInvalidText, EntryField::First},
        {"name with a comma is checked before a bad address",
         [](BookSession& s) { return s.NewContact("朋友", "a,b", ""); },
         addressbook::kContactNameInvalidText, EntryField::First},
        {"address without at sign",
         [](BookSession& s) { return s.NewContact("朋友", "A", "ax.cn"); },
         addressbook::kContactAddressInvalidText, EntryField::Second},
        {"address with a comma",
         [](BookSession& s) { return s.NewContact("朋友", "A", "a@x.cn,b@x.cn"); },
         addressbook::kContactAddressInvalidText, EntryField::Second},
        {"address in another group",
         [](BookSession& s) { return s.NewContact("朋友", "A", "li@example.cn"); },
         addressbook::kContactAddressTakenText, EntryField::Second},
        {"address differing in case is another address",
         [](BookSession& s) { return s.NewContact("朋友", "A", "LI@example.cn"); }, "",
         EntryField::None},
        {"edit: name only",
         [](BookSession& s) {
             // Keeps the address and changes only the name. It is accepted, and the later cases
             // depend on this rename.
             return s.EditContact("朋友", {"张三", "zhang@example.cn"}, "张三丰",
                                  "zhang@example.cn");
         },
         "", EntryField::None},
        {"edit: address of another contact",
         [](BookSession& s) {
             // Another contact already holds this address, so the edit is refused with the
             // edit-specific message.
             return s.EditContact("朋友", {"张三丰", "zhang@example.cn"}, "张三丰",
                                  "li@example.cn");
         },
         addressbook::kEditedAddressTakenText, EntryField::Second},
        {"edit: name with a comma",
         [](BookSession& s) {
             return s.EditContact("朋友", {"张三丰", "zhang@example.cn"}, "张,三",
                                  "zhang@example.cn");
         },
         addressbook::kContactNameInvalidText, EntryField::First},
    };
    // SCOPED_TRACE tags each failure with the case's description.
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.what);
        const EntryOutcome outcome = c.run(session);
        EXPECT_EQ(outcome.accepted, c.message.empty());
        EXPECT_EQ(outcome.message, c.message);
        EXPECT_EQ(outcome.focus, c.focus);
    }
    EXPECT_EQ(session.GroupContacts("朋友"),
              (std::vector<Contact>{{"张三丰", "zhang@example.cn"}, {"A", "LI@example.cn"}}));
}

TEST_F(BookSessionTest, GroupAndContactCommandsChangeOnlyTheCopyUntilSaved) {
    // The file's bytes are taken first, to show that edits before Save write nothing.
    const std::string before = testsupport::ReadFile(data.ConfigFile());
    EXPECT_FALSE(session.Modified());
    EXPECT_TRUE(session.NewGroup("家人").accepted);
    EXPECT_TRUE(session.RenameGroup("同事", "旧同事").accepted);
    // Deleting a group and deleting contacts return nothing, so they cannot be refused.
    session.DeleteGroup("朋友");
    EXPECT_TRUE(session.NewContact("家人", "妈妈", "mum@example.cn").accepted);
    session.DeleteContacts("旧同事", {"li@example.cn"});
    EXPECT_TRUE(session.Modified());
    // The listed names reflect the rename and the deletion; "朋友" is gone.
    EXPECT_EQ(session.GroupNames(), (std::vector<std::string>{"家人", "旧同事"}));
    EXPECT_EQ(testsupport::ReadFile(data.ConfigFile()), before);

    // Save returns 0 on success and clears the modified flag.
    ASSERT_EQ(session.Save(), 0);
    EXPECT_FALSE(session.Modified());
    store::ConfigStore saved;
    ASSERT_EQ(saved.LoadConfig(), 0);
    // "旧同事" survives as an empty group after its only contact was deleted.
    EXPECT_EQ(saved.GroupLinkMan,
              (store::GroupMap{{"家人", {{"妈妈", "mum@example.cn"}}}, {"旧同事", {}}}));
}

// The session's edits are made first. Another ConfigStore then saves unrelated changes before
// session.Save, and the result must contain both.
TEST_F(BookSessionTest, SaveKeepsWhatOtherPartsWroteMeanwhile) {
    EXPECT_TRUE(session.NewGroup("家人").accepted);
    EXPECT_TRUE(session.NewContact("家人", "妈妈", "mum@example.cn").accepted);
    EXPECT_TRUE(session.RenameGroup("朋友", "老朋友").accepted);
    session.DeleteContacts("同事", {"li@example.cn"});

    // While the window is open: an encryption records its recipients, the settings change, an
    // FTP account is added and another writer adds a contact to the group being renamed.
    store::ConfigStore other;
    ASSERT_EQ(other.LoadConfig(), 0);
    // This writer records two recent recipients: a plain address and a group token.
    other.AddRecentRecipient("recent@example.org");
    other.AddRecentRecipient("(组)同事");
    other.SelfAddress = "me@example.org";
    other.EncryptRule = 1;
    store::FtpAccountEntry ftp;
    ftp.Accountname = "backup";
    ftp.AccountAddress = "ftp.example.org";
    other.AddFtpAccount(ftp);
    // This contact lands in 朋友, the group the session is renaming to 老朋友.
    other.AddContact("朋友", {"王五", "wang@example.cn"});
    ASSERT_EQ(other.SaveConfig(), 0);

    ASSERT_EQ(session.Save(), 0);
    store::ConfigStore saved;
    ASSERT_EQ(saved.LoadConfig(), 0);
    // Both recent recipients written by the other store survive the session's save.
    ASSERT_EQ(saved.latelyLinkMan.size(), 2u);
    EXPECT_EQ(saved.latelyLinkMan[0].Accountname, "recent@example.org");
    EXPECT_EQ(saved.SelfAddress, "me@example.org");
    EXPECT_EQ(saved.EncryptRule, 1);
    ASSERT_EQ(saved.FtpAccount.size(), 1u);
    EXPECT_EQ(saved.FtpAccount[0].AccountAddress, "ftp.example.org");
    // In the merge, 同事 stays empty from the session's delete, and 家人 comes from the session. 老朋友
    // carries the session's rename plus 王五, who was added under the old name.
    EXPECT_EQ(
        saved.GroupLinkMan,
        (store::GroupMap{{"同事", {}},
                         {"家人", {{"妈妈", "mum@example.cn"}}},
                         {"老朋友", {{"张三", "zhang@example.cn"}, {"王五", "wang@example.cn"}}}}));
    // The window now shows the merged address book.
    EXPECT_EQ(session.GroupContacts("老朋友").size(), 2u);
    EXPECT_EQ(session.Config().SelfAddress, "me@example.org");
}

TEST_F(BookSessionTest, MovesContactsBetweenGroupsAlsoOntoTheFileAsItIsNow) {
    ASSERT_TRUE(session.NewContact("朋友", "赵六", "zhao@example.cn").accepted);
    EXPECT_EQ(session.MoveContacts("朋友", {"zhang@example.cn", "nobody@example.cn"}, "同事"), 1u);
    // Moving into the same group moves nothing.
    EXPECT_EQ(session.MoveContacts("朋友", {"zhao@example.cn"}, "朋友"), 0u);
    // An unknown target group moves nothing and leaves the contact where it was.
    EXPECT_EQ(session.MoveContacts("朋友", {"zhao@example.cn"}, "没有这个组"), 0u);
    // A moved contact goes to the end of the target group.
    EXPECT_EQ(session.GroupContacts("同事"),
              (std::vector<Contact>{{"李四", "li@example.cn"}, {"张三", "zhang@example.cn"}}));
    EXPECT_EQ(session.GroupContacts("朋友"), (std::vector<Contact>{{"赵六", "zhao@example.cn"}}));

    // Meanwhile another writer renamed the moved contact: the move keeps the new name.
    store::ConfigStore other;
    ASSERT_EQ(other.LoadConfig(), 0);
    // Another writer renames the contact in the file, still under its old group, before the
    // session saves.
    other.EditContact("朋友", {"张三", "zhang@example.cn"}, {"张三丰", "zhang@example.cn"});
    ASSERT_EQ(other.SaveConfig(), 0);
    ASSERT_EQ(session.Save(), 0);
    store::ConfigStore saved;
    ASSERT_EQ(saved.LoadConfig(), 0);
    // The move is applied to the file as it is now, so the contact arrives under its newer name.
    EXPECT_EQ(saved.GroupLinkMan["同事"],
              (std::vector<Contact>{{"李四", "li@example.cn"}, {"张三丰", "zhang@example.cn"}}));
    EXPECT_EQ(saved.GroupLinkMan["朋友"], (std::vector<Contact>{{"赵六", "zhao@example.cn"}}));
}

TEST_F(BookSessionTest, ImportedContactsAndListsSkipKnownAddresses) {
    // Three entries: one new, one address already in 朋友, and one repeating the first entry's
    // address. Only the first is added; the other two count as skipped.
    const auto counts = session.AddContacts(
        "朋友",
        {{"新人", "new@example.cn"}, {"张三", "zhang@example.cn"}, {"X", "new@example.cn"}});
    EXPECT_EQ(counts.added, 1u);
    EXPECT_EQ(counts.skipped, 2u);
    // A missing group adds nothing.
    const auto missing = session.AddContacts("没有这个组", {{"Y", "y@example.cn"}});
    EXPECT_EQ(missing.added, 0u);
    const auto list =
        session.AddList("Thunderbird 列表", {{"Y", "y@example.cn"}, {"李四", "li@example.cn"}});
    EXPECT_EQ(list.added, 1u);
    EXPECT_EQ(session.GroupContacts("Thunderbird 列表"),
              (std::vector<Contact>{{"Y", "y@example.cn"}}));
}

TEST(BookPicker, PicksRowsElseTheGroupAndAddsEachOnce) {
    std::vector<std::string> target = {"Bob@Example.org"};
    // When rows are picked they win over the group, and each row becomes an address entry.
    const auto rows = addressbook::PickEntries({"bob@example.org", "ann@example.org"}, "朋友");
    ASSERT_FALSE(rows.refusal);
    for (const std::string& entry : rows.entries)
        addressbook::AddPickedEntry(target, entry);
    EXPECT_EQ(target, (std::vector<std::string>{"Bob@Example.org", "ann@example.org"}));

    // With no rows picked, the group's token is the single entry. Adding it twice keeps one copy.
    for (int i = 0; i < 2; ++i) {
        const auto group = addressbook::PickEntries({}, "朋友");
        ASSERT_EQ(group.entries.size(), 1u);
        addressbook::AddPickedEntry(target, group.entries[0]);
    }
    EXPECT_EQ(target.back(), "(组)朋友");
    EXPECT_EQ(target.size(), 3u);
    // An address that begins another entry's text is still its own recipient.
    EXPECT_TRUE(addressbook::AddPickedEntry(target, "ann@example.or"));

    // No group (the root) and no rows picked yields no entries and the kPickNothingText refusal.
    const auto root = addressbook::PickEntries({}, std::nullopt);
    EXPECT_TRUE(root.entries.empty());
    EXPECT_EQ(root.refusal, std::string(addressbook::kPickNothingText));
}

}  // namespace
