/*
 * Parses a whole document in one pass into the flat ElementPos table, then walks that table with
 * the parent/current/child cursor. ParseDocument resets the table and cursor, and ParseElementTree
 * drives ParseStartTag and ParseEndTag with an explicit stack. Each element records its tag
 * positions and links to its parent, first child and next sibling. TakeFreeIndex hands out indices
 * in order, and an abandoned slot is returned by resetting nextFree_, so after a parse nextFree_
 * is one past the last element. Find, Enter and Leave only move the cursor, while text and
 * attribute reads tokenise the document again at the recorded positions.
 */
#include "store/markup_stl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "platform/unique_fd.h"
#include "store/markup_text.h"
#include "store/markup_token.h"

namespace store {
namespace {

constexpr size_t kErrorBufferSize = 300;  // messages are cut to fit, terminator included
// Keeps every byte index, the document size and one past it within int32_t, the type of all table
// positions.
constexpr size_t kMaxDocumentSize = std::numeric_limits<int32_t>::max() - 1;

// Reads the whole file; nullopt when it cannot be opened, is empty or too large, or the read
// delivers fewer bytes than the file's length.
std::optional<std::string> ReadWholeFile(const std::string& path) {
    // O_CLOEXEC keeps the descriptor out of any program this process starts with exec.
    platform::UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return std::nullopt;
    struct stat st {};
    // A size of zero fails here too, so a file whose length fstat reports as 0 is never read.
    if (fstat(file.get(), &st) != 0 || st.st_size <= 0 ||
        static_cast<unsigned long long>(st.st_size) > kMaxDocumentSize) {
        return std::nullopt;
    }
    std::string bytes(static_cast<size_t>(st.st_size), '\0');
    size_t done = 0;
    // read may deliver less than asked, so the loop continues from `done`; an interrupted call is
    // retried, while an error or an early end of file fails the whole read.
    while (done < bytes.size()) {
        const ssize_t got = read(file.get(), bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt;
        done += static_cast<size_t>(got);
    }
    return bytes;
}

std::string FormatError(const char* format, std::string_view name) {
    std::string message = format;
    // Only the first %s is replaced by the element name; a format without one is kept as it
    // stands.
    if (size_t at = message.find("%s"); at != std::string::npos)
        message.replace(at, 2, name);
    if (message.size() > kErrorBufferSize - 1)
        message.resize(kErrorBufferSize - 1);
    return message;
}

}  // namespace

CMarkupSTL::CMarkupSTL() {
    // Parsing an empty text sizes the table and resets entry 0, so the cursor and HasRootElement
    // are valid before any load.
    ParseText({});
}

bool CMarkupSTL::LoadFromFile(const std::string& path) {
    std::optional<std::string> bytes = ReadWholeFile(path);
    if (!bytes) {
        // The old document is dropped, so a failed load never leaves an earlier tree to be walked.
        ParseText({});
        return false;
    }
    return ParseDocument(std::move(*bytes));
}

bool CMarkupSTL::ParseText(std::string_view text) {
    return ParseDocument(std::string(text));
}

bool CMarkupSTL::ParseDocument(std::string&& text) {
    // Index allocation, cursor and error are reset before anything else, so every return below
    // leaves a consistent, possibly empty, table.
    nextFree_ = 1;
    SetCursor(0, 0, 0);
    lastError_.clear();
    doc_ = std::move(text);
    // Text beyond the limit is dropped whole, and the parse then fails as for an empty document;
    // LoadFromFile never gets this far with such a file.
    if (doc_.size() > kMaxDocumentSize)
        doc_.clear();
    // Sizes the table at one entry per 64 bytes plus 8, e.g. 640 bytes give 18 entries; a table
    // left from an earlier, larger document is kept, never shrunk.
    const size_t wanted = doc_.size() / 64 + 8;
    if (table_.size() < wanted) {
        table_.reserve(wanted);
        table_.resize(wanted);
    }
    table_[0] = ElementPos{};
    if (doc_.empty())
        return false;

    // The search starts at entry 0's endTagBegin, the document's first byte. Leading `<?` and `<!`
    // nodes are skipped, and nothing after the root's end tag is examined.
    const int32_t root = ParseElementTree(0);
    if (root > 0) {
        table_[0].firstChild = root;
        return true;
    }
    // Entries of a failed parse stay in the table but fall outside IsElementIndex once nextFree_
    // is back at 1.
    table_[0] = ElementPos{};
    nextFree_ = 1;
    return false;
}

bool CMarkupSTL::HasRootElement() const {
    return !table_.empty() && table_[0].firstChild != 0;
}

void CMarkupSTL::SetCursor(int32_t parent, int32_t current, int32_t child) {
    parent_ = parent;
    current_ = current;
    child_ = child;
    kind_ = current != 0 ? NodeKind::Element : NodeKind::None;
}

// Resizing may move the table, so a reference to an ElementPos taken before any call that reaches
// here must not be used afterwards; with 18 entries all used, the table grows to 27.
int32_t CMarkupSTL::TakeFreeIndex() {
    const auto used = static_cast<size_t>(nextFree_);
    if (used >= table_.size()) {
        const size_t grown = used + used / 2;  // geometric growth: 1.5 times the used entries
        table_.reserve(grown);
        table_.resize(grown);
    }
    return nextFree_++;
}

// Parses one element below `parent` with all its descendants. The nesting is kept on an explicit
// stack so that deeply nested input cannot exhaust the call stack.
int32_t CMarkupSTL::ParseElementTree(int32_t parent) {
    const int32_t top = ParseStartTag(parent);
    // A failure (-1), an end tag before any start tag (0) or an empty root such as `<main/>` needs
    // no stack.
    if (top <= 0 || table_[static_cast<size_t>(top)].IsEmptyElement())
        return top;

    struct OpenElement {
        int32_t index;
        int32_t lastChild;
    };
    // Each open element remembers its last linked child, so a new sibling is appended in document
    // order without walking the list.
    std::vector<OpenElement> open{{top, 0}};
    while (!open.empty()) {
        const int32_t index = open.back().index;
        // Searches from the parent's endTagBegin, which the steps below move past each finished
        // child.
        const int32_t child = ParseStartTag(index);
        if (child == kParseFailed)
            return kParseFailed;
        if (child == kNoMoreChildren) {
            if (!ParseEndTag(index))
                return kParseFailed;
            open.pop_back();
            if (!open.empty()) {
                // The enclosing element's search point moves past the '>' of the end tag just
                // closed.
                table_[static_cast<size_t>(open.back().index)].endTagBegin =
                    table_[static_cast<size_t>(index)].endTagEnd + 1;
            }
            continue;
        }
        const int32_t previous = open.back().lastChild;
        if (previous == 0) {
            table_[static_cast<size_t>(index)].firstChild = child;
        } else {
            table_[static_cast<size_t>(previous)].nextSibling = child;
        }
        open.back().lastChild = child;
        const ElementPos& added = table_[static_cast<size_t>(child)];
        if (added.IsEmptyElement()) {
            // An empty child is already complete, so only the parent's search point moves past its
            // '>'.
            table_[static_cast<size_t>(index)].endTagBegin = added.endTagEnd + 1;
        } else {
            open.push_back({child, 0});
        }
    }
    return top;
}

// Finds the next start tag below `parent`, skipping `<!` and `<?` nodes. Returns the new
// element's index, kNoMoreChildren when the parent's end tag comes first, or kParseFailed.
int32_t CMarkupSTL::ParseStartTag(int32_t parent) {
    // The slot is taken first; the failure and no-more-children returns hand it back by resetting
    // nextFree_.
    const int32_t index = TakeFreeIndex();
    ElementPos fresh;
    fresh.parent = parent;
    table_[static_cast<size_t>(index)] = fresh;

    // During parsing, the parent's endTagBegin serves as the scan position. It is rewritten with
    // every '<' found, and ParseEndTag finally sets it to the '<' of the end tag.
    size_t search = static_cast<size_t>(table_[static_cast<size_t>(parent)].endTagBegin);
    for (;;) {
        const size_t open = doc_.find('<', search);
        if (open == std::string::npos)
            return Fail(index, "Element tag not found");
        table_[static_cast<size_t>(parent)].endTagBegin = static_cast<int32_t>(open);

        MarkupToken token;
        token.next = static_cast<int32_t>(open) + 1;
        if (!NextMarkupToken(doc_, token))
            return Fail(index, "Abrupt end within tag");
        if (token.quoted)
            return Fail(index, "Tag starts with quote");
        // '!' and '?' end unquoted tokens, so `<!--` and `<?xml` both yield a one-byte first token
        // here.
        if (token.Is(doc_, '!') || token.Is(doc_, '?')) {
            const int32_t after = SkipNode(static_cast<int32_t>(open));
            if (after < 0)
                return Fail(index, "Invalid node");
            search = static_cast<size_t>(after);
            continue;
        }
        // `</` means the parent ends before any further child, so the unused slot is released.
        if (token.Is(doc_, '/')) {
            nextFree_ = index;
            return kNoMoreChildren;
        }
        // The first '>' after the name closes the tag; quoting is not considered in this search.
        const size_t close = doc_.find('>', static_cast<size_t>(token.last));
        if (close == std::string::npos)
            return Fail(index, "End of tag not found");

        ElementPos& element = table_[static_cast<size_t>(index)];
        element.startTagBegin = static_cast<int32_t>(open);
        element.startTagEnd = static_cast<int32_t>(close);
        // A '/' before '>' marks an empty element. For example, `<a/>` at 0 gives startTagEnd 3,
        // endTagBegin 2 and endTagEnd 3, which IsEmptyElement recognises. Otherwise endTagBegin
        // starts just after the tag, where the search for children begins.
        if (doc_[close - 1] == '/') {
            element.endTagBegin = element.startTagEnd - 1;
            element.endTagEnd = element.startTagEnd;
        } else {
            element.endTagBegin = element.startTagEnd + 1;
        }
        return index;
    }
}

// Checks the end tag that follows the last child of `index` and records its closing '>'.
bool CMarkupSTL::ParseEndTag(int32_t index) {
    ElementPos& element = table_[static_cast<size_t>(index)];
    // endTagBegin lies past the last child here, so the next '<' should start the end tag.
    const size_t open = doc_.find('<', static_cast<size_t>(element.endTagBegin));
    if (open == std::string::npos) {
        Fail(index, "End tag of %s element not found");
        return false;
    }
    element.endTagBegin = static_cast<int32_t>(open);

    MarkupToken token;
    token.next = static_cast<int32_t>(open) + 1;
    // `</main>` must tokenise as '/', the element's name, then '>'; tokens after the name and
    // before '>' are not examined.
    int tokensBeforeClose = 0;
    bool closed = false;
    while (NextMarkupToken(doc_, token)) {
        if (token.Is(doc_, '>')) {
            closed = true;
            break;
        }
        ++tokensBeforeClose;
        if (tokensBeforeClose == 1 && !token.Is(doc_, '/')) {
            Fail(index, "Expecting end tag of element %s");
            return false;
        }
        if (tokensBeforeClose == 2 && !TokenMatchesName(doc_, token, NameOf(index))) {
            Fail(index, "End tag does not correspond to %s");
            return false;
        }
    }
    // Reaching the document end without a '>', or finding fewer than two tokens as in `</>`,
    // fails.
    if (!closed || tokensBeforeClose < 2) {
        Fail(index, "End tag not completed for element %s");
        return false;
    }
    // token.first is the index of the closing '>'.
    element.endTagEnd = token.first;
    return true;
}

int32_t CMarkupSTL::SkipNode(int32_t at) const {
    const auto begin = static_cast<size_t>(at);
    // At least two bytes must follow the '<' to tell the node kinds apart.
    if (begin + 2 >= doc_.size())
        return -1;
    const char first = doc_[begin + 1];
    const char second = doc_[begin + 2];
    auto after = [this](size_t from, std::string_view terminator) -> int32_t {
        const size_t found = doc_.find(terminator, from);
        return found == std::string::npos ? -1 : static_cast<int32_t>(found + terminator.size());
    };
    // E.g. `<?xml?>` at 0 finds "?>" at 5 and returns 7.
    if (first == '?')
        return after(begin + 2, "?>");
    // Any `<![` is taken as a CDATA section ending at the next "]]>".
    if (first == '!' && second == '[')
        return after(begin + 3, "]]>");
    if (first == '!' && second == '-')
        return after(begin + 3, "-->");

    // A document-type declaration: brackets may nest, strings may hold '>'.
    MarkupToken token;
    // Scans from just after `<!`. Quoted tokens are skipped whole, and only a token that begins
    // with a bracket changes the depth, since brackets do not end an unquoted token.
    token.next = at + 2;
    int depth = 0;
    while (NextMarkupToken(doc_, token)) {
        if (token.quoted)
            continue;
        const char c = doc_[static_cast<size_t>(token.first)];
        if (c == '[') {
            ++depth;
        } else if (c == ']') {
            --depth;
        } else if (c == '>' && depth == 0) {
            // The '>' at depth 0 ends the declaration; the returned index is the byte after it.
            return token.first + 1;
        }
    }
    return -1;
}

int32_t CMarkupSTL::Fail(int32_t index, const char* format) {
    // ParseStartTag's messages hold no %s, so only ParseEndTag's failures name the element.
    lastError_ = FormatError(format, NameOf(index));
    nextFree_ = index;
    return kParseFailed;
}

std::string_view CMarkupSTL::NameOf(int32_t index) const {
    MarkupToken token;
    // The first token after the start tag's '<' is the name, e.g. "a" for `<a id="7">`.
    token.next = table_[static_cast<size_t>(index)].startTagBegin + 1;
    if (!NextMarkupToken(doc_, token))
        return {};
    return token.Text(doc_);
}

int32_t CMarkupSTL::FindSibling(int32_t parent, int32_t after,
                                std::optional<std::string_view> name) const {
    // Without `after`, the walk starts at the parent's first child; names are compared through
    // TokenMatchesName.
    int32_t pos = after != 0 ? table_[static_cast<size_t>(after)].nextSibling
                             : table_[static_cast<size_t>(parent)].firstChild;
    while (pos != 0) {
        if (!name)
            return pos;
        MarkupToken token;
        token.next = table_[static_cast<size_t>(pos)].startTagBegin + 1;
        if (NextMarkupToken(doc_, token) && TokenMatchesName(doc_, token, *name))
            return pos;
        pos = table_[static_cast<size_t>(pos)].nextSibling;
    }
    return 0;
}

bool CMarkupSTL::FindElement(std::optional<std::string_view> name) {
    // On success the child position resets to 0, so a later FindChildElement starts from the first
    // child.
    const int32_t found = FindSibling(parent_, current_, name);
    if (found == 0)
        return false;
    SetCursor(table_[static_cast<size_t>(found)].parent, found, 0);
    return true;
}

bool CMarkupSTL::FindChildElement(std::optional<std::string_view> name) {
    // Without a current element it first moves to the first sibling, e.g. the root at document
    // level.
    if (current_ == 0)
        FindElement();
    if (current_ == 0)
        return false;
    const int32_t found = FindSibling(current_, child_, name);
    if (found == 0)
        return false;
    // Parent and current stay as they are; only the child position moves.
    SetCursor(table_[static_cast<size_t>(current_)].parent, current_, found);
    return true;
}

// The child position becomes current, even when it is 0. After FindElement("main") and
// EnterElement, FindElement("SysSetup") therefore searches the root's children from the first.
bool CMarkupSTL::EnterElement() {
    if (current_ == 0)
        return false;
    SetCursor(current_, child_, 0);
    return true;
}

// The old current becomes the child position, so FindChildElement continues after the element just
// left.
bool CMarkupSTL::LeaveElement() {
    if (parent_ == 0)
        return false;
    SetCursor(table_[static_cast<size_t>(parent_)].parent, parent_, current_);
    return true;
}

std::string CMarkupSTL::GetElementText() const {
    return TextOf(current_);
}

std::string CMarkupSTL::GetChildText() const {
    return TextOf(child_);
}

std::string CMarkupSTL::TextOf(int32_t index) const {
    // Indices at or past nextFree_ are rejected, which covers entries left by a failed parse.
    if (!IsElementIndex(index))
        return {};
    const ElementPos& element = table_[static_cast<size_t>(index)];
    // Only a leaf with content has text; an element with children or an empty element returns an
    // empty string.
    if (element.firstChild != 0 || element.IsEmptyElement())
        return {};

    const auto contentBegin = static_cast<size_t>(element.startTagEnd) + 1;
    const auto contentEnd = static_cast<size_t>(element.endTagBegin);
    if (contentEnd < contentBegin)
        return {};
    size_t first = contentBegin;
    // Leading space is skipped only to detect a CDATA section; the decoded text keeps it.
    while (first < contentEnd && IsMarkupSpace(doc_[first]))
        ++first;
    constexpr std::string_view kCdataOpen = "<![CDATA[";
    // The shortest CDATA section, `<![CDATA[]]>`, is 12 bytes. Its content is returned raw,
    // undecoded, and bytes after its "]]>" are ignored.
    if (contentEnd - first > 11 && doc_.compare(first, kCdataOpen.size(), kCdataOpen) == 0) {
        const size_t textBegin = first + kCdataOpen.size();
        const size_t close = doc_.find("]]>", textBegin);
        if (close != std::string::npos && close < contentEnd) {
            return doc_.substr(textBegin, close - textBegin);
        }
    }
    // Without a complete CDATA section, the whole content is decoded as it stands, spaces
    // included; a comment inside is not removed.
    return DecodeMarkupText(std::string_view(doc_).substr(contentBegin, contentEnd - contentBegin));
}

std::string CMarkupSTL::GetAttribute(std::string_view name) const {
    if (!IsElementIndex(current_))
        return {};
    MarkupToken token;
    token.next = table_[static_cast<size_t>(current_)].startTagBegin + 1;
    if (!NextMarkupToken(doc_, token))
        return {};  // the element name

    // Tokens after the name are numbered. For `<a id="7">`, id is 1, '=' is 2 and the value is 3,
    // so the value is taken at matchedAt + 2.
    int tokenNumber = 0;
    int matchedAt = -1;
    while (NextMarkupToken(doc_, token)) {
        ++tokenNumber;
        // Reaching '/', '>' or '?' ends the start tag without a match.
        if (token.Is(doc_, '/') || token.Is(doc_, '>') || token.Is(doc_, '?'))
            return {};
        if (matchedAt >= 0) {
            if (tokenNumber < matchedAt + 2)
                continue;
            // An unquoted value yields an empty string; a quoted one is decoded.
            return token.quoted ? DecodeMarkupText(token.Text(doc_)) : std::string();
        }
        // '=' and quoted values are never taken as attribute names, so a value equal to the wanted
        // name does not match.
        if (token.quoted || token.Is(doc_, '='))
            continue;
        if (TokenMatchesName(doc_, token, name))
            matchedAt = tokenNumber;
    }
    return {};
}

}  // namespace store
