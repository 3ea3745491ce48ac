// libFuzzer target for the XML reader: parses arbitrary bytes, walks every element with the
// cursor, reads texts and attributes, and checks that the element table is consistent with the
// document. Also checks that escaped text always decodes back to itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "store/markup_stl.h"
#include "store/markup_text.h"

namespace {

// Failures trap the process directly, so the fuzzer records a crash whatever the build settings.
void Check(bool condition) {
    if (!condition)
        __builtin_trap();
}

// Checks one entry of the element table against the document text; index 0 is used as the end
// marker for child lists.
void CheckElement(const store::CMarkupSTL& xml, int32_t index) {
    const std::string& doc = xml.Document();
    const auto size = static_cast<int32_t>(doc.size());
    const store::ElementPos& e = xml.Element(index);
    // Tag offsets are inclusive: startTagEnd indexes the '>' itself, so it must lie inside the
    // document.
    Check(e.startTagBegin >= 0 && e.startTagBegin < e.startTagEnd && e.startTagEnd < size);
    Check(doc[static_cast<size_t>(e.startTagBegin)] == '<');
    Check(doc[static_cast<size_t>(e.startTagEnd)] == '>');
    if (e.IsEmptyElement()) {
        // An element the table marks as empty has no end tag: its end shares the start tag's '>',
        // and it has no children.
        Check(e.endTagEnd == e.startTagEnd && e.firstChild == 0);
    } else {
        Check(e.startTagEnd < e.endTagBegin && e.endTagBegin < e.endTagEnd && e.endTagEnd < size);
        Check(doc[static_cast<size_t>(e.endTagBegin)] == '<');
        Check(doc[static_cast<size_t>(e.endTagEnd)] == '>');
    }
    // Children form a singly linked list through nextSibling, ended by index 0.
    for (int32_t child = e.firstChild; child != 0; child = xml.Element(child).nextSibling) {
        const store::ElementPos& c = xml.Element(child);
        Check(c.parent == index);
        // Each child must lie strictly between the parent's start-tag '>' and its end-tag '<'.
        Check(c.startTagBegin > e.startTagEnd && c.endTagEnd < e.endTagBegin);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // Escaping any bytes and then decoding must give them back exactly; decoding the raw input is
    // only exercised for crashes.
    Check(store::DecodeMarkupText(store::EscapeMarkupText(input)) == input);
    (void)store::DecodeMarkupText(input);

    store::CMarkupSTL xml;
    const bool parsed = xml.ParseText(input);
    // Success and having a root must agree. After success no error text remains; after failure the
    // table holds nothing beyond entry 0, so the next free index is 1.
    Check(parsed == xml.HasRootElement());
    Check(parsed ? xml.LastError().empty() : xml.NextFreeIndex() == 1);
    if (!parsed) {
        // A failed parse must leave the cursor with nothing to find and no text.
        Check(!xml.FindElement() && !xml.FindChildElement() && xml.GetElementText().empty());
        return 0;
    }

    // Depth-first walk over every element with the cursor alone.
    int32_t visited = 0;
    // depth counts the EnterElement levels still open below the top level. When an element has no
    // child, the walk leaves it and climbs until a next sibling is found or depth is 0.
    int depth = 0;
    bool more = xml.FindElement();
    while (more) {
        ++visited;
        CheckElement(xml, xml.CurrentPosition());
        (void)xml.GetElementText();
        (void)xml.GetAttribute("name");
        (void)xml.GetAttribute(input.substr(0, 4));
        Check(xml.EnterElement());
        if (xml.FindElement()) {
            ++depth;
            continue;
        }
        Check(xml.LeaveElement());
        while (!xml.FindElement()) {
            if (depth == 0) {
                more = false;
                break;
            }
            Check(xml.LeaveElement());
            --depth;
        }
    }
    // The walk must reach exactly as many elements as the table holds, entries 1 to
    // NextFreeIndex()-1. For example, a document with three elements must have next free index 4.
    Check(visited == xml.NextFreeIndex() - 1);

    // A second cursor driven by the input's bytes through every operation in any order.
    store::CMarkupSTL cursor;
    // The parse result is ignored here: every operation must keep the cursor consistent even after
    // a failed parse.
    cursor.ParseText(input);
    const std::string_view name = input.substr(0, 3);
    // Each input byte picks one of eight operations (byte mod 8). At most 512 steps are taken,
    // which keeps each run short.
    for (size_t i = 0; i < size && i < 512; ++i) {
        switch (data[i] % 8) {
            case 0:
                cursor.FindElement();
                break;
            case 1:
                cursor.FindElement(name);
                break;
            case 2:
                if (cursor.FindChildElement())
                    (void)cursor.GetChildText();
                break;
            case 3:
                cursor.FindChildElement(name);
                break;
            case 4:
                cursor.EnterElement();
                break;
            case 5:
                cursor.LeaveElement();
                break;
            case 6:
                (void)cursor.GetElementText();
                break;
            default:
                (void)cursor.GetAttribute(name);
        }
        // After any step, all three positions must be valid table indices, with 0 meaning none.
        const int32_t limit = cursor.NextFreeIndex();
        Check(cursor.ParentPosition() >= 0 && cursor.ParentPosition() < limit);
        Check(cursor.CurrentPosition() >= 0 && cursor.CurrentPosition() < limit);
        Check(cursor.ChildPosition() >= 0 && cursor.ChildPosition() < limit);
        // The current node is an element exactly when the current position is nonzero.
        Check((cursor.CurrentKind() == store::CMarkupSTL::NodeKind::Element) ==
              (cursor.CurrentPosition() != 0));
        // The child and current entries must link back to the current and parent positions.
        if (cursor.ChildPosition() != 0) {
            Check(cursor.Element(cursor.ChildPosition()).parent == cursor.CurrentPosition());
        }
        if (cursor.CurrentPosition() != 0) {
            Check(cursor.Element(cursor.CurrentPosition()).parent == cursor.ParentPosition());
        }
    }
    return 0;
}
