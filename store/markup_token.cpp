/*
 * Splits markup into tokens: a quoted string, a run of bytes up to a delimiter, or a single
 * delimiter byte. Each call resumes at token.next and fills first, last and next as byte indices.
 * TokenMatchesName compares a token with a wanted name.
 */
#include "store/markup_token.h"

namespace store {
namespace {

bool EndsUnquotedToken(char c) {
    switch (c) {
        case ' ':
        case '\t':
        case '\n':
        case '\r':
        case '<':
        case '>':
        case '=':
        case '\\':
        case '/':
        case '?':
        case '!':
            return true;
        default:
            return false;
    }
}

}  // namespace

bool NextMarkupToken(std::string_view doc, MarkupToken& token) {
    const auto size = static_cast<int32_t>(doc.size());
    int32_t i = token.next;
    while (i < size && IsMarkupSpace(doc[static_cast<size_t>(i)]))
        ++i;
    // At the end every index is set to the document size, so later calls keep returning false.
    if (i >= size) {
        token.first = size;
        token.last = size - 1;
        token.next = size;
        token.quoted = false;
        return false;
    }
    const char c = doc[static_cast<size_t>(i)];
    if (c == '"' || c == '\'') {
        token.quoted = true;
        token.first = ++i;
        while (i < size && doc[static_cast<size_t>(i)] != c)
            ++i;
        token.last = i - 1;
        token.next = i < size ? i + 1 : i;
        return true;
    }
    token.quoted = false;
    token.first = i;
    while (i < size && !EndsUnquotedToken(doc[static_cast<size_t>(i)]))
        ++i;
    // E.g. from just after the '<' of `</a>`, the calls give '/', "a" and '>'.
    if (i == token.first)
        ++i;  // a delimiter on its own is a one-byte token
    token.last = i - 1;
    token.next = i;
    return true;
}

bool TokenMatchesName(std::string_view doc, const MarkupToken& token, std::string_view name) {
    const std::string_view text = token.Text(doc);
    // The token must equal the name or be a prefix of it followed by ' ', '=', '/' or '['. Token
    // "main" matches "main" but not "mainx", and "ma" never matches "main".
    if (text.size() > name.size() || name.substr(0, text.size()) != text)
        return false;
    if (text.size() == name.size())
        return true;
    const char after = name[text.size()];
    return after == ' ' || after == '=' || after == '/' || after == '[';
}

}  // namespace store
