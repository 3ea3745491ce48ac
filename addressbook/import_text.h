// Turns the bytes of an imported file into UTF-8, whatever program wrote them.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace addressbook {

enum class SourceEncoding {
    Utf16LittleEndian,  // byte-order mark FF FE
    Utf16BigEndian,     // byte-order mark FE FF
    Utf8WithMark,       // EF BB BF
    Utf8,               // no mark, valid UTF-8
    Gbk,                // no mark, not UTF-8 but valid GBK (Excel on Chinese Windows)
    Unknown,            // neither: invalid bytes are replaced, the rest is kept
};

struct DecodedText {
    std::string utf8;
    SourceEncoding encoding = SourceEncoding::Unknown;
};

// Decodes by the byte-order mark (which is removed); without one as UTF-8 when valid, else as
// GBK when valid, else as UTF-8 with every invalid byte replaced by U+FFFD.
DecodedText DecodeImportText(std::string_view bytes);

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD and an odd last byte is dropped.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian);

// UTF-8 with each invalid byte replaced by U+FFFD.
std::string RepairUtf8(std::string_view bytes);

// Converts text in the named character set (as vCard's CHARSET names it) to UTF-8; nullopt for
// an unknown set or bytes that are invalid in it.
std::optional<std::string> CharsetToUtf8(std::string_view bytes, const std::string& charset);

}  // namespace addressbook
