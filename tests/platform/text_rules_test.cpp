/*
 * Tests trimming of blanks, percent decoding and encoding, and hex digit values, mostly as tables
 * of input and expected output. Decoding gives an empty optional for a malformed escape. Encoding
 * keeps only letters, digits and -._~, plus the slash when asked. Each encoded case is decoded
 * again and must give back its text.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/percent_escape.h"
#include "platform/text_trim.h"

namespace {

struct TrimCase {
    std::string text;
    std::string trimmed;
};

class TrimTest : public testing::TestWithParam<TrimCase> {};

TEST_P(TrimTest, BlanksGoFromBothEnds) {
    EXPECT_EQ(platform::Trimmed(GetParam().text), GetParam().trimmed);
}

// Spaces, tabs, carriage returns and line feeds count as blanks; blanks between words stay.
INSTANTIATE_TEST_SUITE_P(Texts, TrimTest,
                         testing::Values(TrimCase{"", ""}, TrimCase{" \t\r\n", ""},
                                         TrimCase{"key = value\r", "key = value"},
                                         TrimCase{"\t 中文 名 \n", "中文 名"}, TrimCase{"a", "a"}));

struct PercentCase {
    std::string text;
    // nullopt marks text that must be refused: a percent sign followed by fewer than two
    // characters, or by characters that are not hex digits.
    std::optional<std::string> decoded;
};

class PercentTest : public testing::TestWithParam<PercentCase> {};

TEST_P(PercentTest, EscapesDecodeOrRefuse) {
    EXPECT_EQ(platform::PercentDecoded(GetParam().text), GetParam().decoded) << GetParam().text;
}

// Escapes decode in either letter case, and consecutive byte escapes join into one multi-byte
// UTF-8 character.
INSTANTIATE_TEST_SUITE_P(Texts, PercentTest,
                         testing::Values(PercentCase{"", ""}, PercentCase{"plain/dir", "plain/dir"},
                                         PercentCase{"a%20b", "a b"}, PercentCase{"%2f%2F", "//"},
                                         PercentCase{"%E4%B8%AD", "中"}, PercentCase{"%41", "A"},
                                         PercentCase{"100%", std::nullopt},
                                         PercentCase{"%4", std::nullopt},
                                         PercentCase{"%zz", std::nullopt},
                                         PercentCase{"a%2", std::nullopt}));

struct EncodeCase {
    const char* text;
    platform::KeepSlash keepSlash;
    const char* encoded;
};

class PercentEncodeTest : public testing::TestWithParam<EncodeCase> {};

TEST_P(PercentEncodeTest, EscapesAllButUnreservedCharacters) {
    const EncodeCase& c = GetParam();
    EXPECT_EQ(platform::PercentEncoded(c.text, c.keepSlash), c.encoded) << c.text;
    // Decoding the expected encoding must restore the text, so every case is also a round trip.
    EXPECT_EQ(platform::PercentDecoded(c.encoded), std::string(c.text)) << c.text;
}

// Colon, question mark and hash are escaped even with KeepSlash::Yes, which spares only the slash.
INSTANTIATE_TEST_SUITE_P(
    Texts, PercentEncodeTest,
    testing::Values(EncodeCase{"", platform::KeepSlash::No, ""},
                    EncodeCase{"Az09-._~", platform::KeepSlash::No, "Az09-._~"},
                    EncodeCase{"/a b/", platform::KeepSlash::Yes, "/a%20b/"},
                    EncodeCase{"/a b/", platform::KeepSlash::No, "%2Fa%20b%2F"},
                    EncodeCase{"中%", platform::KeepSlash::No, "%E4%B8%AD%25"},
                    EncodeCase{"a:b?c#d", platform::KeepSlash::Yes, "a%3Ab%3Fc%23d"}));

TEST(HexDigitTest, DigitsInBothCases) {
    EXPECT_EQ(platform::HexDigitValue('0'), 0);
    EXPECT_EQ(platform::HexDigitValue('9'), 9);
    EXPECT_EQ(platform::HexDigitValue('a'), 10);
    EXPECT_EQ(platform::HexDigitValue('F'), 15);
    EXPECT_EQ(platform::HexDigitValue('g'), -1);
    EXPECT_EQ(platform::HexDigitValue('%'), -1);
}

}  // namespace
