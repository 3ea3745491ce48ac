/*
 * Drives the CMarkupSTL cursor through scripted walks over small documents and checks every step.
 * Each CursorCase holds a document and a list of Steps. The single parameterized test parses the
 * document, applies each Find, FindChild, Enter or Leave in order, and compares the returned flag
 * with the step's expectation. It then compares the current and child positions, rendered by
 * Describe, with the step's expectation. The cases together pin down the rules the cursor follows:
 * where a search starts, what a failed search leaves behind, and how Enter and Leave shift
 * current, child and parent.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "store/markup_stl.h"

namespace {

using store::CMarkupSTL;

// The four cursor operations a Step can apply; the test maps each one to one CMarkupSTL method.
enum class Op { Find, FindChild, Enter, Leave };

// One scripted call and the cursor state expected right after it; a failed step still checks the
// state, so it also proves what a failure leaves in place.
struct Step {
    Op op;
    std::optional<std::string> name;  // for the finds; nullopt = any element
    // The value the operation must return.
    bool result;
    // Where the cursor stands afterwards (see Describe).
    std::string current;
    // Expected Describe text for ChildPosition, with "-" when no child is selected.
    std::string child;
};

// One named walk: the steps run in order on a single reader that has parsed doc, so each step
// starts from the state the previous one left.
struct CursorCase {
    const char* label;
    std::string doc;
    std::vector<Step> steps;
    // Tests are named and reported by their label.
    friend void PrintTo(const CursorCase& c, std::ostream* os) { *os << c.label; }
};

// Shared document for most walks: two ID leaves separated by other siblings, a nested Group with
// an attribute, and a self-closing Empty. This lets cases test skipping, repeated names, depth and
// childless elements.
const std::string kBook =
    "<main>\n"
    "  <ID>1</ID>\n"
    "  <Accountname>a@x</Accountname>\n"
    "  <Group name=\"g\"><LinkMan><LinkManname>n</LinkManname></LinkMan></Group>\n"
    "  <ID>2</ID>\n"
    "  <Empty/>\n"
    "</main>";

// Names the element at a table index: its tag name, and "=" and its raw content for a leaf with
// content; "-" for no element.
std::string Describe(const CMarkupSTL& xml, int32_t index) {
    // Index 0 is the table's document slot, so it stands for "no element here".
    if (index == 0)
        return "-";
    const store::ElementPos& e = xml.Element(index);
    const std::string& doc = xml.Document();
    // The tag name starts one past the '<' at startTagBegin.
    const size_t nameBegin = static_cast<size_t>(e.startTagBegin) + 1;
    // The name ends at the first space, tab, newline, '/' or '>', so "<Group name=...>" gives
    // "Group" and "<Empty/>" gives "Empty".
    const std::string name =
        doc.substr(nameBegin, doc.find_first_of(" \t\n/>", nameBegin) - nameBegin);
    // Elements with children and self-closing elements are shown by name only. Any other element,
    // even one with empty content, gets "=content".
    if (e.firstChild != 0 || e.IsEmptyElement())
        return name;
    // The raw content lies strictly between the start tag's '>' and the end tag's '<'. For
    // "<ID>1</ID>" at offset 0, startTagEnd is 3 and endTagBegin is 5, so the substring is offset
    // 4, length 1, giving "1".
    return name + "=" +
           doc.substr(static_cast<size_t>(e.startTagEnd) + 1,
                      static_cast<size_t>(e.endTagBegin - e.startTagEnd - 1));
}

class MarkupCursorTest : public testing::TestWithParam<CursorCase> {};

TEST_P(MarkupCursorTest, FollowsTheFindEnterLeaveRules) {
    CMarkupSTL xml;
    // Parsing must succeed before any step; a failure stops this case instead of reporting every
    // step wrongly.
    ASSERT_TRUE(xml.ParseText(GetParam().doc));
    int number = 0;
    // number counts from 1 so each failure message names the step that produced it.
    for (const Step& step : GetParam().steps) {
        ++number;
        // Wraps the owned name as a view; nullopt passes through and asks for any element.
        const std::optional<std::string_view> name =
            step.name ? std::optional<std::string_view>(*step.name) : std::nullopt;
        bool result = false;
        switch (step.op) {
            case Op::Find:
                result = xml.FindElement(name);
                break;
            case Op::FindChild:
                result = xml.FindChildElement(name);
                break;
            case Op::Enter:
                result = xml.EnterElement();
                break;
            case Op::Leave:
                result = xml.LeaveElement();
                break;
        }
        // Every expectation is non-fatal, so one run reports all mismatching steps of a walk.
        EXPECT_EQ(result, step.result) << "step " << number;
        EXPECT_EQ(Describe(xml, xml.CurrentPosition()), step.current) << "step " << number;
        EXPECT_EQ(Describe(xml, xml.ChildPosition()), step.child) << "step " << number;
        // Invariant checked after every step: the current node counts as an element exactly when a
        // current position exists.
        EXPECT_EQ(xml.CurrentKind() == CMarkupSTL::NodeKind::Element, xml.CurrentPosition() != 0)
            << "step " << number;
    }
}

// Behaviors the cases expect: names match exactly and case-sensitively, though a following '[' or
// space ends the name. Find searches siblings after the current element, and FindChild searches
// children after the selected child. A failed search leaves current and child unchanged. FindChild
// with nothing current first takes the root. Enter moves into the selected child if there is one,
// otherwise below the current element. Leave restores the parent as current and the left element
// as child, and fails at the top.
INSTANTIATE_TEST_SUITE_P(
    Walks, MarkupCursorTest,
    testing::Values(
        CursorCase{"NamesAreCaseSensitive",
                   kBook,
                   {{Op::Find, "Main", false, "-", "-"}, {Op::Find, "main", true, "main", "-"}}},
        CursorCase{"SearchContinuesAfterTheCurrentElement",
                   kBook,
                   {{Op::Find, "main", true, "main", "-"},
                    {Op::Enter, {}, true, "-", "-"},
                    {Op::Find, "Accountname", true, "Accountname=a@x", "-"},
                    {Op::Find, "ID", true, "ID=2", "-"},
                    {Op::Find, "Accountname", false, "ID=2", "-"}}},
        CursorCase{"ChildSearchContinuesAfterTheChild",
                   "<main><Accountname>a@x</Accountname><ID>7</ID></main>",
                   {{Op::Find, "main", true, "main", "-"},
                    {Op::FindChild, "ID", true, "main", "ID=7"},
                    {Op::FindChild, "Accountname", false, "main", "ID=7"}}},
        CursorCase{"FailedFindLeavesTheCursor",
                   kBook,
                   {{Op::Find, "main", true, "main", "-"},
                    {Op::Enter, {}, true, "-", "-"},
                    {Op::Find, "ID", true, "ID=1", "-"},
                    {Op::Find, "Missing", false, "ID=1", "-"},
                    {Op::Find, "Accountname", true, "Accountname=a@x", "-"}}},
        CursorCase{"NoNameFindsTheNextSibling",
                   kBook,
                   {{Op::Find, {}, true, "main", "-"},
                    {Op::Enter, {}, true, "-", "-"},
                    {Op::Find, {}, true, "ID=1", "-"},
                    {Op::Find, {}, true, "Accountname=a@x", "-"},
                    {Op::Find, {}, true, "Group", "-"},
                    {Op::Find, {}, true, "ID=2", "-"},
                    {Op::Find, {}, true, "Empty", "-"},
                    {Op::Find, {}, false, "Empty", "-"}}},
        CursorCase{"NameMustNotBeAPrefixOrLonger",
                   kBook,
                   {{Op::Find, "main", true, "main", "-"},
                    {Op::Enter, {}, true, "-", "-"},
                    {Op::Find, "Accountnam", false, "-", "-"},
                    {Op::Find, "Accountnames", false, "-", "-"},
                    {Op::Find, "I", false, "-", "-"},
                    {Op::Find, "ID", true, "ID=1", "-"}}},
        CursorCase{"NameMayContinueWithABracketOrSpace",
                   kBook,
                   {{Op::FindChild, "ID[2]", true, "main", "ID=1"},
                    {Op::FindChild, "ID ", true, "main", "ID=2"}}},
        CursorCase{"FindChildWithoutCurrentTakesTheRootFirst",
                   kBook,
                   {{Op::FindChild, "ID", true, "main", "ID=1"},
                    {Op::FindChild, "ID", true, "main", "ID=2"},
                    {Op::FindChild, "ID", false, "main", "ID=2"}}},
        CursorCase{"FindChildMovesParentAndCurrent",
                   kBook,
                   {{Op::Find, "main", true, "main", "-"},
                    {Op::Enter, {}, true, "-", "-"},
                    {Op::Find, "Group", true, "Group", "-"},
                    {Op::Enter, {}, true, "-", "-"},
                    {Op::FindChild, "LinkManname", true, "LinkMan", "LinkManname=n"},
                    {Op::Leave, {}, true, "Group", "LinkMan"},
                    {Op::Leave, {}, true, "main", "Group"}}},
        CursorCase{"EnterNeedsACurrentElement",
                   kBook,
                   {{Op::Enter, {}, false, "-", "-"}, {Op::Leave, {}, false, "-", "-"}}},
        CursorCase{"LeaveAtTheTopFails",
                   kBook,
                   {{Op::Find, "main", true, "main", "-"},
                    {Op::Leave, {}, false, "main", "-"},
                    {Op::Enter, {}, true, "-", "-"},
                    {Op::Leave, {}, true, "main", "-"},
                    {Op::Leave, {}, false, "main", "-"}}},
        CursorCase{"LeaveKeepsThePlaceAsChild",
                   kBook,
                   {{Op::Find, "main", true, "main", "-"},
                    {Op::Enter, {}, true, "-", "-"},
                    {Op::Find, "Group", true, "Group", "-"},
                    {Op::Leave, {}, true, "main", "Group"},
                    {Op::Find, "ID", false, "main", "Group"},
                    {Op::FindChild, "ID", true, "main", "ID=2"},
                    {Op::Enter, {}, true, "ID=2", "-"},
                    {Op::Find, "Empty", true, "Empty", "-"}}},
        CursorCase{"EnterAnElementWithoutChildren",
                   kBook,
                   {{Op::FindChild, "Empty", true, "main", "Empty"},
                    {Op::Enter, {}, true, "Empty", "-"},
                    {Op::Enter, {}, true, "-", "-"},
                    {Op::Find, {}, false, "-", "-"},
                    {Op::FindChild, {}, false, "-", "-"},
                    {Op::Leave, {}, true, "Empty", "-"},
                    {Op::Find, {}, false, "Empty", "-"}}}),
    [](const testing::TestParamInfo<CursorCase>& info) { return info.param.label; });

}  // namespace
