/*
 * Decodes and escapes markup text byte by byte. DecodeMarkupText turns numeric references and five
 * named entities into bytes and copies any other '&' literally. EscapeMarkupText writes exactly
 * the entities that decoding needs to restore its input.
 */
#include "store/markup_text.h"

#include <array>
#include <cstdint>

namespace store {
namespace {

// Seven digits keep `number` within 32 bits: at most 0xFFFFFFF in hex or 9999999 in decimal.
constexpr size_t kMaxReferenceDigits = 7;

int DigitValue(char c, bool hex) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hex && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Only the low 16 bits of the number count: one, two or three bytes.
void AppendUtf8Of16Bits(uint32_t number, std::string& out) {
    // E.g. &#x20AC; gives E2 82 AC, while &#x10041; keeps only 0x0041 and gives 'A'.
    const uint32_t unit = number & 0xFFFF;
    if (unit < 0x80) {
        out.push_back(static_cast<char>(unit));
    } else if (unit < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (unit >> 6)));
        out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (unit >> 12)));
        out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    }
}

// `at` indexes the '&' of "&#". On success appends the character and returns the index after
// the ';'; otherwise returns 0.
size_t DecodeNumericReference(std::string_view text, size_t at, std::string& out) {
    size_t i = at + 2;
    // Only a lowercase 'x' selects hex, so `&#X41;` fails and is copied literally.
    const bool hex = i < text.size() && text[i] == 'x';
    if (hex)
        ++i;
    const size_t digitsBegin = i;
    uint32_t number = 0;
    while (i < text.size() && i - digitsBegin < kMaxReferenceDigits) {
        const int digit = DigitValue(text[i], hex);
        if (digit < 0)
            break;
        number = number * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
        ++i;
    }
    // An eighth digit stops the loop short of ';', so such a reference fails. 0 never marks a
    // success, since a successful index is at least 3.
    if (i == digitsBegin || i >= text.size() || text[i] != ';')
        return 0;
    AppendUtf8Of16Bits(number, out);
    return i + 1;
}

struct NamedEntity {
    std::string_view name;  // the bytes after '&', ';' included
    char value;
};
constexpr std::array<NamedEntity, 5> kEntities{{
    {"lt;", '<'},
    {"amp;", '&'},
    {"gt;", '>'},
    {"apos;", '\''},
    {"quot;", '"'},
}};

}  // namespace

std::string DecodeMarkupText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '&') {
            out.push_back(text[i++]);
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '#') {
            // A failed reference falls through to copy the '&' alone, and decoding resumes at the
            // '#'.
            if (size_t after = DecodeNumericReference(text, i, out)) {
                i = after;
                continue;
            }
        } else {
            const std::string_view rest = text.substr(i + 1);
            bool matched = false;
            for (const NamedEntity& entity : kEntities) {
                // The ';' is part of each name, so `&amp` without it is copied literally.
                if (rest.substr(0, entity.name.size()) == entity.name) {
                    out.push_back(entity.value);
                    i += 1 + entity.name.size();
                    matched = true;
                    break;
                }
            }
            if (matched)
                continue;
        }
        out.push_back('&');
        ++i;
    }
    return out;
}

std::string EscapeMarkupText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Apostrophes are not escaped, which suffices for content and double-quoted attribute values.
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

}  // namespace store
