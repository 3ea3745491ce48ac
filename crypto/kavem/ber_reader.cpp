/*
 * Decodes BER identifier and length octets one byte at a time from a BufferedReader, keeping every
 * byte read in the header's raw field so whole elements can be copied out byte for byte.
 * ReadBerElement reads a header and passes it to ReadBerContent. For a definite length,
 * ReadBerContent copies the content in one call. For an indefinite length, it loops over inner
 * headers, appending each header's raw bytes and recursing into its content, until an
 * end-of-contents marker. SkipBerContent walks the same shape without storing anything. Nesting is
 * capped by kMaxBerDepth and the appended size by the caller's limit.
 */
#include "crypto/kavem/ber_reader.h"

namespace kavem {

BerStatus ReadBerHeader(BufferedReader& reader, BerHeader& header) {
    // Starts from a fresh header so raw begins empty and indefinite is false even when the caller
    // reuses one.
    header = BerHeader{};
    unsigned char first;
    if (!reader.ReadByte(first))
        return BerStatus::Truncated;
    header.raw.push_back(static_cast<char>(first));
    // The first byte holds the class in its top two bits, the constructed flag in bit 0x20 and a
    // tag number in the low five bits; 0x1F there means base-128 tag bytes follow.
    header.tagClass = first >> 6;
    header.constructed = (first & 0x20) != 0;
    header.tagNumber = first & 0x1F;
    if (header.tagNumber == 0x1F) {
        std::uint32_t number = 0;
        for (int i = 0;; ++i) {
            unsigned char next;
            if (!reader.ReadByte(next))
                return BerStatus::Truncated;
            header.raw.push_back(static_cast<char>(next));
            // A leading 0x80 would be non-minimal padding, and only four follow-on bytes (28 bits)
            // are allowed. For example, 0x81 0x00 gives (1 << 7) | 0 = 128.
            if ((i == 0 && next == 0x80) || i >= 4 || number > (0xFFFFFFFFu >> 7))
                return BerStatus::Malformed;
            number = (number << 7) | (next & 0x7F);
            if ((next & 0x80) == 0)
                break;
        }
        header.tagNumber = number;
    }
    unsigned char lengthByte;
    if (!reader.ReadByte(lengthByte))
        return BerStatus::Truncated;
    header.raw.push_back(static_cast<char>(lengthByte));
    // Below 0x80 is the short form, 0x80 alone means indefinite length, and otherwise the low
    // seven bits count the length bytes that follow.
    if (lengthByte < 0x80) {
        header.length = lengthByte;
    } else if (lengthByte == 0x80) {
        if (!header.constructed)
            return BerStatus::Malformed;
        header.indefinite = true;
    } else {
        int count = lengthByte & 0x7F;
        // Eight bytes fill a uint64_t, and 0xFF is rejected. Non-minimal forms such as 0x81 0x05
        // (length 5) are accepted.
        if (count > 8 || lengthByte == 0xFF)
            return BerStatus::Malformed;
        std::uint64_t length = 0;
        for (int i = 0; i < count; ++i) {
            unsigned char next;
            if (!reader.ReadByte(next))
                return BerStatus::Truncated;
            header.raw.push_back(static_cast<char>(next));
            // Checked before the shift so no set bit is pushed out of the 64-bit value.
            if (length > (~std::uint64_t{0} >> 8))
                return BerStatus::Malformed;
            length = (length << 8) | next;
        }
        if (length > (std::uint64_t{1} << 62))
            return BerStatus::Malformed;
        header.length = length;
    }
    // Class 0 with number 0 is only valid as the exact two bytes 00 00.
    if (header.tagClass == 0 && header.tagNumber == 0 &&
        (header.constructed || header.indefinite || header.length != 0))
        return BerStatus::Malformed;  // a broken end-of-contents marker
    return BerStatus::Ok;
}

BerStatus ReadBerContent(BufferedReader& reader, const BerHeader& header, std::string& out,
                         std::uint64_t limit, int depth) {
    if (depth > kMaxBerDepth)
        return BerStatus::Malformed;
    if (!header.indefinite) {
        // Testing header.length against limit first keeps limit - header.length from wrapping.
        // Because out.size() counts what earlier calls appended, limit caps the whole of out.
        if (header.length > limit || out.size() > limit - header.length)
            return BerStatus::TooLarge;
        return reader.ReadInto(header.length, out) ? BerStatus::Ok : BerStatus::Truncated;
    }
    for (;;) {
        BerHeader inner;
        BerStatus status = ReadBerHeader(reader, inner);
        if (status != BerStatus::Ok)
            return status;
        // Inner headers, including the closing 00 00, are appended too, so out reproduces the
        // indefinite encoding exactly.
        if (out.size() + inner.raw.size() > limit)
            return BerStatus::TooLarge;
        out += inner.raw;
        if (inner.IsEndOfContents())
            return BerStatus::Ok;
        // Each level of nesting adds one to depth, so input nested deeper than kMaxBerDepth fails
        // instead of exhausting the stack.
        status = ReadBerContent(reader, inner, out, limit, depth + 1);
        if (status != BerStatus::Ok)
            return status;
    }
}

BerStatus ReadBerElement(BufferedReader& reader, std::string& out, std::uint64_t limit,
                         BerHeader* header) {
    BerHeader local;
    // The header parameter is optional; without it the header is read into a local.
    BerHeader& h = header ? *header : local;
    BerStatus status = ReadBerHeader(reader, h);
    if (status != BerStatus::Ok)
        return status;
    // A bare end-of-contents marker where an element should start is not an element.
    if (h.IsEndOfContents())
        return BerStatus::Malformed;
    if (out.size() + h.raw.size() > limit)
        return BerStatus::TooLarge;
    out += h.raw;
    return ReadBerContent(reader, h, out, limit);
}

// Mirrors ReadBerContent but needs no size limit, since nothing is kept.
BerStatus SkipBerContent(BufferedReader& reader, const BerHeader& header, int depth) {
    if (depth > kMaxBerDepth)
        return BerStatus::Malformed;
    if (!header.indefinite)
        return reader.Skip(header.length) ? BerStatus::Ok : BerStatus::Truncated;
    for (;;) {
        BerHeader inner;
        BerStatus status = ReadBerHeader(reader, inner);
        if (status != BerStatus::Ok)
            return status;
        if (inner.IsEndOfContents())
            return BerStatus::Ok;
        status = SkipBerContent(reader, inner, depth + 1);
        if (status != BerStatus::Ok)
            return status;
    }
}

// Writes the shortest definite-length form. For example, length 300 needs two bytes, giving
// identifier, 0x82, 0x01, 0x2C.
std::string DerHeader(std::uint8_t identifier, std::uint64_t length) {
    std::string header(1, static_cast<char>(identifier));
    if (length < 0x80) {
        header.push_back(static_cast<char>(length));
        return header;
    }
    int bytes = 0;
    for (std::uint64_t rest = length; rest != 0; rest >>= 8)
        ++bytes;
    header.push_back(static_cast<char>(0x80 | bytes));
    for (int i = bytes - 1; i >= 0; --i)
        header.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
    return header;
}

}  // namespace kavem
