/*
 * Converts between UTF-8 and GBK or CP437 through iconv. Each call opens its own descriptor, so
 * calls share no state. The directions from UTF-8 first pass a hand-written UTF-8 check. Failures
 * yield nullopt, except Cp437ToUtf8, which falls back to a byte-wise mapping.
 */
#include "platform/text_codec.h"

#include <iconv.h>

#include <cerrno>
#include <memory>

namespace platform {
namespace {

// Converts the whole input or fails; iconv descriptors are not shared between threads.
std::optional<std::string> Convert(const char* to, const char* from, std::string_view input) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::unique_ptr<void, int (*)(iconv_t)> guard(cd, iconv_close);
    std::string out;
    // A first guess of four output bytes per input byte plus 16; for example, 10 input bytes give
    // 56. E2BIG below doubles the buffer.
    out.resize(input.size() * 4 + 16);
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    while (inLeft > 0) {
        size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        if (rc == static_cast<size_t>(-1)) {
            if (errno == E2BIG) {
                // The offset is taken before resize, because resize may move the buffer; outPtr is
                // then rebased onto the new storage.
                size_t used = out.size() - outLeft;
                out.resize(out.size() * 2);
                outPtr = out.data() + used;
                outLeft = out.size() - used;
                continue;
            }
            return std::nullopt;  // EILSEQ or EINVAL: invalid or truncated input
        }
        // A nonzero rc counts characters converted irreversibly; any such count rejects the whole
        // input.
        if (rc != 0) {
            return std::nullopt;  // irreversible conversion: the target lacks a character
        }
    }
    // The flush call writes any closing shift sequence; for stateless encodings it writes nothing.
    if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
        return std::nullopt;
    }
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
    size_t i = 0;
    // The lead byte gives the length and the first bits. For C3 A9, cp starts at 0x03, and (0x03
    // << 6) | 0x29 = 0xE9 is accepted. C0 80 decodes to 0, which is below 0x80, so it is rejected
    // as overlong.
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t len;
        unsigned int cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is invalid.
        if (i + len > text.size())
            return false;
        for (size_t k = 1; k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Reject overlong forms, surrogates and code points beyond Unicode.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
            (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
            return false;
        }
        i += len;
    }
    return true;
}

bool IsValidGbk(std::string_view text) {
    // The whole conversion is done and its result discarded.
    return Convert("UTF-8", "GBK", text).has_value();
}

std::optional<std::string> GbkToUtf8(std::string_view gbk) {
    return Convert("UTF-8", "GBK", gbk);
}

std::optional<std::string> Utf8ToGbk(std::string_view utf8) {
    if (!IsValidUtf8(utf8))
        return std::nullopt;
    return Convert("GBK", "UTF-8", utf8);
}

std::string Cp437ToUtf8(std::string_view cp437) {
    auto converted = Convert("UTF-8", "CP437", cp437);
    if (converted)
        return *converted;
    // glibc's CP437 table maps all 256 bytes; keep a plain fallback for other C libraries.
    std::string out;
    for (char c : cp437) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x80) {
            out.push_back(c);
        } else {
            // Every byte at or above 0x80 becomes U+FFFD, three bytes in UTF-8.
            out += "\xEF\xBF\xBD";
        }
    }
    return out;
}

std::optional<std::string> Utf8ToCp437(std::string_view utf8) {
    if (!IsValidUtf8(utf8))
        return std::nullopt;
    return Convert("CP437", "UTF-8", utf8);
}

std::string TruncateUtf8(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes)
        return std::string(text);
    size_t cut = maxBytes;
    // Step back over continuation bytes so the cut lands on a character start.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return std::string(text.substr(0, cut));
}

}  // namespace platform
