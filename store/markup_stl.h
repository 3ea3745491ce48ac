#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace store {

// One record of the element table. All positions are byte indices into the document.
struct ElementPos {
    int32_t startTagBegin = 0;  // the '<' of the start tag
    int32_t startTagEnd = 0;    // the '>' of the start tag
    int32_t endTagBegin = 0;    // the '<' of the end tag; the '/' of an empty element
    int32_t endTagEnd = 0;      // the '>' of the end tag; startTagEnd for an empty element
    int32_t reserved = 0;
    int32_t parent = 0;
    int32_t firstChild = 0;   // 0 = none
    int32_t nextSibling = 0;  // 0 = none

    bool IsEmptyElement() const { return startTagEnd == endTagBegin + 1; }
};

// A small non-validating XML reader. The whole document is parsed at once into a flat table of
// element positions (entry 0 stands for the document, its first child is the root element); a
// cursor of three table indices (parent, current, child) then walks the tree. The reader works
// on bytes: no encoding is interpreted, only character references and the five standard
// entities are decoded. It never changes the document.
class CMarkupSTL {
  public:
    enum class NodeKind { None, Element };

    CMarkupSTL();

    // Reads the file whole and parses it. False when it cannot be opened, is empty or cannot be
    // read whole (the document is then empty), or when it does not parse.
    bool LoadFromFile(const std::string& path);
    // Replaces the document and rebuilds the table. True when a root element was parsed.
    bool ParseText(std::string_view text);
    bool HasRootElement() const;

    // Searches forward among the siblings of the current position, starting after the current
    // element (or at the first child of the parent position). No name finds any element.
    bool FindElement(std::optional<std::string_view> name = std::nullopt);
    // Searches forward among the children of the current element, after the child position.
    bool FindChildElement(std::optional<std::string_view> name = std::nullopt);
    bool EnterElement();
    bool LeaveElement();

    std::string GetElementText() const;
    std::string GetChildText() const;
    std::string GetAttribute(std::string_view name) const;

    // Message of the last parse failure; empty after a successful parse.
    const std::string& LastError() const { return lastError_; }

    // Read access to the table and cursor, for diagnostics and tests.
    const std::string& Document() const { return doc_; }
    const ElementPos& Element(int32_t index) const { return table_.at(static_cast<size_t>(index)); }
    int32_t NextFreeIndex() const { return nextFree_; }
    size_t TableCapacity() const { return table_.size(); }
    int32_t ParentPosition() const { return parent_; }
    int32_t CurrentPosition() const { return current_; }
    int32_t ChildPosition() const { return child_; }
    NodeKind CurrentKind() const { return kind_; }

  private:
    enum : int32_t { kParseFailed = -1, kNoMoreChildren = 0 };

    bool ParseDocument(std::string&& text);
    void SetCursor(int32_t parent, int32_t current, int32_t child);
    bool IsElementIndex(int32_t index) const { return index > 0 && index < nextFree_; }

    int32_t TakeFreeIndex();
    int32_t ParseElementTree(int32_t parent);
    int32_t ParseStartTag(int32_t parent);
    bool ParseEndTag(int32_t index);
    // Returns the index after the `<!...>` or `<?...?>` node that starts at `at`, or -1.
    int32_t SkipNode(int32_t at) const;
    int32_t Fail(int32_t index, const char* format);

    std::string_view NameOf(int32_t index) const;
    int32_t FindSibling(int32_t parent, int32_t after, std::optional<std::string_view> name) const;
    std::string TextOf(int32_t index) const;

    std::string doc_;
    std::vector<ElementPos> table_;
    int32_t nextFree_ = 1;
    int32_t parent_ = 0;
    int32_t current_ = 0;
    int32_t child_ = 0;
    NodeKind kind_ = NodeKind::None;
    std::string lastError_;
};

}  // namespace store
