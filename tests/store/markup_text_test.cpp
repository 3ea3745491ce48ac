/*
 * Checks how CMarkupSTL turns element content and attribute values into text, and the standalone
 * escape and decode helpers. Element cases wrap content in "<r><a>...</a></r>" and read it twice:
 * as child text while r is current, and as element text after entering a. The cases fix the
 * decoding rules for the five named entities, decimal and hex numeric references, CDATA and
 * comments. Other tests cover elements that yield no text, the escape-then-decode round trip, and
 * attribute lookup on the root's start tag.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "store/markup_stl.h"
#include "store/markup_text.h"

namespace {

using store::CMarkupSTL;

// One content string and the exact text both reads must return.
struct TextCase {
    const char* label;
    std::string content;  // placed between <a> and </a>
    std::string expected;
    // Tests are named and reported by their label.
    friend void PrintTo(const TextCase& c, std::ostream* os) { *os << c.label; }
};

class MarkupTextTest : public testing::TestWithParam<TextCase> {};

// Both reads must agree, so the two ways of reaching an element decode the same way.
TEST_P(MarkupTextTest, ElementAndChildTextAreDecoded) {
    CMarkupSTL xml;
    ASSERT_TRUE(xml.ParseText("<r><a>" + GetParam().content + "</a></r>")) << xml.LastError();
    // With nothing current, FindChild takes r as current and selects a as its child.
    ASSERT_TRUE(xml.FindChildElement("a"));
    EXPECT_EQ(xml.GetChildText(), GetParam().expected);
    // Enter with a child selected makes a the current element.
    ASSERT_TRUE(xml.EnterElement());
    EXPECT_EQ(xml.GetElementText(), GetParam().expected);
}

// Expected decoding: each of the five named entities is replaced once, and unknown, unterminated
// or cut-off entities stay as written. Numeric references take one to seven decimal digits, or hex
// after a lowercase x. Only the low 16 bits are kept, so 65601 − 65536 = 65 gives "A". The result
// is written as UTF-8 of one, two or three bytes, and eight digits, a non-digit or a capital X
// leave the reference as written. A CDATA section that is the only content, apart from surrounding
// whitespace, is returned raw. CDATA after text, and comments, are kept as written.
INSTANTIATE_TEST_SUITE_P(
    Content, MarkupTextTest,
    testing::Values(TextCase{"Plain", "plain", "plain"},
                    TextCase{"WhitespaceKept", " \t spaced \r\n", " \t spaced \r\n"},
                    TextCase{"RawUtf8AndGreaterThan", "张三 -> 李四", "张三 -> 李四"},
                    TextCase{"Amp", "a&amp;b", "a&b"},
                    TextCase{"FiveEntities", "&lt;&gt;&apos;&quot;&amp;", "<>'\"&"},
                    TextCase{"DecodedOnce", "&amp;amp;&amp;#65;", "&amp;&#65;"},
                    TextCase{"UnknownEntity", "&nbsp;&copy", "&nbsp;&copy"},
                    TextCase{"EntityCutByTheEnd", "x&am", "x&am"},
                    TextCase{"EntityWithoutSemicolon", "&lt &amp", "&lt &amp"},
                    TextCase{"LoneAmpersand", "a & b", "a & b"},
                    TextCase{"Decimal", "&#65;&#0066;", "AB"},
                    TextCase{"Hex", "&#x41;&#x4a;&#x4A;", "AJJ"},
                    TextCase{"OneByteLimit", "&#127;", "\x7F"},
                    TextCase{"TwoBytes", "&#128;&#xe9;&#2047;", "\xC2\x80\xC3\xA9\xDF\xBF"},
                    TextCase{"ThreeBytes", "&#2048;&#x4E2D;&#65535;", "\xE0\xA0\x80中\xEF\xBF\xBF"},
                    TextCase{"OnlyLow16BitsCount", "&#x1F600;&#65601;",
                             "\xEF\x98\x80"
                             "A"},
                    TextCase{"SevenDecimalDigits", "&#1234567;", "\xED\x9A\x87"},
                    TextCase{"EightDecimalDigitsStay", "&#12345678;", "&#12345678;"},
                    TextCase{"SevenHexDigits", "&#x1234567;", "\xE4\x95\xA7"},
                    TextCase{"EightHexDigitsStay", "&#x12345678;", "&#x12345678;"},
                    TextCase{"NoDigits", "&#;&#x;", "&#;&#x;"},
                    TextCase{"NotADigit", "&#12a;&#xg;", "&#12a;&#xg;"},
                    TextCase{"CapitalXIsNotHex", "&#X41;", "&#X41;"},
                    TextCase{"ReferenceCutByTheEnd", "&#12", "&#12"},
                    TextCase{"CdataUndecoded", "<![CDATA[a<b>&amp;]]>", "a<b>&amp;"},
                    TextCase{"CdataAfterWhitespace", " \n\t<![CDATA[ x ]]> \n", " x "},
                    TextCase{"CdataEmpty", "<![CDATA[]]>", ""},
                    TextCase{"CdataHoldingMarkup", "<![CDATA[</a><b>]]>", "</a><b>"},
                    TextCase{"CdataAfterText", "t<![CDATA[x]]>", "t<![CDATA[x]]>"},
                    TextCase{"CommentKept", "a<!--c-->b", "a<!--c-->b"}),
    [](const testing::TestParamInfo<TextCase>& info) { return info.param.label; });

// Elements with child elements, self-closing elements and empty elements all give empty text; "p"
// yields "" even though it holds text around its child.
TEST(MarkupTextTest, ElementsWithoutTextContent) {
    CMarkupSTL xml;
    ASSERT_TRUE(xml.ParseText("<r><e1/><e2 /><e3></e3><p>text<c>x</c>more</p><w> </w></r>"));
    ASSERT_TRUE(xml.FindElement("r"));
    EXPECT_EQ(xml.GetElementText(), "");
    ASSERT_TRUE(xml.EnterElement());
    for (const char* name : {"e1", "e2", "e3", "p"}) {
        ASSERT_TRUE(xml.FindElement(name)) << name;
        EXPECT_EQ(xml.GetElementText(), "") << name;
    }
    // Whitespace-only content is returned as is, not trimmed.
    ASSERT_TRUE(xml.FindElement("w"));
    EXPECT_EQ(xml.GetElementText(), " ");
    // No child is selected while w is current, so child text is empty.
    EXPECT_EQ(xml.GetChildText(), "");
}

// Decoding what EscapeMarkupText produces must give back the input for ampersands, markup,
// entity-like text, CDATA markers, whitespace, an embedded NUL and UTF-8.
TEST(MarkupTextTest, EscapedTextDecodesToItself) {
    for (const std::string& text :
         {std::string("a&b<c>d\"e'f"), std::string("&amp;&#65;&lt;"), std::string("]]>"),
          std::string("<![CDATA[x]]>"), std::string(" \t\r\n"), std::string("x\0y", 3),
          std::string("\xE4\xB8\xAD&")}) {
        EXPECT_EQ(store::DecodeMarkupText(store::EscapeMarkupText(text)), text);
    }
    // Escaping turns &, <, > and " into entities but leaves the apostrophe as is.
    EXPECT_EQ(store::EscapeMarkupText("<a href=\"x\">&</a>'"),
              "&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;'");
}

// A root start tag, the attribute name to look up, and the expected decoded value ("" for no
// match).
struct AttributeCase {
    const char* label;
    std::string startTag;  // the root's start tag; "</g>" is appended unless it ends in "/>"
    std::string name;
    std::string expected;
    // Tests are named and reported by their label.
    friend void PrintTo(const AttributeCase& c, std::ostream* os) { *os << c.label; }
};

class MarkupAttributeTest : public testing::TestWithParam<AttributeCase> {};

TEST_P(MarkupAttributeTest, ReadsQuotedValues) {
    std::string doc = GetParam().startTag;
    // The size check keeps compare from being called with a position past the end of a
    // one-character tag, where std::string::compare throws.
    if (doc.size() < 2 || doc.compare(doc.size() - 2, 2, "/>") != 0)
        doc += "</g>";
    CMarkupSTL xml;
    ASSERT_TRUE(xml.ParseText(doc)) << xml.LastError();
    // Before any Find there is no current element, so every lookup gives "".
    EXPECT_EQ(xml.GetAttribute(GetParam().name), "") << "no current element yet";
    ASSERT_TRUE(xml.FindElement("g"));
    EXPECT_EQ(xml.GetAttribute(GetParam().name), GetParam().expected);
}

// Expected lookup rules: the value must be quoted with either quote kind, and spaces may surround
// '='. The name must match a whole attribute name, case-sensitively, and a value that merely
// equals the name is not a match. The value is entity-decoded, and a '>' inside quotes is part of
// the value. An attribute after a '/' in the start tag is not found.
INSTANTIATE_TEST_SUITE_P(
    Tags, MarkupAttributeTest,
    testing::Values(AttributeCase{"DoubleQuotes", "<g name=\"v 1\">", "name", "v 1"},
                    AttributeCase{"SingleQuotes", "<g name='v \"1\"'>", "name", "v \"1\""},
                    AttributeCase{"Unquoted", "<g name=v>", "name", ""},
                    AttributeCase{"SpacesAroundEquals", "<g name = \"v\">", "name", "v"},
                    AttributeCase{"SecondAttribute", "<g id=\"1\" name=\"v\">", "name", "v"},
                    AttributeCase{"ValueEqualToTheName", "<g id=\"name\" name=\"v\">", "name", "v"},
                    AttributeCase{"Decoded", "<g name=\"a&amp;b&quot;c&lt;&#x4E2D;\">", "name",
                                  "a&b\"c<中"},
                    AttributeCase{"EmptyValue", "<g name=\"\">", "name", ""},
                    AttributeCase{"Missing", "<g id=\"1\">", "name", ""},
                    AttributeCase{"CaseSensitive", "<g Name=\"v\">", "name", ""},
                    AttributeCase{"PrefixOfTheName", "<g nam=\"v\">", "name", ""},
                    AttributeCase{"EmptyElement", "<g name=\"v\"/>", "name", "v"},
                    AttributeCase{"AfterSlash", "<g/ name=\"v\">", "name", ""},
                    AttributeCase{"GreaterThanInValue", "<g name=\"1>2\">", "name", "1>2"},
                    AttributeCase{"ChineseName", "<g name=\"同事\">", "name", "同事"}),
    [](const testing::TestParamInfo<AttributeCase>& info) { return info.param.label; });

}  // namespace
