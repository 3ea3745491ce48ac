/*
 * Converts the bytes of an imported file to UTF-8. DecodeImportText picks a decoder by byte-order
 * mark, then by validity as UTF-8, then as GBK through the platform codec, and finally falls back
 * to RepairUtf8. Utf16ToUtf8 joins surrogate pairs and encodes each code point with
 * AppendCodePoint. RepairUtf8 walks the input one sequence at a time using ValidSequenceLength.
 * CharsetToUtf8 is a separate path through iconv for named character sets.
 */
#include "addressbook/import_text.h"

#include <iconv.h>

#include <cerrno>
#include <memory>

#include "platform/text_codec.h"

namespace addressbook {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Writes 1 to 4 bytes depending on the code point's range. Example: U+4E2D gives E4 B8 AD, from
// 0xE0|4, then 0x80|0x38, then 0x80|0x2D.
void AppendCodePoint(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Length of the valid UTF-8 sequence at the start of `text`, 0 when it is invalid.
size_t ValidSequenceLength(std::string_view text) {
    // The caller must pass non-empty text; RepairUtf8 only calls this while bytes remain.
    const auto b0 = static_cast<unsigned char>(text[0]);
    if (b0 < 0x80)
        return 1;
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // Lead bytes C0, C1 and F5 to FF are rejected outright, because they could only start overlong
    // sequences or values beyond U+10FFFF.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        // Narrowed second-byte ranges apply to some lead bytes. After E0 and F0 they reject
        // overlong forms. After ED they reject surrogates (U+D800 to U+DFFF). After F4 they cap
        // the value at U+10FFFF.
        if (b0 == 0xE0)
            low = 0xA0;
        if (b0 == 0xED)
            high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0)
            low = 0x90;
        if (b0 == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the input counts as invalid.
    if (text.size() < length)
        return 0;
    for (size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        const unsigned char lo = i == 1 ? low : 0x80;
        const unsigned char hi = i == 1 ? high : 0xBF;
        if (b < lo || b > hi)
            return 0;
    }
    return length;
}

}  // namespace

std::string RepairUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const size_t length = ValidSequenceLength(bytes);
        // Only the one bad byte is replaced; decoding then restarts at the next byte. A truncated
        // E4 B8 at the end therefore becomes two U+FFFD.
        if (length == 0) {
            out += kReplacement;
            bytes.remove_prefix(1);
        } else {
            out.append(bytes.substr(0, length));
            bytes.remove_prefix(length);
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size() * 3 / 2);
    auto unit = [&](size_t i) -> char16_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    };
    // Integer division drops an odd last byte.
    const size_t units = bytes.size() / 2;
    for (size_t u = 0; u < units; ++u) {
        const char16_t first = unit(u * 2);
        // A high surrogate followed by a low surrogate is combined into one code point. Example:
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        if (first >= 0xD800 && first <= 0xDBFF && u + 1 < units) {
            const char16_t second = unit((u + 1) * 2);
            if (second >= 0xDC00 && second <= 0xDFFF) {
                AppendCodePoint(out, 0x10000 + ((char32_t(first) - 0xD800) << 10) +
                                         (char32_t(second) - 0xDC00));
                ++u;
                continue;
            }
        }
        // A lone surrogate is replaced by U+FFFD. When a high surrogate is followed by something
        // other than a low surrogate, only the high surrogate is replaced, and the following unit
        // is decoded on its own.
        if (first >= 0xD800 && first <= 0xDFFF) {
            out += kReplacement;
        } else {
            AppendCodePoint(out, first);
        }
    }
    return out;
}

DecodedText DecodeImportText(std::string_view bytes) {
    // The UTF-16 marks are tested first. Neither FF nor FE can start valid UTF-8, so the order
    // cannot hide a UTF-8 file.
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE')
        return {Utf16ToUtf8(bytes.substr(2), false), SourceEncoding::Utf16LittleEndian};
    if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF')
        return {Utf16ToUtf8(bytes.substr(2), true), SourceEncoding::Utf16BigEndian};
    if (bytes.starts_with(kUtf8Mark))
        return {RepairUtf8(bytes.substr(kUtf8Mark.size())), SourceEncoding::Utf8WithMark};
    // Pure ASCII passes this test, so it is reported as Utf8 and never reaches the GBK attempt.
    if (platform::IsValidUtf8(bytes))
        return {std::string(bytes), SourceEncoding::Utf8};
    if (auto gbk = platform::GbkToUtf8(bytes))
        return {std::move(*gbk), SourceEncoding::Gbk};
    return {RepairUtf8(bytes), SourceEncoding::Unknown};
}

std::optional<std::string> CharsetToUtf8(std::string_view bytes, const std::string& charset) {
    // iconv_open reports an unknown character set by returning (iconv_t)-1.
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    // The guard closes the descriptor on every return path.
    std::unique_ptr<void, int (*)(iconv_t)> guard(cd, iconv_close);
    // The buffer starts at 4 output bytes per input byte plus 16. It grows below whenever iconv
    // reports that the output is full.
    std::string out(bytes.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    while (inLeft > 0) {
        // On E2BIG, iconv has already advanced `in`, `inLeft`, `outPtr` and `outLeft` past what it
        // converted. The buffer is doubled, and the output pointer is rebuilt from the count of
        // bytes used, because resize may move the data. Any other error, such as an invalid or
        // incomplete input sequence, gives nullopt.
        if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
            if (errno != E2BIG)
                return std::nullopt;
            const size_t used = out.size() - outLeft;
            out.resize(out.size() * 2);
            outPtr = out.data() + used;
            outLeft = out.size() - used;
        }
    }
    // Cuts off the unused tail of the buffer, leaving only the converted bytes.
    out.resize(out.size() - outLeft);
    if (!platform::IsValidUtf8(out))
        return std::nullopt;
    return out;
}

}  // namespace addressbook
