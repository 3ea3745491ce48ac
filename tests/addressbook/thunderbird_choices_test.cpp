/*
 * Tests turning Thunderbird address books into choice rows and importing selected rows into a
 * BookSession. Per book, ThunderbirdChoices gives one contact row per address, then the lists that
 * still have members with addresses. A person's case-insensitively repeated address is dropped, as
 * are people without addresses. List members that resolve to nothing are ignored. Importing adds
 * checked contacts to a target group, skips addresses already present in any group, and turns each
 * list into a group. Recipient entries flatten choices into distinct addresses.
 */
#include "addressbook/thunderbird_choices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/addressbook/book_env.h"

namespace {

using addressbook::ThunderbirdChoice;
using store::Contact;
using Kind = ThunderbirdChoice::Kind;

std::vector<addressbook::ThunderbirdBook> TwoBooks() {
    addressbook::ThunderbirdBook personal;
    personal.label = "default / 个人通讯录";
    personal.people = {{"c1", "John Smith", {"john@example.org", "JOHN@example.org"}},
                       {"c2", "王小明", {"wang@example.cn"}},
                       {"c3", "No address", {}}};
    personal.lists = {{"Team", {"c1", "c2", "gone"}}, {"Empty", {"c3"}}};
    addressbook::ThunderbirdBook collected;
    collected.label = "default / 收集的地址";
    collected.people = {{"h1", "", {"Wang@example.cn"}}};
    return {personal, collected};
}

TEST(ThunderbirdChoices, OneRowPerAddressThenTheListsWithMembers) {
    const auto choices = addressbook::ThunderbirdChoices(TwoBooks());
    ASSERT_EQ(choices.size(), 4u);
    EXPECT_EQ(choices[0].kind, Kind::Contact);
    EXPECT_EQ(choices[0].name, "John Smith");
    EXPECT_EQ(choices[0].address, "john@example.org");
    EXPECT_EQ(choices[0].book, "default / 个人通讯录");
    EXPECT_EQ(choices[1].address, "wang@example.cn");
    EXPECT_EQ(choices[2].kind, Kind::List);
    EXPECT_EQ(choices[2].name, "Team");
    // The member id "gone" matches no person in the book and contributes nothing.
    EXPECT_EQ(choices[2].members, (std::vector<Contact>{{"John Smith", "john@example.org"},
                                                        {"王小明", "wang@example.cn"}}));
    EXPECT_EQ(choices[3].name, "Wang@example.cn");  // named by its address
    EXPECT_EQ(choices[3].book, "default / 收集的地址");
}

TEST(ThunderbirdChoices, CheckedContactsGoToTheGroupAndListsBecomeGroups) {
    abtest::ScopedDataDirectory data;
    {
        // This configuration is written before any session opens, so Open reads groups 朋友 and 同事
        // with 老王's address already in 同事.
        store::ConfigStore initial;
        initial.AddGroup("朋友");
        initial.AddGroup("同事");
        initial.AddContact("同事", {"老王", "wang@example.cn"});
        ASSERT_EQ(initial.SaveConfig(), 0);
    }
    addressbook::BookSession session;
    session.Open();
    const auto choices = addressbook::ThunderbirdChoices(TwoBooks());
    const auto counts = addressbook::ImportThunderbirdChoices(session, "朋友",
                                                              {choices[0], choices[1], choices[2]});
    // Choices are processed in order, so by the time Team is handled, both of its members have
    // been seen.
    EXPECT_EQ(counts.added, 1u);    // john into 朋友; the list's members are all taken by then
    EXPECT_EQ(counts.skipped, 3u);  // wang is in 同事, Team's two members already present
    EXPECT_EQ(session.GroupContacts("朋友"),
              (std::vector<Contact>{{"John Smith", "john@example.org"}}));
    EXPECT_EQ(session.GroupNames(), (std::vector<std::string>{"Team", "同事", "朋友"}));
    EXPECT_TRUE(session.GroupContacts("Team").empty());

    // Without the contacts checked, the list brings its members along.
    addressbook::BookSession fresh;
    // The first session was never saved, so fresh opens the initial configuration. wang is still
    // in 同事, and only John joins Team.
    fresh.Open();
    addressbook::ImportThunderbirdChoices(fresh, "朋友", {choices[2]});
    EXPECT_EQ(fresh.GroupContacts("Team"),
              (std::vector<Contact>{{"John Smith", "john@example.org"}}));
    ASSERT_EQ(fresh.Save(), 0);
    store::ConfigStore saved;
    saved.LoadConfig();
    // Reloading through ConfigStore checks that Save persisted the list's group with the same
    // members.
    EXPECT_EQ(saved.GroupLinkMan.at("Team"), fresh.GroupContacts("Team"));
}

TEST(ThunderbirdChoices, RecipientEntriesAreAddressesEachOnce) {
    const auto choices = addressbook::ThunderbirdChoices(TwoBooks());
    EXPECT_EQ(addressbook::ThunderbirdRecipientEntries({choices[2], choices[0], choices[3]}),
              (std::vector<std::string>{"john@example.org", "wang@example.cn"}));
    EXPECT_TRUE(addressbook::ThunderbirdRecipientEntries({}).empty());
}

}  // namespace
