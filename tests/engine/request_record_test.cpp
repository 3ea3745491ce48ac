/*
 * Tests the two request records. The fixed record puts each text in a fixed-size slot at a set
 * offset; the long record stores length-prefixed texts and is used when a text does not fit its
 * slot. EncodeRequestFrame picks the record and its frame tag, and DecodeRequestFrame accepts a
 * body only under the tag of its own record. The decoders refuse any image whose size, counts,
 * lengths or terminators do not add up. The helpers read and write little-endian 32-bit integers,
 * so images can be checked and spoiled byte by byte.
 */
#include "engine/request_record.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>

#include "platform/instance_socket.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds the value from the highest byte down, so the byte at offset is the least significant.
std::int32_t ReadInt(const Bytes& image, std::size_t offset) {
    std::int32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | image[offset + i];
    return value;
}

// Reads up to the first zero byte, so it relies on the slot at offset holding one.
std::string ReadText(const Bytes& image, std::size_t offset) {
    return std::string(reinterpret_cast<const char*>(image.data() + offset));
}

// Inverse of ReadInt: the least significant byte goes first.
void PutInt(Bytes& image, std::size_t offset, std::int32_t value) {
    for (int i = 0; i < 4; ++i)
        image[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A path of `bytes` bytes: nested folders with Chinese names, then ASCII.
std::string LongPath(std::size_t bytes) {
    std::string path;
    // The folder segments are multi-byte UTF-8, so bytes and characters differ. The loop stops
    // with fewer than 40 bytes to spare, and the run of 'x' then makes the path exactly `bytes`
    // bytes long.
    while (path.size() + 40 < bytes)
        path += "/加密资料文件夹第几层";
    path += "/";
    path += std::string(bytes - path.size(), 'x');
    return path;
}

TEST(RequestRecordTest, FreshRequestIsZeroExceptPack) {
    auto image = engine::EncodeRequest(*engine::NewRequest());
    // 135236 bytes are the 260-byte identity and target slots, 260 item slots of 256 bytes, 260
    // recipient slots of 260 bytes, the 520 reserved bytes, and the integer and byte fields with
    // their alignment padding.
    ASSERT_EQ(image.size(), 135236u);
    for (std::size_t i = 0; i < image.size(); ++i) {
        // In a new request only Pack, the byte at offset 8, is 1.
        ASSERT_EQ(image[i], i == 8 ? 1 : 0) << "offset " << i;
    }
}

TEST(RequestRecordTest, EveryFieldLiesAtItsOffset) {
    auto request = engine::NewRequest();
    request->ParentWindow = 0x11223344;
    request->Kind = 2;
    request->Pack = 0;
    request->reserved1 = 1;
    ASSERT_TRUE(request->SetOwnIdentity("me@example.org"));
    ASSERT_TRUE(request->AddItem("/home/u/a.txt"));
    ASSERT_TRUE(request->AddItem("/home/u/资料"));
    ASSERT_TRUE(request->AddRecipient("you@example.org"));
    ASSERT_TRUE(request->SetTarget("/home/u/box"));
    request->Origin = 1;
    request->ToBox = 1;
    auto image = engine::EncodeRequest(*request);

    // The identity slot runs from 9 to 269, and the item count sits aligned at 272. The 260 item
    // slots of 256 bytes from 277 end at 66837, so the recipient count is at 66840. The 260
    // recipient slots from 66844 end at 134444, and the 520 reserved bytes bring the target to
    // 134964.
    EXPECT_EQ(static_cast<std::uint32_t>(ReadInt(image, 0)), 0x11223344u);
    EXPECT_EQ(ReadInt(image, 4), 2);
    EXPECT_EQ(image[8], 0);
    EXPECT_EQ(ReadText(image, 9), "me@example.org");
    EXPECT_EQ(ReadInt(image, 272), 2);
    // reserved1 is a single byte, between the item count and the first item slot.
    EXPECT_EQ(image[276], 1);
    EXPECT_EQ(ReadText(image, 277), "/home/u/a.txt");
    EXPECT_EQ(ReadText(image, 277 + 256), "/home/u/资料");
    EXPECT_EQ(ReadInt(image, 66840), 1);
    EXPECT_EQ(ReadText(image, 66844), "you@example.org");
    EXPECT_EQ(ReadText(image, 134964), "/home/u/box");
    EXPECT_EQ(ReadInt(image, 135224), 1);
    EXPECT_EQ(ReadInt(image, 135228), 1);
    EXPECT_EQ(ReadInt(image, 135232), 0);
}

// Requests of every shape go over as the frame that fits them and come back equal.
struct RoundTripCase {
    const char* name;
    // fill shapes the request, and tag is the frame expected to carry it.
    std::function<void(engine::CryptRequest&)> fill;
    std::uint32_t tag;
    // Gives each case its name in failure messages.
    friend void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }
};

class RoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, KeepsEveryField) {
    auto request = engine::NewRequest();
    request->ParentWindow = 0xfedcba98;
    request->Kind = 2;
    request->Pack = 0;
    request->reserved1 = 1;
    request->Origin = -3;
    request->ToBox = 1;
    request->reserved4 = 7;
    GetParam().fill(*request);
    const engine::RequestFrame frame = engine::EncodeRequestFrame(*request);
    EXPECT_EQ(frame.tag, GetParam().tag);
    // The fixed tag means the whole fixed record went over. Otherwise the long record was used,
    // and EncodeRequest returns an empty image for the same request.
    if (frame.tag == platform::kFrameRequest) {
        EXPECT_EQ(frame.body.size(), engine::kFixedRecordSize);
    } else {
        EXPECT_LE(frame.body.size(), engine::kLongRecordMaxSize);
        EXPECT_TRUE(engine::EncodeRequest(*request).empty());  // never cut into the fixed record
    }
    auto decoded = engine::DecodeRequestFrame(frame.tag, frame.body);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(*decoded, *request);
    // Any request also travels as a long record.
    auto viaLong = engine::DecodeLongRequest(engine::EncodeLongRequest(*request));
    ASSERT_NE(viaLong, nullptr);
    EXPECT_EQ(*viaLong, *request);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RoundTrip,
    testing::Values(RoundTripCase{"Empty", [](auto&) {}, platform::kFrameRequest},
                    RoundTripCase{"LongestThatFit",
                                  [](auto& r) {
                                      // These are the slot sizes less one byte for the terminator:
                                      // 259 bytes fill an identity, target or recipient slot, and
                                      // 255 fill an item slot.
                                      r.SetOwnIdentity(std::string(259, 'i'));
                                      r.SetTarget(std::string(259, 't'));
                                      r.AddItem(std::string(255, 'p'));
                                      r.AddRecipient(std::string(259, 'r'));
                                  },
                                  platform::kFrameRequest},
                    RoundTripCase{"Full",
                                  [](auto& r) {
                                      for (int i = 0; i < 260; ++i) {
                                          r.AddItem("/data/资料" + std::to_string(i) + ".p7m");
                                          // Every seventh recipient, counting from the first, is
                                          // empty, so empty texts must survive among full ones.
                                          r.AddRecipient(i % 7 ? "r" + std::to_string(i) + "@x.cn"
                                                               : "");
                                      }
                                  },
                                  platform::kFrameRequest},
                    RoundTripCase{"Item256", [](auto& r) { r.AddItem(std::string(256, 'p')); },
                                  platform::kFrameLongRequest},
                    RoundTripCase{"Target260", [](auto& r) { r.SetTarget(std::string(260, 't')); },
                                  platform::kFrameLongRequest},
                    RoundTripCase{"OwnIdentity260",
                                  [](auto& r) { r.SetOwnIdentity(std::string(260, 'i')); },
                                  platform::kFrameLongRequest},
                    RoundTripCase{"Recipient260",
                                  [](auto& r) {
                                      r.AddRecipient("");
                                      r.AddRecipient(std::string(260, 'r'));
                                  },
                                  platform::kFrameLongRequest},
                    RoundTripCase{"ThousandBytePathAmongShortOnes",
                                  [](auto& r) {
                                      r.AddItem("/short");
                                      r.AddItem(LongPath(1000));
                                      // The target is 1008 + 8 = 1016 bytes.
                                      r.SetTarget(LongPath(1008) + ".ZIP.P7M");
                                  },
                                  platform::kFrameLongRequest},
                    RoundTripCase{"LargestPossible",
                                  [](auto& r) {
                                      // PATH_MAX - 1 bytes is the longest text the long record
                                      // accepts, as the TextBeyondPathMax case and
                                      // TextOfPathMaxMinusOneIsAccepted show.
                                      const std::string text(PATH_MAX - 1, 'z');
                                      r.SetOwnIdentity(text);
                                      r.SetTarget(text);
                                      for (int i = 0; i < 260; ++i) {
                                          r.AddItem(text);
                                          r.AddRecipient(text);
                                      }
                                  },
                                  platform::kFrameLongRequest}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RequestRecordTest, LargestLongRecordIsTheBound) {
    auto request = engine::NewRequest();
    const std::string text(PATH_MAX - 1, 'z');
    request->SetOwnIdentity(text);
    request->SetTarget(text);
    for (int i = 0; i < 260; ++i) {
        request->AddItem(text);
        request->AddRecipient(text);
    }
    // Every text at its longest and every slot in use give exactly the size limit, which equals
    // the platform's largest long-request frame.
    EXPECT_EQ(engine::EncodeLongRequest(*request).size(), engine::kLongRecordMaxSize);
    EXPECT_EQ(engine::kLongRecordMaxSize, platform::kLongRequestFrameMaxLength);
}

// The fixed record: malformed images are refused.
struct FixedCase {
    const char* name;
    // spoil turns a valid encoded image into a malformed one.
    void (*spoil)(Bytes&);
    friend void PrintTo(const FixedCase& c, std::ostream* os) { *os << c.name; }
};

class MalformedFixed : public testing::TestWithParam<FixedCase> {};

TEST_P(MalformedFixed, IsRefused) {
    auto request = engine::NewRequest();
    request->AddItem("/a.p7m");
    request->AddRecipient("x@y.z");
    auto image = engine::EncodeRequest(*request);
    // The unspoiled image decodes, so any refusal afterwards comes from the spoiling alone.
    ASSERT_NE(engine::DecodeRequest(image), nullptr);
    GetParam().spoil(image);
    EXPECT_EQ(engine::DecodeRequest(image), nullptr);
    EXPECT_EQ(engine::DecodeRequestFrame(platform::kFrameRequest, image), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedFixed,
    testing::Values(
        FixedCase{"Short", [](auto& im) { im.pop_back(); }},
        FixedCase{"TrailingByte", [](auto& im) { im.push_back(0); }},
        FixedCase{"Empty", [](auto& im) { im.clear(); }},
        FixedCase{"ItemCountAbove260", [](auto& im) { PutInt(im, 272, 261); }},
        FixedCase{"ItemCountNegative", [](auto& im) { PutInt(im, 272, -1); }},
        FixedCase{"RecipientCountAbove260", [](auto& im) { PutInt(im, 66840, 261); }},
        FixedCase{"RecipientCountNegative", [](auto& im) { PutInt(im, 66840, -5); }},
        FixedCase{"ItemWithoutEnd", [](auto& im) { std::memset(im.data() + 277, 'A', 256); }},
        FixedCase{"RecipientWithoutEnd",
                  [](auto& im) { std::memset(im.data() + 66844, 'A', 260); }},
        FixedCase{"OwnIdentityWithoutEnd", [](auto& im) { std::memset(im.data() + 9, 'A', 260); }},
        FixedCase{"TargetWithoutEnd", [](auto& im) { std::memset(im.data() + 134964, 'A', 260); }},
        FixedCase{"UsedSecondItemWithoutEnd",
                  [](auto& im) {
                      // A count of 2 puts the second item slot in use, so its missing terminator
                      // now has to be caught.
                      PutInt(im, 272, 2);
                      std::memset(im.data() + 277 + 256, 'A', 256);
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RequestRecordTest, UnusedSlotsOfTheFixedRecordAreNotInspected) {
    auto request = engine::NewRequest();
    request->AddItem("/a.p7m");
    auto image = engine::EncodeRequest(*request);
    // The recipient slots end at 134444, where the 520 reserved bytes begin; the decoded request
    // still equals the original.
    std::memset(image.data() + 277 + 256, 'A', 256);  // second item slot, unused
    std::memset(image.data() + 134444, 'R', 520);     // both reserved slots
    auto decoded = engine::DecodeRequest(image);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(*decoded, *request);
}

// The long record of a request with one item "/a", one recipient "b@c" and the target "/t":
// 22 header bytes, then the texts at fixed places.
constexpr std::size_t kIdentityLength = 22;
// Texts carry a 4-byte length and no terminator. Identity length 0 is at 22, and target length 2
// at 26 plus "/t" puts the item count at 32. Item length 2 at 36 plus "/a" puts the recipient
// count at 42, and recipient length 3 at 46 plus "b@c" ends the record at 53.
constexpr std::size_t kTargetLength = 26;
constexpr std::size_t kItemCount = 32;
constexpr std::size_t kItemLength = 36;
constexpr std::size_t kRecipientCount = 42;
constexpr std::size_t kRecipientLength = 46;

Bytes SmallLongRecord() {
    auto request = engine::NewRequest();
    request->AddItem("/a");
    request->AddRecipient("b@c");
    request->SetTarget("/t");
    return engine::EncodeLongRequest(*request);
}

TEST(RequestRecordTest, LongRecordLayout) {
    const Bytes record = SmallLongRecord();
    ASSERT_EQ(record.size(), 53u);
    EXPECT_EQ(record[8], 1);  // Pack
    EXPECT_EQ(ReadInt(record, kIdentityLength), 0);
    EXPECT_EQ(ReadInt(record, kTargetLength), 2);
    EXPECT_EQ(ReadInt(record, kItemCount), 1);
    EXPECT_EQ(ReadInt(record, kItemLength), 2);
    EXPECT_EQ(record[kItemLength + 4], '/');
    EXPECT_EQ(ReadInt(record, kRecipientCount), 1);
    EXPECT_EQ(ReadInt(record, kRecipientLength), 3);
    EXPECT_EQ(record.back(), 'c');
}

TEST(RequestRecordTest, EveryTruncatedLongRecordIsRefused) {
    const Bytes record = SmallLongRecord();
    ASSERT_NE(engine::DecodeLongRequest(record), nullptr);
    // The cut can fall inside a length or inside a text, and both must be caught.
    for (std::size_t size = 0; size < record.size(); ++size) {
        EXPECT_EQ(engine::DecodeLongRequest(std::span(record).first(size)), nullptr)
            << size << " bytes";
    }
}

struct LongCase {
    const char* name;
    std::function<void(Bytes&)> spoil;
    friend void PrintTo(const LongCase& c, std::ostream* os) { *os << c.name; }
};

class MalformedLong : public testing::TestWithParam<LongCase> {};

TEST_P(MalformedLong, IsRefused) {
    Bytes record = SmallLongRecord();
    GetParam().spoil(record);
    EXPECT_EQ(engine::DecodeLongRequest(record), nullptr);
    EXPECT_EQ(engine::DecodeRequestFrame(platform::kFrameLongRequest, record), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedLong,
    testing::Values(
        LongCase{"TrailingByte", [](auto& r) { r.push_back(0); }},
        LongCase{"ItemCountAbove260", [](auto& r) { PutInt(r, kItemCount, 261); }},
        LongCase{"ItemCountTooLargeForTheBytes", [](auto& r) { PutInt(r, kItemCount, 2); }},
        LongCase{"ItemCountHuge", [](auto& r) { PutInt(r, kItemCount, -1); }},
        LongCase{"RecipientCountAbove260", [](auto& r) { PutInt(r, kRecipientCount, 261); }},
        LongCase{"RecipientCountZeroLeavesBytes", [](auto& r) { PutInt(r, kRecipientCount, 0); }},
        LongCase{"LengthPastTheEnd", [](auto& r) { PutInt(r, kRecipientLength, 4); }},
        LongCase{"LengthShortLeavesBytes", [](auto& r) { PutInt(r, kRecipientLength, 2); }},
        LongCase{"LengthHuge", [](auto& r) { PutInt(r, kTargetLength, -2); }},
        LongCase{"NulInsideItem", [](auto& r) { r[kItemLength + 5] = 0; }},
        LongCase{"NulInsideRecipient", [](auto& r) { r.back() = 0; }},
        LongCase{"TextBeyondPathMax",
                 [](auto& r) {
                     // A target of PATH_MAX bytes that is otherwise well-formed.
                     const std::size_t extra = PATH_MAX - 2;
                     // The PATH_MAX - 2 inserted bytes and the existing two-byte "/t" make a text
                     // of exactly PATH_MAX bytes, one over the accepted limit.
                     PutInt(r, kTargetLength, PATH_MAX);
                     r.insert(r.begin() + kTargetLength + 4, extra, 't');
                 }},
        LongCase{"Oversize", [](auto& r) { r.resize(engine::kLongRecordMaxSize + 1, 0); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RequestRecordTest, TextOfPathMaxMinusOneIsAccepted) {
    Bytes record = SmallLongRecord();
    // PATH_MAX - 3 inserted bytes plus "/t" give PATH_MAX - 1, the longest text that decodes.
    PutInt(record, kTargetLength, PATH_MAX - 1);
    record.insert(record.begin() + kTargetLength + 4, PATH_MAX - 3, 't');
    auto decoded = engine::DecodeLongRequest(record);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->TargetText().size(), static_cast<std::size_t>(PATH_MAX - 1));
}

TEST(RequestRecordTest, OtherTagsCarryNoRequest) {
    const Bytes record = SmallLongRecord();
    // Only the two request tags carry a request; any other tag's body is not decoded at all.
    EXPECT_FALSE(engine::IsRequestFrame(platform::kFrameShow));
    EXPECT_EQ(engine::DecodeRequestFrame(platform::kFrameShow, record), nullptr);
    EXPECT_EQ(engine::DecodeRequestFrame(77, record), nullptr);
    // A long record is not a fixed one, nor the other way round.
    EXPECT_EQ(engine::DecodeRequestFrame(platform::kFrameRequest, record), nullptr);
    auto fixed = engine::EncodeRequest(*engine::NewRequest());
    EXPECT_EQ(engine::DecodeRequestFrame(platform::kFrameLongRequest, fixed), nullptr);
}

}  // namespace
