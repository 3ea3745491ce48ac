// Reading BER (and so DER) element headers from a stream, and reading or skipping whole
// elements, with definite or indefinite lengths, within limits of size and nesting.
#pragma once
#include <cstdint>
#include <string>

#include "crypto/kavem/byte_source.h"

namespace kavem {

enum class BerStatus {
    Ok,
    Truncated,  // the input ended inside an element
    Malformed,  // not valid BER
    TooLarge,   // an element is bigger than the caller accepts
};

struct BerHeader {
    std::uint8_t tagClass = 0;  // 0 universal, 1 application, 2 context, 3 private
    bool constructed = false;
    std::uint32_t tagNumber = 0;
    bool indefinite = false;
    std::uint64_t length = 0;  // content length when definite
    std::string raw;           // the header bytes as read

    bool Is(std::uint8_t cls, bool isConstructed, std::uint32_t number) const {
        return tagClass == cls && constructed == isConstructed && tagNumber == number;
    }
    // The end-of-contents marker (00 00).
    bool IsEndOfContents() const {
        return tagClass == 0 && !constructed && tagNumber == 0 && !indefinite && length == 0;
    }
    std::uint64_t headerLength() const { return raw.size(); }
};

inline constexpr int kMaxBerDepth = 64;

// Reads one header. Indefinite length is accepted only on constructed elements.
BerStatus ReadBerHeader(BufferedReader& reader, BerHeader& header);

// Appends the content of an element whose header was just read (for an indefinite element:
// everything up to and including its end-of-contents marker). `limit` caps the bytes appended.
BerStatus ReadBerContent(BufferedReader& reader, const BerHeader& header, std::string& out,
                         std::uint64_t limit, int depth = 0);

// Reads a whole element (header and content) into `out`.
BerStatus ReadBerElement(BufferedReader& reader, std::string& out, std::uint64_t limit,
                         BerHeader* header = nullptr);

// Skips the content of an element whose header was just read.
BerStatus SkipBerContent(BufferedReader& reader, const BerHeader& header, int depth = 0);

// DER encoding of a header with a definite length.
std::string DerHeader(std::uint8_t identifier, std::uint64_t length);

}  // namespace kavem
