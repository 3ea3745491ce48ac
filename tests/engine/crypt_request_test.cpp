#include "engine/crypt_request.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using engine::CryptRequest;

std::int32_t ReadInt(const std::vector<std::uint8_t>& image, std::size_t offset) {
    std::int32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | image[offset + i];
    return value;
}

std::string ReadText(const std::vector<std::uint8_t>& image, std::size_t offset) {
    return std::string(reinterpret_cast<const char*>(image.data() + offset));
}

TEST(CryptRequestTest, FreshRequestIsZeroExceptPack) {
    auto request = engine::NewRequest();
    auto image = engine::EncodeRequest(*request);
    ASSERT_EQ(image.size(), 135236u);
    for (std::size_t i = 0; i < image.size(); ++i) {
        ASSERT_EQ(image[i], i == 8 ? 1 : 0) << "offset " << i;
    }
}

TEST(CryptRequestTest, EveryFieldLiesAtItsOffset) {
    auto request = engine::NewRequest();
    request->ParentWindow = 0x11223344;
    request->Kind = 2;
    request->Pack = 0;
    ASSERT_TRUE(request->SetOwnIdentity("me@example.org"));
    ASSERT_TRUE(request->AddItem("/home/u/a.txt"));
    ASSERT_TRUE(request->AddItem("/home/u/资料"));
    ASSERT_TRUE(request->AddRecipient("you@example.org"));
    ASSERT_TRUE(request->SetTarget("/home/u/box"));
    request->Origin = 1;
    request->ToBox = 1;
    auto image = engine::EncodeRequest(*request);

    EXPECT_EQ(static_cast<std::uint32_t>(ReadInt(image, 0)), 0x11223344u);
    EXPECT_EQ(ReadInt(image, 4), 2);
    EXPECT_EQ(image[8], 0);
    EXPECT_EQ(ReadText(image, 9), "me@example.org");
    EXPECT_EQ(ReadInt(image, 272), 2);
    EXPECT_EQ(ReadText(image, 277), "/home/u/a.txt");
    EXPECT_EQ(ReadText(image, 277 + 256), "/home/u/资料");
    EXPECT_EQ(ReadInt(image, 66840), 1);
    EXPECT_EQ(ReadText(image, 66844), "you@example.org");
    EXPECT_EQ(ReadText(image, 134964), "/home/u/box");
    EXPECT_EQ(ReadInt(image, 135224), 1);
    EXPECT_EQ(ReadInt(image, 135228), 1);
    EXPECT_EQ(ReadInt(image, 135232), 0);
}

TEST(CryptRequestTest, RoundTripKeepsEveryUsedField) {
    auto request = engine::NewRequest();
    request->Kind = 3;
    for (int i = 0; i < 260; ++i) {
        ASSERT_TRUE(request->AddItem("/data/file" + std::to_string(i) + ".p7m"));
        ASSERT_TRUE(request->AddRecipient("r" + std::to_string(i) + "@x.cn"));
    }
    EXPECT_FALSE(request->AddItem("/one/too/many"));
    EXPECT_FALSE(request->AddRecipient("one@too.many"));
    request->SetTarget("/out");
    auto decoded = engine::DecodeRequest(engine::EncodeRequest(*request));
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(std::memcmp(decoded.get(), request.get(), sizeof(CryptRequest)), 0);
    EXPECT_EQ(decoded->ItemText(259), "/data/file259.p7m");
    EXPECT_EQ(decoded->RecipientText(0), "r0@x.cn");
}

TEST(CryptRequestTest, TextsThatDoNotFitAreRefusedNotCut) {
    auto request = engine::NewRequest();
    EXPECT_FALSE(request->AddItem(std::string(256, 'a')));  // needs 257 bytes with the NUL
    EXPECT_TRUE(request->AddItem(std::string(255, 'a')));
    EXPECT_FALSE(request->SetTarget(std::string(260, 'b')));
    EXPECT_TRUE(request->SetTarget(std::string(259, 'b')));
    EXPECT_EQ(request->ItemCount, 1);
}

struct MalformedCase {
    const char* name;
    void (*spoil)(std::vector<std::uint8_t>&);
    friend void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }
};

