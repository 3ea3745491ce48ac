/*
 * Tests for the engine's crypt request: a fresh request starts with every field zero except Pack,
 * which is 1. It holds at most 260 items and 260 recipients. It refuses text that is too long or
 * holds a NUL, leaving the stored value as it was. A copy replaces the destination's lists
 * outright, and empty recipient entries name no one. Each test starts from engine::NewRequest, so
 * no state carries over from one test to the next.
 */
#include "engine/crypt_request.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// An index with no entry behind it, such as 0 on an empty list or -1, reads back as an empty
// string, not as an error.
TEST(CryptRequestTest, FreshRequestIsEmptyExceptPack) {
    auto request = engine::NewRequest();
    EXPECT_EQ(request->ParentWindow, 0u);
    EXPECT_EQ(request->Kind, 0);
    EXPECT_EQ(request->Pack, 1);
    EXPECT_EQ(request->ItemCount(), 0);
    EXPECT_EQ(request->RecipientCount(), 0);
    EXPECT_EQ(request->OwnIdentityText(), "");
    EXPECT_EQ(request->TargetText(), "");
    EXPECT_EQ(request->ItemText(0), "");
    EXPECT_EQ(request->RecipientText(-1), "");
}

// The item and recipient lists each hold up to 260 entries, and each list keeps its own count. The
// 261st add fails and leaves the count at 260.
TEST(CryptRequestTest, HoldsAt260ItemsAndRecipients) {
    auto request = engine::NewRequest();
    for (int i = 0; i < 260; ++i) {
        ASSERT_TRUE(request->AddItem("/data/file" + std::to_string(i) + ".p7m"));
        ASSERT_TRUE(request->AddRecipient("r" + std::to_string(i) + "@x.cn"));
    }
    // These adds are refused because the list is full, not because of the text. The strings
    // themselves are short and valid.
    EXPECT_FALSE(request->AddItem("/one/too/many"));
    EXPECT_FALSE(request->AddRecipient("one@too.many"));
    EXPECT_EQ(request->ItemCount(), 260);
    EXPECT_EQ(request->RecipientCount(), 260);
    EXPECT_EQ(request->ItemText(259), "/data/file259.p7m");
    EXPECT_EQ(request->ItemText(260), "");
    EXPECT_EQ(request->RecipientText(0), "r0@x.cn");
    // Clearing a full list frees it again, so a new add succeeds right afterwards.
    request->ClearItems();
    request->ClearRecipients();
    EXPECT_EQ(request->ItemCount(), 0);
    EXPECT_TRUE(request->AddRecipient("again@x.cn"));
}

// Paths are limited by the system only: fewer than PATH_MAX bytes, and no NUL inside.
TEST(CryptRequestTest, TextsBeyondPathMaxOrWithNulAreRefusedNotCut) {
    auto request = engine::NewRequest();
    // PATH_MAX - 1 bytes is the longest text accepted, leaving room for the terminating NUL. A
    // text of exactly PATH_MAX bytes is refused whole, not cut short.
    const std::string longest(PATH_MAX - 1, 'a');
    EXPECT_TRUE(request->AddItem(longest));
    EXPECT_FALSE(request->AddItem(std::string(PATH_MAX, 'a')));
    // The explicit length of 4 keeps the embedded NUL inside the std::string. Without it the
    // literal would stop at "/a".
    EXPECT_FALSE(request->AddItem(std::string("/a\0b", 4)));
    EXPECT_TRUE(request->SetTarget(longest));
    EXPECT_FALSE(request->SetTarget(std::string(PATH_MAX, 'b')));
    EXPECT_EQ(request->TargetText(), longest);  // a refused text changes nothing
    EXPECT_FALSE(request->SetOwnIdentity(std::string("me\0", 3)));
    EXPECT_FALSE(request->AddRecipient(std::string(PATH_MAX, 'r')));
    EXPECT_EQ(request->ItemCount(), 1);
    EXPECT_EQ(request->ItemText(0), longest);
    EXPECT_EQ(request->RecipientCount(), 0);
}

TEST(CryptRequestTest, CopyIsExact) {
    auto from = engine::NewRequest();
    from->Kind = 1;
    from->Pack = 0;
    from->SetOwnIdentity("me@x.cn");
    from->AddItem("/new0");
    from->AddRecipient("new@x.cn");
    from->SetTarget("/target");
    from->Origin = 2;
    from->ToBox = 1;

    // The destination starts with two items and two recipients, so the checks below can show that
    // CopyRequest replaces the lists rather than merging them.
    auto to = engine::NewRequest();
    to->AddItem("/old0");
    to->AddItem("/old1");
    to->AddRecipient("old0@x.cn");
    to->AddRecipient("old1@x.cn");
    engine::CopyRequest(*to, *from);

    EXPECT_EQ(*to, *from);
    EXPECT_EQ(to->ItemCount(), 1);
    EXPECT_EQ(to->ItemText(0), "/new0");
    // An empty result at index 1 proves the old second item did not survive the copy.
    EXPECT_EQ(to->ItemText(1), "");
    EXPECT_EQ(to->RecipientCount(), 1);
    EXPECT_EQ(to->TargetText(), "/target");
}

// The file manager's "only me" request carries an empty recipient; empty entries anywhere name
// nobody and never count as a recipient.
TEST(CryptRequestTest, EmptyRecipientsNameNobody) {
    auto request = engine::NewRequest();
    for (const char* text : {"", "bob@x.cn", "", "", "carol@x.cn", ""})
        ASSERT_TRUE(request->AddRecipient(text));
    // RecipientList skips the empty entries but does not remove them. Order is kept, so bob comes
    // before carol.
    EXPECT_EQ(request->RecipientList(), (std::vector<std::string>{"bob@x.cn", "carol@x.cn"}));

    // DropEmptyRecipients removes the empty entries in place and packs the rest together. The
    // count falls from 6 to 2.
    request->DropEmptyRecipients();
    EXPECT_EQ(request->RecipientCount(), 2);
    EXPECT_EQ(request->RecipientText(0), "bob@x.cn");
    EXPECT_EQ(request->RecipientText(1), "carol@x.cn");
    EXPECT_EQ(request->RecipientText(2), "");

    // A list holding a single empty recipient is the "only me" case. It yields an empty list, and
    // once the empty entries are dropped the count is zero.
    auto onlyMe = engine::NewRequest();
    ASSERT_TRUE(onlyMe->AddRecipient(""));
    EXPECT_TRUE(onlyMe->RecipientList().empty());
    onlyMe->DropEmptyRecipients();
    EXPECT_EQ(onlyMe->RecipientCount(), 0);
}

}  // namespace
