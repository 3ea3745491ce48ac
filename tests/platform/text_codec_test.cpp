/*
 * Tests the platform text conversions. GBK and UTF-8 must convert into each other over a shared
 * table of cases, and broken bytes must be refused rather than guessed. CP437 must map every
 * nonzero byte to valid UTF-8. UTF-8 must be validated, and truncation may cut only between whole
 * characters.
 */
#include "platform/text_codec.h"

#include <gtest/gtest.h>

namespace {

// One round-trip case. name labels the instance and, through PrintTo, failure messages; gbk and
// utf8 must each convert exactly into the other.
struct GbkCase {
    const char* name;
    std::string gbk;
    std::string utf8;
    friend void PrintTo(const GbkCase& c, std::ostream* os) { *os << c.name; }
};

class GbkRoundTrip : public testing::TestWithParam<GbkCase> {};

TEST_P(GbkRoundTrip, ConvertsBothWays) {
    const auto& c = GetParam();
    EXPECT_TRUE(platform::IsValidGbk(c.gbk));
    // value_or with a marker that no expected text contains makes a failed conversion show up as a
    // readable mismatch.
    EXPECT_EQ(platform::GbkToUtf8(c.gbk).value_or("<fail>"), c.utf8);
    EXPECT_EQ(platform::Utf8ToGbk(c.utf8).value_or("<fail>"), c.gbk);
}

// The lambda names each instance after its case, so case names must be unique and valid as test
// names.
INSTANTIATE_TEST_SUITE_P(Names, GbkRoundTrip,
                         testing::Values(GbkCase{"ascii", "docs/x.txt", "docs/x.txt"},
                                         GbkCase{"report", "\xB1\xA8\xB8\xE6.doc", "报告.doc"},
                                         GbkCase{"folder", "\xD7\xCA\xC1\xCF/\xB1\xA8\xB8\xE6.doc",
                                                 "资料/报告.doc"},
                                         GbkCase{"empty", "", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextCodecTest, InvalidInputIsRefusedNotGuessed) {
    EXPECT_FALSE(platform::IsValidGbk("\xB1"));  // lead byte without trail byte
    EXPECT_FALSE(platform::GbkToUtf8("\xFF\xFF").has_value());
    EXPECT_FALSE(platform::Utf8ToGbk("\xC3").has_value());  // truncated UTF-8
    EXPECT_FALSE(platform::Utf8ToGbk("😀").has_value());     // no GBK code for it
}

TEST(TextCodecTest, Cp437MapsEveryByte) {
    EXPECT_EQ(platform::Cp437ToUtf8("caf\x82"), "café");
    EXPECT_EQ(platform::Cp437ToUtf8("\xE1"), "ß");
    // Every nonzero byte value goes into one string, and its whole decoding must be valid UTF-8.
    std::string all;
    for (int b = 1; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    EXPECT_TRUE(platform::IsValidUtf8(platform::Cp437ToUtf8(all)));
    EXPECT_EQ(platform::Utf8ToCp437("café").value_or(""), "caf\x82");
}

TEST(TextCodecTest, Utf8Validation) {
    EXPECT_TRUE(platform::IsValidUtf8("报告 abc"));
    EXPECT_FALSE(platform::IsValidUtf8("\xC0\xAF"));      // overlong "/"
    EXPECT_FALSE(platform::IsValidUtf8("\xED\xA0\x80"));  // surrogate
    EXPECT_FALSE(platform::IsValidUtf8("\xF4\x90\x80\x80"));
}

// A limit inside a character drops that whole character. With a limit of 5, the first three-byte
// character fits and two bytes of the next would not complete it, so only the first remains.
TEST(TextCodecTest, TruncationKeepsWholeCharacters) {
    EXPECT_EQ(platform::TruncateUtf8("报告", 5), "报");  // each character is three bytes
    EXPECT_EQ(platform::TruncateUtf8("报告", 6), "报告");
    EXPECT_EQ(platform::TruncateUtf8("ab报", 4), "ab");
    EXPECT_EQ(platform::TruncateUtf8("abc", 0), "");
}

}  // namespace
