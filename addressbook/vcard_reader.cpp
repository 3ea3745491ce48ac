/*
 * Turns vCard text into VCardPerson records. ReadVCards splits the text into physical lines and
 * joins folded continuations into logical lines. It parses each line with ParseProperty and tracks
 * BEGIN/END depth, so only a card's top-level properties reach a CardBuilder. The builder decodes
 * each value through DecodedValue (transfer encoding, then character set) and Components (escapes
 * and semicolon splitting). ReadVCardContacts then expands each person into contacts with
 * ContactsOf.
 */
#include "addressbook/vcard_reader.h"

#include <optional>

#include "addressbook/contact_text.h"
#include "addressbook/import_text.h"
#include "platform/percent_escape.h"
#include "platform/text_codec.h"

namespace addressbook {
namespace {

struct Property {
    std::string name;                                         // upper case, group removed
    std::vector<std::pair<std::string, std::string>> params;  // upper-case key; bare ones have ""
    std::string value;

    bool HasParam(std::string_view key, std::string_view value) const {
        for (const auto& [k, v] : params) {
            if (k == key && AsciiLower(v) == AsciiLower(value))
                return true;
        }
        return false;
    }
    // Returns the first parameter with this key and ignores later ones, so the first CHARSET wins.
    std::optional<std::string> Param(std::string_view key) const {
        for (const auto& [k, v] : params) {
            if (k == key)
                return v;
        }
        return std::nullopt;
    }
};

std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// Strips one pair of double quotes only when the text both starts and ends with one; a value with
// a single quote mark stays as it is.
std::string Unquoted(std::string_view text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        return std::string(text.substr(1, text.size() - 2));
    return std::string(text);
}

// Splits "name;params:value"; a colon inside a quoted parameter value does not end the name.
Property ParseProperty(std::string_view line) {
    Property property;
    size_t colon = std::string_view::npos;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    // Without a colon the whole line is the head and the value stays empty. For example,
    // item1.EMAIL;TYPE="a:b":x@y finds the colon after the closing quote, which gives the name
    // EMAIL, TYPE a:b and the value x@y.
    const std::string_view head = line.substr(0, colon);
    if (colon != std::string_view::npos)
        property.value = std::string(line.substr(colon + 1));
    std::vector<std::string_view> parts;
    size_t start = 0;
    quoted = false;
    // The loop runs one step past the end so the last segment is pushed too; this means parts
    // always holds at least one entry, which parts.front() relies on.
    for (size_t i = 0; i <= head.size(); ++i) {
        if (i < head.size() && head[i] == '"')
            quoted = !quoted;
        if (i == head.size() || (head[i] == ';' && !quoted)) {
            parts.push_back(head.substr(start, i - start));
            start = i + 1;
        }
    }
    std::string_view name = parts.front();
    if (const size_t dot = name.rfind('.'); dot != std::string_view::npos)
        name.remove_prefix(dot + 1);
    property.name = Upper(Trimmed(name));
    for (size_t p = 1; p < parts.size(); ++p) {
        const std::string_view part = parts[p];
        const size_t equals = part.find('=');
        if (equals == std::string_view::npos) {
            // vCard 2.1 writes bare values: "EMAIL;INTERNET;PREF", "FN;QUOTED-PRINTABLE".
            const std::string bare = Upper(Trimmed(part));
            if (bare == "QUOTED-PRINTABLE" || bare == "BASE64" || bare == "B")
                property.params.emplace_back("ENCODING", bare);
            else
                property.params.emplace_back("TYPE", bare);
        } else {
            property.params.emplace_back(Upper(Trimmed(part.substr(0, equals))),
                                         Unquoted(Trimmed(part.substr(equals + 1))));
        }
    }
    return property;
}

// Only the text before the first colon is searched, so an encoded value containing the word does
// not count; a line without a colon is searched whole.
bool IsQuotedPrintableHead(std::string_view line) {
    const size_t colon = line.find(':');
    return Upper(line.substr(0, colon)).find("QUOTED-PRINTABLE") != std::string::npos;
}

std::string DecodeQuotedPrintable(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a well-formed =XX becomes a byte, so =C3=A9 gives the two bytes C3 A9; any other =
        // is copied unchanged.
        if (text[i] == '=' && i + 2 < text.size() && platform::HexDigitValue(text[i + 1]) >= 0 &&
            platform::HexDigitValue(text[i + 2]) >= 0) {
            out += static_cast<char>(platform::HexDigitValue(text[i + 1]) * 16 +
                                     platform::HexDigitValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string DecodeBase64(std::string_view text) {
    std::string out;
    uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        int v = -1;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        // Padding '=', whitespace and other characters are skipped, so line breaks inside the data
        // are ignored.
        if (v < 0)
            continue;
        buffer = (buffer << 6) | static_cast<uint32_t>(v);
        bits += 6;
        // Each symbol adds six bits, and a byte is taken as soon as eight bits are waiting. For
        // QQ==, the two Q symbols give 1040 with 12 bits, and (1040 >> 4) & 0xFF = 65, the byte
        // 'A'. Older bits shift out of the 32-bit buffer.
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    return out;
}

// The value's bytes after transfer decoding, as UTF-8.
std::string DecodedValue(const Property& property) {
    std::string bytes = property.value;
    const std::string encoding = Upper(property.Param("ENCODING").value_or(""));
    if (encoding == "QUOTED-PRINTABLE")
        bytes = DecodeQuotedPrintable(bytes);
    else if (encoding == "B" || encoding == "BASE64")
        bytes = DecodeBase64(bytes);
    // A declared CHARSET is tried first. If that conversion fails, the value falls through to the
    // same guesses as an undeclared one: valid UTF-8 as it is, then GBK, then RepairUtf8.
    if (auto charset = property.Param("CHARSET")) {
        if (auto converted = CharsetToUtf8(bytes, *charset))
            return *converted;
    }
    if (platform::IsValidUtf8(bytes))
        return bytes;
    if (auto gbk = platform::GbkToUtf8(bytes))
        return *gbk;
    return RepairUtf8(bytes);
}

// Splits a compound value at unescaped semicolons and resolves the backslash escapes.
std::vector<std::string> Components(std::string_view value) {
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\\' && i + 1 < value.size()) {
            const char next = value[++i];
            // An escaped n becomes a space rather than a line break, an unknown escape keeps its
            // backslash, and raw CR or LF bytes also become spaces. For example, Doe\;Jr;John
            // gives Doe;Jr and John.
            if (next == 'n' || next == 'N')
                parts.back() += ' ';
            else if (next == ',' || next == ';' || next == '\\' || next == ':')
                parts.back() += next;
            else {
                parts.back() += '\\';
                parts.back() += next;
            }
        } else if (c == ';') {
            parts.emplace_back();
        } else if (c == '\r' || c == '\n') {
            parts.back() += ' ';
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

std::string TextValue(const Property& property) {
    std::string joined;
    // Components are rejoined with ';', so escaped and unescaped semicolons end up alike: a\;b;c
    // reads as a;b;c.
    const auto parts = Components(DecodedValue(property));
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            joined += ';';
        joined += parts[i];
    }
    return joined;
}

// Collects one card's properties.
class CardBuilder {
  public:
    void Add(const Property& property) {
        if (property.name == "FN") {
            // Only the first FN and the first N count. Every EMAIL is kept in file order, and
            // nothing here checks for duplicate or empty values.
            if (fullName_.empty())
                fullName_ = Trimmed(TextValue(property));
        } else if (property.name == "N") {
            if (!hasStructuredName_) {
                const auto parts = Components(DecodedValue(property));
                surname_ = parts.size() > 0 ? parts[0] : "";
                given_ = parts.size() > 1 ? parts[1] : "";
                hasStructuredName_ = true;
            }
        } else if (property.name == "EMAIL") {
            person_.addresses.push_back(Trimmed(TextValue(property)));
        }
    }
    VCardPerson Finish() {
        person_.name = fullName_.empty() ? JoinPersonName(given_, surname_) : fullName_;
        return std::move(person_);
    }

  private:
    VCardPerson person_;
    std::string fullName_;
    std::string surname_;
    std::string given_;
    bool hasStructuredName_ = false;
};

std::vector<std::string_view> PhysicalLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        // Lines are views into text, which must outlive them; one trailing CR is dropped, and a
        // final newline adds no empty line.
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

}  // namespace

std::vector<VCardPerson> ReadVCards(std::string_view bytes) {
    std::string text;
    const DecodedText decoded = DecodeImportText(bytes);
    // The decoded text is used only when there is a byte-order mark (UTF-16 in either byte order,
    // or UTF-8). Otherwise DecodedValue later applies each value's own CHARSET to the raw bytes.
    if (decoded.encoding == SourceEncoding::Utf16LittleEndian ||
        decoded.encoding == SourceEncoding::Utf16BigEndian ||
        decoded.encoding == SourceEncoding::Utf8WithMark) {
        text = decoded.utf8;
    } else {
        text = std::string(bytes);  // each value is decoded by its own CHARSET
    }
    const std::vector<std::string_view> lines = PhysicalLines(text);

    std::vector<VCardPerson> people;
    std::optional<CardBuilder> card;
    int depth = 0;
    bool version21 = false;
    size_t i = 0;
    while (i < lines.size()) {
        std::string logical(lines[i++]);
        const bool quotedPrintable = IsQuotedPrintableHead(logical);
        while (i < lines.size()) {
            const std::string_view next = lines[i];
            // A quoted-printable value ending in = takes the whole next line. Otherwise a line
            // starting with a space or tab is a fold, and its first whitespace character is
            // dropped except in a version 2.1 card; whether = means a soft break is decided from
            // the first physical line's head.
            if (quotedPrintable && !logical.empty() && logical.back() == '=') {
                logical.pop_back();
                logical += next;
            } else if (!next.empty() && (next[0] == ' ' || next[0] == '\t')) {
                logical += version21 ? next : next.substr(1);
            } else {
                break;
            }
            ++i;
        }
        if (Trimmed(logical).empty())
            continue;
        const Property property = ParseProperty(logical);
        const std::string value = Upper(Trimmed(property.value));
        if (property.name == "BEGIN" && value == "VCARD") {
            // A BEGIN:VCARD inside a card only raises the depth, so the nested card's depth-2
            // properties are skipped and the outer card resumes after its END.
            if (depth++ == 0) {
                card.emplace();
                version21 = false;
            }
        } else if (property.name == "END" && value == "VCARD") {
            // An END without a matching BEGIN is ignored, and a card still open at the end of the
            // input is never added.
            if (depth > 0 && --depth == 0 && card) {
                people.push_back(card->Finish());
                card.reset();
            }
        } else if (depth == 1 && card) {
            // VERSION:2.1 switches the folding rule for the later lines of this card only, since
            // each new card resets it.
            if (property.name == "VERSION")
                version21 = value == "2.1";
            card->Add(property);
        }
    }
    return people;
}

std::vector<store::Contact> ReadVCardContacts(std::string_view bytes) {
    std::vector<store::Contact> contacts;
    for (const VCardPerson& person : ReadVCards(bytes)) {
        for (store::Contact& contact : ContactsOf(person.name, person.addresses))
            contacts.push_back(std::move(contact));
    }
    return contacts;
}

}  // namespace addressbook