void PutInt(std::vector<std::uint8_t>& image, std::size_t offset, std::int32_t value) {
    for (int i = 0; i < 4; ++i)
        image[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

class MalformedImage : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedImage, IsRefused) {
    auto request = engine::NewRequest();
    request->AddItem("/a.p7m");
    request->AddRecipient("x@y.z");
    auto image = engine::EncodeRequest(*request);
    GetParam().spoil(image);
    EXPECT_EQ(engine::DecodeRequest(image), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedImage,
    testing::Values(
        MalformedCase{"Short", [](auto& im) { im.pop_back(); }},
        MalformedCase{"Long", [](auto& im) { im.push_back(0); }},
        MalformedCase{"ItemCountAbove260", [](auto& im) { PutInt(im, 272, 261); }},
        MalformedCase{"ItemCountNegative", [](auto& im) { PutInt(im, 272, -1); }},
        MalformedCase{"RecipientCountAbove260", [](auto& im) { PutInt(im, 66840, 261); }},
        MalformedCase{"ItemWithoutEnd", [](auto& im) { std::memset(im.data() + 277, 'A', 256); }},
        MalformedCase{"RecipientWithoutEnd",
                      [](auto& im) { std::memset(im.data() + 66844, 'A', 260); }},
        MalformedCase{"OwnIdentityWithoutEnd",
                      [](auto& im) { std::memset(im.data() + 9, 'A', 260); }},
        MalformedCase{"TargetWithoutEnd",
                      [](auto& im) { std::memset(im.data() + 134964, 'A', 260); }},
        MalformedCase{"UsedSecondItemWithoutEnd",
                      [](auto& im) {
                          PutInt(im, 272, 2);
                          std::memset(im.data() + 277 + 256, 'A', 256);
                      }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CryptRequestTest, UnusedSlotsAreNotInspected) {
    auto request = engine::NewRequest();
    request->AddItem("/a.p7m");
    auto image = engine::EncodeRequest(*request);
    std::memset(image.data() + 277 + 256, 'A', 256);  // second item slot, unused
    std::memset(image.data() + 134444, 'R', 520);     // both reserved slots
    EXPECT_NE(engine::DecodeRequest(image), nullptr);
}

TEST(CryptRequestTest, CopyTakesUsedEntriesAndLeavesTheRest) {
    auto from = engine::NewRequest();
    from->Kind = 1;
    from->Pack = 0;
    from->SetOwnIdentity("me@x.cn");
    from->AddItem("/new0");
    from->AddRecipient("new@x.cn");
    from->SetTarget("/target");
    from->Origin = 2;
    from->ToBox = 1;
    std::memset(from->reserved2, 'Q', sizeof from->reserved2);

    auto to = engine::NewRequest();
    to->AddItem("/old0");
    to->AddItem("/old1");
    to->AddRecipient("old0@x.cn");
    to->AddRecipient("old1@x.cn");
    engine::CopyRequest(*to, *from);

    EXPECT_EQ(to->Kind, 1);
    EXPECT_EQ(to->Pack, 0);
    EXPECT_EQ(to->OwnIdentityText(), "me@x.cn");
    EXPECT_EQ(to->ItemCount, 1);
    EXPECT_EQ(to->ItemText(0), "/new0");
    EXPECT_EQ(to->ItemText(1), "/old1");  // unused entry left as it was
    EXPECT_EQ(to->RecipientCount, 1);
    EXPECT_EQ(to->RecipientText(1), "old1@x.cn");
    EXPECT_EQ(to->TargetText(), "/target");
    EXPECT_EQ(to->Origin, 2);
    EXPECT_EQ(to->ToBox, 1);
    EXPECT_EQ(to->reserved2[0], 'Q');
}

}  // namespace

namespace {

// The file manager's "only me" request carries an empty recipient slot; empty slots anywhere
// name nobody and never count as a recipient.
TEST(CryptRequestTest, EmptyRecipientSlotsNameNobody) {
    auto request = engine::NewRequest();
    for (const char* text : {"", "bob@x.cn", "", "", "carol@x.cn", ""})
        ASSERT_TRUE(request->AddRecipient(text));
    EXPECT_EQ(request->RecipientList(), (std::vector<std::string>{"bob@x.cn", "carol@x.cn"}));

    request->DropEmptyRecipients();
    EXPECT_EQ(request->RecipientCount, 2);
    EXPECT_EQ(request->RecipientText(0), "bob@x.cn");
    EXPECT_EQ(request->RecipientText(1), "carol@x.cn");
    EXPECT_EQ(request->RecipientText(2), "");  // the freed slots are cleared
    EXPECT_EQ(request->RecipientText(4), "");

    auto onlyMe = engine::NewRequest();
    ASSERT_TRUE(onlyMe->AddRecipient(""));
    EXPECT_TRUE(onlyMe->RecipientList().empty());
    onlyMe->DropEmptyRecipients();
    EXPECT_EQ(onlyMe->RecipientCount, 0);
}

}  // namespace
