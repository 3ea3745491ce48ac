/*
 * Sniffs the start of an input to tell a raw BER/DER envelope from PEM armour or an S/MIME
 * message, and returns a BufferedReader that yields the envelope's own bytes. OpenEnvelopeStream
 * tests the first byte, then skips blanks and looks for a PEM begin line or a header-like first
 * line. OpenPem and OpenMime consume their preamble from that same reader and, for a base64 body,
 * wrap it in a Base64Source behind a fresh BufferedReader of `bufferSize`. An unrecognised input
 * yields form Unknown with no stream, and readFailed tells an unreadable input from unknown
 * content.
 */
#include "crypto/kavem/envelope_format.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "crypto/kavem/base64_source.h"
#include "platform/text_trim.h"

namespace kavem {
namespace {

// Caps one header line and also the whole header block, so input without a blank line cannot make
// OpenMime buffer without limit.
constexpr std::size_t kMaxMimeHeader = 64 * 1024;

// ASCII-only and locale-independent: bytes outside A–Z, including UTF-8, pass unchanged.
std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Skips spaces and line breaks at the start.
void SkipBlank(BufferedReader& reader) {
    while (reader.Ensure(1) > 0) {
        unsigned char c = reader.data()[0];
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return;
        reader.Consume(1);
    }
}

// Peeks without consuming; an input shorter than `text` gives false.
bool StartsWith(BufferedReader& reader, const char* text) {
    std::size_t length = std::strlen(text);
    return reader.Ensure(length) >= length && std::memcmp(reader.data(), text, length) == 0;
}

// Reads one line without its line break; false at the end of input or past `limit`.
bool ReadLine(BufferedReader& reader, std::string& line, std::size_t limit) {
    line.clear();
    unsigned char c;
    while (reader.ReadByte(c)) {
        if (c == '\n') {
            // Dropping a CR before the LF makes CRLF and LF files give the same lines; a CR
            // elsewhere stays in the line.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return true;
        }
        line.push_back(static_cast<char>(c));
        // Past the limit the bytes read so far are already consumed and the partial line is left
        // in `line`.
        if (line.size() > limit)
            return false;
    }
    // A last line without a line break still counts; an empty remainder at end of input gives
    // false.
    return !line.empty();
}

// True only when the first 256 buffered bytes start with a non-empty run of letters, digits, '-'
// or '_' directly followed by ':'. A space before the colon or a longer name fails. Nothing is
// consumed.
bool LooksLikeHeaderLine(BufferedReader& reader) {
    std::size_t have = reader.Ensure(256);
    const unsigned char* data = reader.data();
    for (std::size_t i = 0; i < have; ++i) {
        unsigned char c = data[i];
        if (c == ':')
            return i > 0;
        bool nameChar = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!nameChar)
            return false;
    }
    return false;
}

OpenedEnvelope OpenPem(std::unique_ptr<BufferedReader> reader, std::size_t bufferSize) {
    std::string line;
    if (!ReadLine(*reader, line, 256))
        return {};
    line = platform::Trimmed(line);
    if (line != "-----BEGIN CMS-----" && line != "-----BEGIN PKCS7-----")
        return {};
    // The reader, now past the BEGIN line, becomes the base64 input, which ends at the PEM end
    // line.
    auto body = std::make_unique<Base64Source>(std::move(reader), Base64Source::Ending::PemEndLine);
    return {EnvelopeForm::Pem, std::make_unique<BufferedReader>(std::move(body), bufferSize)};
}

OpenedEnvelope OpenMime(std::unique_ptr<BufferedReader> reader, std::size_t bufferSize) {
    std::string contentType;
    std::string encoding;
    std::string line;
    std::string current;
    std::size_t total = 0;
    // Completes the header gathered in `current` with its folded lines. Names and values are
    // compared in lower case. A repeated header replaces the earlier value, and a line without a
    // colon is ignored.
    auto finishHeader = [&] {
        std::size_t colon = current.find(':');
        if (colon != std::string::npos) {
            std::string name = Lower(platform::Trimmed(current.substr(0, colon)));
            std::string value = Lower(platform::Trimmed(current.substr(colon + 1)));
            if (name == "content-type")
                contentType = value;
            else if (name == "content-transfer-encoding")
                encoding = value;
        }
        current.clear();
    };
    for (;;) {
        if (!ReadLine(*reader, line, kMaxMimeHeader))
            return {};
        // The +1 stands for the line break that ReadLine removed.
        total += line.size() + 1;
        if (total > kMaxMimeHeader)
            return {};
        // The blank line ends the headers and leaves the reader at the first body byte.
        if (line.empty())
            break;
        if (line[0] == ' ' || line[0] == '\t') {
            current += " " + platform::Trimmed(line);  // folded header line
            continue;
        }
        finishHeader();
        current = line;
    }
    finishHeader();
    // Parameters are cut at the first ';', so "application/pkcs7-mime; smime-type=enveloped-data"
    // compares as "application/pkcs7-mime".
    std::string type = contentType.substr(0, contentType.find(';'));
    type = platform::Trimmed(type);
    if (type != "application/pkcs7-mime" && type != "application/x-pkcs7-mime")
        return {};
    if (encoding == "base64") {
        auto body =
            std::make_unique<Base64Source>(std::move(reader), Base64Source::Ending::MimeBoundary);
        return {EnvelopeForm::Smime, std::make_unique<BufferedReader>(std::move(body), bufferSize)};
    }
    // With no transfer encoding, or an identity one, the body is read as it stands from the same
    // reader.
    if (encoding.empty() || encoding == "binary" || encoding == "8bit" || encoding == "7bit")
        return {EnvelopeForm::Smime, std::move(reader)};
    return {};
}

}  // namespace

OpenedEnvelope OpenEnvelopeStream(std::unique_ptr<ByteSource> input, std::size_t bufferSize) {
    auto reader = std::make_unique<BufferedReader>(std::move(input), bufferSize);
    // An empty and an unreadable input both give Unknown; readFailed separates them.
    if (reader->Ensure(1) == 0) {
        OpenedEnvelope empty;
        empty.readFailed = reader->inputFailed();
        return empty;
    }
    // Tested before SkipBlank, so binary input is passed on unaltered; blanks followed by 0x30 do
    // not count as BER and end as Unknown.
    if (reader->data()[0] == 0x30)
        return {EnvelopeForm::Ber, std::move(reader)};
    SkipBlank(*reader);
    if (StartsWith(*reader, "-----BEGIN "))
        return OpenPem(std::move(reader), bufferSize);
    if (LooksLikeHeaderLine(*reader))
        return OpenMime(std::move(reader), bufferSize);
    OpenedEnvelope unknown;
    unknown.readFailed = reader->inputFailed();
    return unknown;
}

}  // namespace kavem
