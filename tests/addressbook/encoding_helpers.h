// Byte forms of UTF-8 test text as other programs write them.
#pragma once
#include <string>

#include "platform/text_codec.h"

namespace abtest {

// The output starts with a byte-order mark: FE FF for big-endian, FF FE for little-endian. Each
// UTF-8 sequence is decoded by its lead byte: below 0x80 it is one byte, below 0xE0 two, below
// 0xF0 three, otherwise four.
inline std::string Utf16(const std::string& utf8, bool bigEndian) {
    std::string out = bigEndian ? std::string("\xFE\xFF") : std::string("\xFF\xFE");
    for (size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        char32_t cp = 0;
        size_t length = 1;
        if (b < 0x80) {
            cp = b;
        } else if (b < 0xE0) {
            cp = b & 0x1F;
            length = 2;
        } else if (b < 0xF0) {
            cp = b & 0x0F;
            length = 3;
        } else {
            cp = b & 0x07;
            length = 4;
        }
        // Each continuation byte adds six bits. For 王, E7 8E 8B gives (7<<12)|(0x0E<<6)|0x0B =
        // 0x738B.
        for (size_t k = 1; k < length; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += length;
        // The high byte is written first for big-endian, the low byte first otherwise.
        auto put = [&](char16_t unit) {
            const char hi = static_cast<char>(unit >> 8);
            const char lo = static_cast<char>(unit & 0xFF);
            out += bigEndian ? hi : lo;
            out += bigEndian ? lo : hi;
        };
        // A code point above U+FFFF becomes a surrogate pair: subtract 0x10000, add the top ten
        // bits to D800 and the low ten bits to DC00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put(static_cast<char16_t>(0xD800 + (cp >> 10)));
            put(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            put(static_cast<char16_t>(cp));
        }
    }
    return out;
}

inline std::string Gbk(const std::string& utf8) {
    // value() unwraps the conversion result, so the test text must be convertible to GBK.
    return platform::Utf8ToGbk(utf8).value();
}

inline std::string WithUtf8Mark(const std::string& utf8) {
    // EF BB BF is the UTF-8 byte-order mark.
    return "\xEF\xBB\xBF" + utf8;
}

}  // namespace abtest
