/*
 * Serializes contacts into vCard text, one card per contact with its name and its single address.
 * The 2.1 branch writes unfolded lines and switches a value to quoted-printable UTF-8 when it has
 * non-ASCII bytes, control bytes or '='. The 3.0 and 4.0 branches also escape commas and fold long
 * lines.
 */
#include "addressbook/vcard_writer.h"

#include <algorithm>

namespace addressbook {
namespace {

constexpr size_t kLineLimit = 75;
constexpr const char* kLineEnd = "\r\n";

// Backslash, semicolon and, when asked, comma get a backslash in front; LF becomes \n and CR is
// dropped. For example, a;b followed by CR LF and c becomes a\;b\nc.
std::string Escaped(std::string_view value, bool escapeCommas) {
    std::string out;
    for (char c : value) {
        if (c == '\\' || c == ';' || (c == ',' && escapeCommas)) {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c != '\r') {
            out += c;
        }
    }
    return out;
}

bool IsUtf8Continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Folds a content line: no line longer than 75 bytes, never inside a UTF-8 character.
std::string Folded(const std::string& line) {
    std::string out;
    size_t start = 0;
    size_t limit = kLineLimit;
    // The first line takes 75 bytes and each continuation 74, because its leading space counts; a
    // 160-byte ASCII line splits into 75, 74 and 11 bytes.
    while (line.size() - start > limit) {
        size_t cut = start + limit;
        // Steps back while the cut would fall on a UTF-8 continuation byte. Stopping at start + 1
        // keeps each piece at least one byte long, so the loop always advances.
        while (cut > start + 1 && IsUtf8Continuation(line[cut]))
            --cut;
        out += line.substr(start, cut - start);
        out += kLineEnd;
        out += ' ';
        start = cut;
        limit = kLineLimit - 1;
    }
    out += line.substr(start);
    out += kLineEnd;
    return out;
}

bool NeedsQuotedPrintable(std::string_view value) {
    return std::any_of(value.begin(), value.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b >= 0x80 || b < 0x20 || c == '=';
    });
}

// "NAME;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:" and the encoded value with soft line breaks.
std::string QuotedPrintableLine(const std::string& head, std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = head + ";CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:";
    size_t lineLength = out.size();
    for (char c : value) {
        const auto b = static_cast<unsigned char>(c);
        std::string piece;
        // Space is encoded too. A piece that would take the line past 75 bytes moves after a soft
        // break (= then CR LF), so an =XX triplet is never split.
        if (b >= 0x80 || b < 0x20 || c == '=' || c == ' ') {
            piece = {'=', kHex[b >> 4], kHex[b & 0x0F]};
        } else {
            piece = std::string(1, c);
        }
        if (lineLength + piece.size() > kLineLimit) {
            out += "=";
            out += kLineEnd;
            lineLength = 0;
        }
        out += piece;
        lineLength += piece.size();
    }
    return out + kLineEnd;
}

std::string Property21(const std::string& head, const std::string& escapedValue) {
    // The value is checked after escaping, so the backslash escapes travel inside the
    // quoted-printable text.
    if (NeedsQuotedPrintable(escapedValue))
        return QuotedPrintableLine(head, escapedValue);
    return head + ":" + escapedValue + kLineEnd;
}

}  // namespace

std::string WriteVCards(const std::vector<store::Contact>& contacts, VCardVersion version) {
    std::string out;
    for (const store::Contact& contact : contacts) {
        out += "BEGIN:VCARD";
        out += kLineEnd;
        if (version == VCardVersion::V21) {
            out += "VERSION:2.1";
            out += kLineEnd;
            const std::string name = Escaped(contact.LinkManname, false);
            // The whole name goes into the first N component, followed by four empty components.
            out += Property21("N", name + ";;;;");
            out += Property21("FN", name);
            out += Property21("EMAIL;INTERNET", Escaped(contact.Accountname, false));
        } else {
            const bool v3 = version == VCardVersion::V30;
            out += v3 ? "VERSION:3.0" : "VERSION:4.0";
            out += kLineEnd;
            const std::string name = Escaped(contact.LinkManname, true);
            out += Folded("FN:" + name);
            if (v3)
                out += Folded("N:" + name + ";;;;");
            out += Folded(std::string(v3 ? "EMAIL;TYPE=INTERNET:" : "EMAIL:") +
                          Escaped(contact.Accountname, true));
        }
        out += "END:VCARD";
        out += kLineEnd;
    }
    return out;
}

}  // namespace addressbook
