/*
 * Checks how CMarkupSTL builds its element table and which documents it accepts or rejects. Each
 * table entry holds four tag offsets and the parent, first-child and next-sibling links, with
 * index 0 as the document slot. Parameterized cases list documents that parse, with the root name
 * they must yield, and documents that fail, with the exact LastError text. A failure must leave a
 * reader with an empty table, no cursor and empty text. Further tests cover very deep nesting,
 * table growth, replacing one parse with another and loading from files.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "store/markup_stl.h"
#include "tests/support/temp_dir.h"

namespace {

using store::CMarkupSTL;
using store::ElementPos;

// Flattens an entry in declaration order: start-tag begin and end, end-tag begin and end,
// reserved, parent, first child, next sibling.
std::vector<int32_t> Fields(const ElementPos& e) {
    return {e.startTagBegin, e.startTagEnd, e.endTagBegin, e.endTagEnd,
            e.reserved,      e.parent,      e.firstChild,  e.nextSibling};
}

TEST(MarkupParseTest, ElementTableHoldsTagPositionsAndLinks) {
    //                      0         1         2
    //                      0123456789012345678901234
    const std::string doc = "<a x=\"1\"><b/><c>t</c></a>";
    CMarkupSTL xml;
    ASSERT_TRUE(xml.ParseText(doc));
    EXPECT_TRUE(xml.HasRootElement());
    EXPECT_EQ(xml.LastError(), "");
    // Three elements plus slot 0, so the next free index is 4.
    EXPECT_EQ(xml.NextFreeIndex(), 4);
    // The document slot's first child is always the root entry when a root exists.
    EXPECT_EQ(xml.Element(0).firstChild, 1);
    // Root a spans offsets 0 to 24, has no parent (0) and no sibling, and its first child is entry
    // 2.
    EXPECT_EQ(Fields(xml.Element(1)), (std::vector<int32_t>{0, 8, 21, 24, 0, 0, 2, 0}));
    // An empty element: end-tag begin is its '/', end-tag end its '>'.
    EXPECT_EQ(Fields(xml.Element(2)), (std::vector<int32_t>{9, 12, 11, 12, 0, 1, 0, 3}));
    // The entry for b satisfies IsEmptyElement because its tag is self-closing.
    EXPECT_TRUE(xml.Element(2).IsEmptyElement());
    // Entry c has parent 1, no children, and is the last sibling; its end tag "</c>" spans 17 to
    // 20.
    EXPECT_EQ(Fields(xml.Element(3)), (std::vector<int32_t>{13, 15, 17, 20, 0, 1, 0, 0}));
    EXPECT_FALSE(xml.Element(3).IsEmptyElement());
}

// The document is 3 + 500 × 4 + 4 = 2007 characters long and needs 502 entries, counting slot 0.
TEST(MarkupParseTest, TableStartsAtLengthOver64AndGrowsByHalf) {
    std::string doc = "<r>";
    for (int i = 0; i < 500; ++i)
        doc += "<e/>";
    doc += "</r>";
    CMarkupSTL xml;
    ASSERT_TRUE(xml.ParseText(doc));
    EXPECT_EQ(xml.NextFreeIndex(), 502);
    // 2007 / 64 + 8 = 39 entries at first, then 1.5 times the used entries at each overflow.
    size_t capacity = 39;
    // Worked growth: 39, 58, 87, 130, 195, 292, 438, 657. The loop stops at 657, the first size
    // above 502.
    while (capacity <= 502)
        capacity += capacity / 2;
    EXPECT_EQ(xml.TableCapacity(), capacity);
    // All 500 children must stay reachable in order after the table has been reallocated several
    // times.
    ASSERT_TRUE(xml.FindElement("r"));
    ASSERT_TRUE(xml.EnterElement());
    int found = 0;
    while (xml.FindElement("e"))
        ++found;
    EXPECT_EQ(found, 500);
}

// Two hundred thousand nested a elements around the text "x"; parsing and walking must both
// finish.
TEST(MarkupParseTest, DeepNestingDoesNotExhaustTheStack) {
    constexpr int kDepth = 200000;
    std::string doc;
    for (int i = 0; i < kDepth; ++i)
        doc += "<a>";
    doc += "x";
    for (int i = 0; i < kDepth; ++i)
        doc += "</a>";
    CMarkupSTL xml;
    ASSERT_TRUE(xml.ParseText(doc));
    int depth = 0;
    // Each pass finds the next a and enters it. The pass inside the innermost a fails at
    // FindElement because only text remains there.
    while (xml.FindElement("a") && xml.EnterElement())
        ++depth;
    EXPECT_EQ(depth, kDepth);
    // Leave makes the innermost a current again, so its text is "x".
    ASSERT_TRUE(xml.LeaveElement());
    EXPECT_EQ(xml.GetElementText(), "x");
}

// A document that must parse, and the name its root must have.
struct AcceptedCase {
    const char* label;
    std::string doc;
    const char* rootName;
    // Tests are named and reported by their label.
    friend void PrintTo(const AcceptedCase& c, std::ostream* os) { *os << c.label; }
};

class MarkupAcceptsTest : public testing::TestWithParam<AcceptedCase> {};

// Parsing succeeds with no error, the named root is found from the empty cursor, and a second Find
// returns false.
TEST_P(MarkupAcceptsTest, ParsesTheRootAndIgnoresWhatFollows) {
    CMarkupSTL xml;
    ASSERT_TRUE(xml.ParseText(GetParam().doc)) << xml.LastError();
    EXPECT_EQ(xml.LastError(), "");
    EXPECT_TRUE(xml.FindElement(GetParam().rootName));
    EXPECT_FALSE(xml.FindElement()) << "only the first top-level element is parsed";
}

// Accepted documents include a declaration, comment, CDATA section or DOCTYPE with an internal
// subset before the root, and the same kinds of nodes between children. Also accepted: spaces
// inside an end tag, extra tokens after the end tag name, and '>' inside a quoted attribute.
// Anything after the root's end tag, even a second element or stray '<' and '&', is left unparsed.
INSTANTIATE_TEST_SUITE_P(
    Documents, MarkupAcceptsTest,
    testing::Values(
        AcceptedCase{"Plain", "<main></main>", "main"},
        AcceptedCase{"EmptyRoot", "<main/>", "main"},
        AcceptedCase{"Declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<main/>", "main"},
        AcceptedCase{"CommentBeforeRoot", "<!-- a > b -- c -->\n<main/>", "main"},
        AcceptedCase{"CdataBeforeRoot", "<![CDATA[<x>]]><main/>", "main"},
        AcceptedCase{"DoctypeWithSubset",
                     "<!DOCTYPE main [ <!ENTITY e \"a>b\"> <!ELEMENT main ANY> ]>\n<main/>",
                     "main"},
        AcceptedCase{"NodesBetweenChildren",
                     "<main><?pi x?><a/><!-- c --><b/><![CDATA[</main>]]></main>", "main"},
        AcceptedCase{"SpacesInEndTag", "<main>x</ main >", "main"},
        AcceptedCase{"SecondTopLevelElement", "<main/><other/>", "main"},
        AcceptedCase{"TrailingGarbage", "<main></main> trailing < & text", "main"},
        AcceptedCase{"EndTagWithExtraTokens", "<main></main junk>", "main"},
        AcceptedCase{"GreaterThanInAttributeEndsTheTag", "<main a=\"1>2\"></main>", "main"}),
    [](const testing::TestParamInfo<AcceptedCase>& info) { return info.param.label; });

// A document that must fail, with the exact LastError text expected.
struct RejectedCase {
    const char* label;
    std::string doc;
    std::string error;
    // Tests are named and reported by their label.
    friend void PrintTo(const RejectedCase& c, std::ostream* os) { *os << c.label; }
};

class MarkupRejectsTest : public testing::TestWithParam<RejectedCase> {};

// Besides the message, a failed parse must leave no root, only slot 0 in use, and no element for
// Find, FindChild or text lookups.
TEST_P(MarkupRejectsTest, FailsWithTheMessageAndLeavesAnEmptyDocument) {
    CMarkupSTL xml;
    EXPECT_FALSE(xml.ParseText(GetParam().doc));
    EXPECT_EQ(xml.LastError(), GetParam().error);
    EXPECT_FALSE(xml.HasRootElement());
    EXPECT_EQ(xml.NextFreeIndex(), 1);
    EXPECT_FALSE(xml.FindElement());
    EXPECT_FALSE(xml.FindChildElement());
    EXPECT_EQ(xml.GetElementText(), "");
}

// An empty document and a lone end tag both fail with an empty message. A 400-character name shows
// that the message is cut to its first 299 characters. A case difference between start and end tag
// counts as a mismatch.
INSTANTIATE_TEST_SUITE_P(
    Documents, MarkupRejectsTest,
    testing::Values(
        RejectedCase{"Empty", "", ""}, RejectedCase{"NoTag", "just text", "Element tag not found"},
        RejectedCase{"OnlyNodes", "<?xml version=\"1.0\"?><!-- c -->", "Element tag not found"},
        RejectedCase{"AbruptEnd", "<", "Abrupt end within tag"},
        RejectedCase{"AbruptEndAfterSpace", "<main><  \n", "Abrupt end within tag"},
        RejectedCase{"QuotedName", "<\"main\">", "Tag starts with quote"},
        RejectedCase{"NodeTooShort", "<!", "Invalid node"},
        RejectedCase{"UnterminatedComment", "<!-- no end", "Invalid node"},
        RejectedCase{"UnterminatedPi", "<?xml version=\"1.0\"", "Invalid node"},
        RejectedCase{"PiEndNeedsQuestionMark", "<?><main/>", "Invalid node"},
        RejectedCase{"UnterminatedCdata", "<main><![CDATA[x</main>", "Invalid node"},
        RejectedCase{"UnbalancedDoctype", "<!DOCTYPE main [ <!ENTITY e \"x\"> <main/>",
                     "Invalid node"},
        RejectedCase{"StartTagNotClosed", "<main", "End of tag not found"},
        RejectedCase{"ContentNeverEnds", "<main><a>x</a>", "Element tag not found"},
        RejectedCase{"WrongEndTag", "<main><a></main>", "End tag does not correspond to a"},
        RejectedCase{"EndTagCaseDiffers", "<main></Main>", "End tag does not correspond to main"},
        RejectedCase{"EndTagNotClosed", "<main></main", "End tag not completed for element main"},
        RejectedCase{"EndTagWithoutName", "<main></>", "End tag not completed for element main"},
        RejectedCase{"EndTagOnly", "</main>", ""},
        RejectedCase{"LongNameIsCut", "<" + std::string(400, 'n') + "></x>",
                     ("End tag does not correspond to " + std::string(400, 'n')).substr(0, 299)}),
    [](const testing::TestParamInfo<RejectedCase>& info) { return info.param.label; });

// A failed parse after a successful one must discard the old table and cursor, not keep the
// previous document reachable.
TEST(MarkupParseTest, NewParseReplacesTheOldDocument) {
    CMarkupSTL xml;
    ASSERT_TRUE(xml.ParseText("<a><b>1</b></a>"));
    ASSERT_TRUE(xml.FindChildElement("b"));
    EXPECT_FALSE(xml.ParseText("<a><b>"));
    // Both positions are reset to 0, the "no element" index.
    EXPECT_EQ(xml.CurrentPosition(), 0);
    EXPECT_EQ(xml.ChildPosition(), 0);
    EXPECT_FALSE(xml.FindChildElement("b"));
    EXPECT_EQ(xml.GetChildText(), "");

    // A later successful parse also clears the error from the failed one.
    ASSERT_TRUE(xml.ParseText("<c>2</c>"));
    EXPECT_EQ(xml.LastError(), "");
    ASSERT_TRUE(xml.FindElement("c"));
    EXPECT_EQ(xml.GetElementText(), "2");
}

// A reader that has parsed nothing behaves like one after a failed parse: every move fails and
// attributes read as empty.
TEST(MarkupParseTest, ConstructedReaderHoldsAnEmptyDocument) {
    CMarkupSTL xml;
    EXPECT_FALSE(xml.HasRootElement());
    EXPECT_FALSE(xml.FindElement());
    EXPECT_FALSE(xml.EnterElement());
    EXPECT_FALSE(xml.LeaveElement());
    EXPECT_EQ(xml.GetAttribute("name"), "");
}

// The file's UTF-8 bytes reach the parser unchanged, so the child text comes back byte for byte.
TEST(MarkupLoadTest, ReadsAWholeFile) {
    testsupport::TempDir dir;
    const auto path = testsupport::WriteFile(dir / "doc.xml", "<main><a>文本</a></main>");
    CMarkupSTL xml;
    ASSERT_TRUE(xml.LoadFromFile(path.string()));
    ASSERT_TRUE(xml.HasRootElement());
    ASSERT_TRUE(xml.FindChildElement("a"));
    EXPECT_EQ(xml.GetChildText(), "文本");
}

// A missing file, an empty file and a directory all make LoadFromFile return false. Each one also
// drops the previously parsed "<old/>": the document text becomes empty and no root remains.
TEST(MarkupLoadTest, MissingEmptyOrUnreadableFilesGiveAnEmptyDocument) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "empty.xml", "");
    std::filesystem::create_directories(dir / "folder.xml");
    for (const std::string name : {"missing.xml", "empty.xml", "folder.xml"}) {
        CMarkupSTL xml;
        ASSERT_TRUE(xml.ParseText("<old/>"));
        EXPECT_FALSE(xml.LoadFromFile((dir / name).string())) << name;
        EXPECT_FALSE(xml.HasRootElement()) << name;
        EXPECT_EQ(xml.Document(), "") << name;
        EXPECT_FALSE(xml.FindElement()) << name;
    }
}

// A file that reads fine but fails to parse reports the parser's own message.
TEST(MarkupLoadTest, MalformedFileIsRejected) {
    testsupport::TempDir dir;
    const auto path = testsupport::WriteFile(dir / "bad.xml", "<main><a></main>");
    CMarkupSTL xml;
    EXPECT_FALSE(xml.LoadFromFile(path.string()));
    EXPECT_EQ(xml.LastError(), "End tag does not correspond to a");
    EXPECT_FALSE(xml.HasRootElement());
}

}  // namespace
