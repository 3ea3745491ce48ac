#pragma once
#include <cstdint>
#include <string_view>

namespace store {

// One scanned word of a tag: bytes [first, last] of the document (last = first - 1 for an empty
// quoted string), the index where scanning continues, and whether it was quoted.
struct MarkupToken {
    int32_t first = 0;
    int32_t last = -1;
    int32_t next = 0;
    bool quoted = false;

    std::string_view Text(std::string_view doc) const {
        return doc.substr(static_cast<size_t>(first), static_cast<size_t>(last - first + 1));
    }
    // True for the unquoted one-byte token `c`.
    bool Is(std::string_view doc, char c) const {
        return !quoted && last == first && doc[static_cast<size_t>(first)] == c;
    }
};

// True for the bytes the tokenizer skips between tokens: space, tab, line feed, carriage return.
inline bool IsMarkupSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Reads the token that starts at or after token.next. Returns false (and leaves `first` at the
// document end) when only whitespace is left.
bool NextMarkupToken(std::string_view doc, MarkupToken& token);

// True when the token's bytes equal the first bytes of `name` and the name ends right after them
// or continues with one of space, '=', '/', '['.
bool TokenMatchesName(std::string_view doc, const MarkupToken& token, std::string_view name);

}  // namespace store
