/*
 * Tests the recent-recipient list and the grouped address book of ConfigStore. Recent recipients
 * keep insertion order and ignore duplicates. They get running decimal IDs starting at "1", are
 * capped at 128 by dropping the oldest and renumbering, and survive a save and reload.
 * Address-book operations run as parameterised cases: each starts from one fixed book and checks
 * both the returned code and the whole resulting book. Two plain tests pin exact-byte lookups and
 * single-match deletion.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "store/config_store.h"
#include "tests/store/store_test_env.h"

namespace {

using store::ConfigStore;
using store::Contact;
using store::GroupMap;
using store::RecentRecipient;

// Gives a distinct address for each i, so lists of any length can be built and compared.
std::string Address(int i) {
    return "user" + std::to_string(i) + "@example.com";
}

// The list the store should hold for addresses first to last, with IDs counted from 1 by position.
// Numbered(2, 4) gives addresses 2, 3 and 4 with IDs "1", "2" and "3", the shape left after the
// store renumbers.
std::vector<RecentRecipient> Numbered(int first, int last) {
    std::vector<RecentRecipient> list;
    for (int i = first; i <= last; ++i) {
        list.push_back({Address(i), std::to_string(list.size() + 1)});
    }
    return list;
}

// IDs are decimal strings of each entry's position. A group entry is added like any address.
TEST(RecentRecipientTest, AddsInOrderWithRunningIds) {
    ConfigStore store;
    store.AddRecentRecipient(Address(1));
    store.AddRecentRecipient(Address(2));
    store.AddRecentRecipient("(组)同事");
    EXPECT_EQ(store.latelyLinkMan, (std::vector<RecentRecipient>{
                                       {Address(1), "1"}, {Address(2), "2"}, {"(组)同事", "3"}}));
}

// Re-adding a known address leaves the list as it was. The comparison is case-sensitive, so the
// uppercase form is appended as a third entry.
TEST(RecentRecipientTest, KnownAddressKeepsItsPlace) {
    ConfigStore store;
    store.AddRecentRecipient(Address(1));
    store.AddRecentRecipient(Address(2));
    store.AddRecentRecipient(Address(1));
    EXPECT_EQ(store.latelyLinkMan, Numbered(1, 2));
    store.AddRecentRecipient("USER1@example.com");
    ASSERT_EQ(store.latelyLinkMan.size(), 3u) << "letter case makes a different address";
    EXPECT_EQ(store.latelyLinkMan.back().ID, "3");
}

TEST(RecentRecipientTest, EmptyAddressIsIgnored) {
    ConfigStore store;
    store.AddRecentRecipient("");
    EXPECT_TRUE(store.latelyLinkMan.empty());
}

// Adding a 129th address drops the oldest and renumbers, so address 129 gets "128" and address 2
// gets "1". A known address, even one near the front, causes no drop. The next new address drops
// one more.
TEST(RecentRecipientTest, HoldsAtMost128AndRenumbersAfterDroppingTheOldest) {
    ConfigStore store;
    for (int i = 1; i <= 128; ++i)
        store.AddRecentRecipient(Address(i));
    EXPECT_EQ(store.latelyLinkMan, Numbered(1, 128));
    store.AddRecentRecipient(Address(129));
    EXPECT_EQ(store.latelyLinkMan, Numbered(2, 129));
    EXPECT_EQ(store.latelyLinkMan.front().ID, "1");
    EXPECT_EQ(store.latelyLinkMan.back(), (RecentRecipient{Address(129), "128"}));
    store.AddRecentRecipient(Address(50));
    EXPECT_EQ(store.latelyLinkMan, Numbered(2, 129)) << "a known address changes nothing";
    store.AddRecentRecipient(Address(130));
    EXPECT_EQ(store.latelyLinkMan, Numbered(3, 130));
}

// The loaded file keeps all 130 entries and their IDs, so the cap is applied only on the next add.
// Adding address 131 trims to the newest 128, dropping 1 to 3 and renumbering 4 to 131 as 1 to
// 128. That list survives a save and a reload.
TEST(RecentRecipientTest, ListReadFromAFileIsKeptWithinTheLimit) {
    storetest::ScopedDataDirectory data;
    ConfigStore written;
    // A hand-edited file: 130 entries with gaps in their numbers.
    for (int i = 1; i <= 130; ++i)
        written.latelyLinkMan.push_back({Address(i), std::to_string(i * 2)});
    ASSERT_EQ(written.SaveConfig(), 0);

    ConfigStore store;
    ASSERT_EQ(store.LoadConfig(), 0);
    ASSERT_EQ(store.latelyLinkMan.size(), 130u);
    EXPECT_EQ(store.latelyLinkMan.back().ID, "260") << "loading keeps the file's IDs";
    store.AddRecentRecipient(Address(131));
    EXPECT_EQ(store.latelyLinkMan, Numbered(4, 131));
    ASSERT_EQ(store.SaveConfig(), 0);
    ConfigStore reloaded;
    ASSERT_EQ(reloaded.LoadConfig(), 0);
    EXPECT_EQ(reloaded.latelyLinkMan, Numbered(4, 131));
}

// The address book every case starts from.
GroupMap StartingBook() {
    return {{"A", {{"Ann", "ann@x"}, {"Al", "al@x"}}}, {"B", {{"Bea", "bea@x"}}}, {"C", {}}};
}

// One case: a label that names the test, an operation on the store, its expected return code, and
// the whole book expected afterwards.
struct BookCase {
    const char* label;
    std::function<int(ConfigStore&)> operation;
    int result;
    GroupMap expected;
    // Tests are named and reported by their label.
    friend void PrintTo(const BookCase& c, std::ostream* os) { *os << c.label; }
};

class AddressBookTest : public testing::TestWithParam<BookCase> {};

// Comparing the entire book means a rejected operation must leave every group and contact
// untouched.
TEST_P(AddressBookTest, OperationGivesItsCodeAndItsBook) {
    ConfigStore store;
    store.GroupLinkMan = StartingBook();
    EXPECT_EQ(GetParam().operation(store), GetParam().result);
    EXPECT_EQ(store.GroupLinkMan, GetParam().expected);
}

// Builds an expected book by applying one change to a fresh copy of the starting book.
GroupMap With(std::function<void(GroupMap&)> change) {
    GroupMap book = StartingBook();
    change(book);
    return book;
}

// Across these cases, -1 answers an empty name and -2 a name or address that is already taken,
// including renaming a group to itself. Operations on a missing group or contact return 0 and
// change nothing. Names and addresses are compared case-sensitively. b["D"] adds an empty group
// through operator[].
INSTANTIATE_TEST_SUITE_P(
    Operations, AddressBookTest,
    testing::Values(
        BookCase{"AddGroup", [](ConfigStore& s) { return s.AddGroup("D"); }, 0,
                 With([](GroupMap& b) { b["D"]; })},
        BookCase{"AddGroupEmptyName", [](ConfigStore& s) { return s.AddGroup(""); }, -1,
                 StartingBook()},
        BookCase{"AddGroupExisting", [](ConfigStore& s) { return s.AddGroup("A"); }, -2,
                 StartingBook()},
        BookCase{"AddGroupOtherCase", [](ConfigStore& s) { return s.AddGroup("a"); }, 0,
                 With([](GroupMap& b) { b["a"]; })},
        BookCase{"RenameGroupMovesContactsInOrder",
                 [](ConfigStore& s) { return s.RenameGroup("A", "Z"); }, 0, With([](GroupMap& b) {
                     // Copying the contacts and then erasing the old key gives the renamed group
                     // the same contacts in the same order.
                     b["Z"] = b["A"];
                     b.erase("A");
                 })},
        BookCase{"RenameGroupOntoExisting", [](ConfigStore& s) { return s.RenameGroup("A", "B"); },
                 -2, StartingBook()},
        BookCase{"RenameGroupToItself", [](ConfigStore& s) { return s.RenameGroup("A", "A"); }, -2,
                 StartingBook()},
        BookCase{"RenameMissingGroup", [](ConfigStore& s) { return s.RenameGroup("Q", "R"); }, 0,
                 StartingBook()},
        BookCase{"RenameGroupToEmptyName", [](ConfigStore& s) { return s.RenameGroup("A", ""); },
                 -1, StartingBook()},
        BookCase{"DeleteGroup", [](ConfigStore& s) { return s.DeleteGroup("A"); }, 0,
                 With([](GroupMap& b) { b.erase("A"); })},
        BookCase{"DeleteMissingGroup", [](ConfigStore& s) { return s.DeleteGroup("Q"); }, 0,
                 StartingBook()},
        BookCase{"AddContactAppends",
                 [](ConfigStore& s) {
                     return s.AddContact("A", {"Ann", "ann2@x"});
                 },
                 0, With([](GroupMap& b) {
                     b["A"].push_back({"Ann", "ann2@x"});
                 })},
        BookCase{"AddContactAddressInOtherGroup",
                 [](ConfigStore& s) {
                     // An address already used in any group is rejected with -2, even for a
                     // different name.
                     return s.AddContact("C", {"Other", "bea@x"});
                 },
                 -2, StartingBook()},
        BookCase{"AddContactAddressOtherCase",
                 [](ConfigStore& s) {
                     return s.AddContact("C", {"Bea", "BEA@x"});
                 },
                 0, With([](GroupMap& b) {
                     b["C"].push_back({"Bea", "BEA@x"});
                 })},
        BookCase{"AddContactToMissingGroup",
                 [](ConfigStore& s) {
                     // A missing group is not created: the code is 0 and the book stays as it
                     // started.
                     return s.AddContact("Q", {"New", "new@x"});
                 },
                 0, StartingBook()},
        BookCase{"EditContactNameOnly",
                 [](ConfigStore& s) {
                     return s.EditContact("A", {"Al", "al@x"}, {"Albert", "al@x"});
                 },
                 0, With([](GroupMap& b) {
                     // Index 1 is the group's second contact. Editing in place keeps its position.
                     b["A"][1] = {"Albert", "al@x"};
                 })},
        BookCase{"EditContactNewAddressKeepsItsPlace",
                 [](ConfigStore& s) {
                     return s.EditContact("A", {"Ann", "ann@x"}, {"Anna", "anna@x"});
                 },
                 0, With([](GroupMap& b) {
                     b["A"][0] = {"Anna", "anna@x"};
                 })},
        BookCase{"EditContactOntoAnotherContactsAddress",
                 [](ConfigStore& s) {
                     return s.EditContact("A", {"Ann", "ann@x"}, {"Ann", "bea@x"});
                 },
                 -2, StartingBook()},
        BookCase{"EditContactOntoSameGroupAddress",
                 [](ConfigStore& s) {
                     return s.EditContact("A", {"Ann", "ann@x"}, {"Ann", "al@x"});
                 },
                 -2, StartingBook()},
        BookCase{"EditMissingContact",
                 [](ConfigStore& s) {
                     return s.EditContact("B", {"Ann", "ann@x"}, {"Ann", "ann9@x"});
                 },
                 0, StartingBook()},
        BookCase{"DeleteContact", [](ConfigStore& s) { return s.DeleteContact("A", "ann@x"); }, 0,
                 With([](GroupMap& b) { b["A"].erase(b["A"].begin()); })},
        BookCase{"DeleteContactOfOtherGroup",
                 [](ConfigStore& s) { return s.DeleteContact("B", "ann@x"); }, 0, StartingBook()}),
    [](const testing::TestParamInfo<BookCase>& info) { return info.param.label; });

// Lookups compare exact bytes, so case or a trailing space makes a miss. AccountExists matches
// addresses only, never display names.
TEST(AddressBookQueryTest, ExistenceIsExactByteComparison) {
    ConfigStore store;
    store.GroupLinkMan = StartingBook();
    EXPECT_TRUE(store.GroupExists("A"));
    EXPECT_TRUE(store.GroupExists("C"));
    EXPECT_FALSE(store.GroupExists("a"));
    EXPECT_FALSE(store.GroupExists("A "));
    EXPECT_TRUE(store.AccountExists("bea@x"));
    EXPECT_FALSE(store.AccountExists("Bea@x"));
    EXPECT_FALSE(store.AccountExists("bea"));
    EXPECT_FALSE(store.AccountExists("Bea")) << "display names are not addresses";
}

// With two contacts sharing an address, one delete removes just the first, and the second keeps
// its place.
TEST(AddressBookQueryTest, DeleteRemovesOnlyTheFirstMatch) {
    ConfigStore store;
    store.GroupLinkMan = {
        {"G", {{"one", "dup@x"}, {"two", "dup@x"}}}};  // possible in an edited file
    EXPECT_EQ(store.DeleteContact("G", "dup@x"), 0);
    EXPECT_EQ(store.GroupLinkMan.at("G"), (std::vector<Contact>{{"two", "dup@x"}}));
}

}  // namespace
