/*
 * Re-parses a contentless DER envelope from memory, keeping the ContentInfo OID, the fields before
 * EncryptedContentInfo, that SEQUENCE's inner fields and the fields after it. It then rebuilds
 * every enclosing header with lengths that already count the content and the suffix growth still
 * to come. The writer can then emit prefix, content and the grown suffix as one DER stream whose
 * lengths match.
 */
#include "crypto/kavem/envelope_splice.h"

#include "crypto/kavem/ber_reader.h"

namespace kavem {
namespace {

// Reads a definite-length header; false for anything else.
bool DefiniteHeader(BufferedReader& reader, BerHeader& header) {
    // Indefinite lengths are refused because the cut positions come from the lengths.
    return ReadBerHeader(reader, header) == BerStatus::Ok && !header.indefinite;
}

}  // namespace

bool SpliceEnvelope(const std::string& der, std::uint64_t contentLength, std::uint64_t suffixGrowth,
                    SplicedEnvelope& result) {
    // The buffer is larger than `der`, so the whole input fits at once.
    BufferedReader reader(std::make_unique<MemorySource>(der), der.size() + 64);
    BerHeader contentInfo;
    BerHeader oidHeader;
    BerHeader wrapper;
    BerHeader envelope;
    std::string oid;
    if (!DefiniteHeader(reader, contentInfo) || !contentInfo.Is(0, true, 16) ||
        ReadBerElement(reader, oid, 64, &oidHeader) != BerStatus::Ok ||
        !oidHeader.Is(0, false, 6) || !DefiniteHeader(reader, wrapper) || !wrapper.Is(2, true, 0) ||
        !DefiniteHeader(reader, envelope) || !envelope.Is(0, true, 16))
        return false;
    const std::uint64_t envelopeEnd = reader.position() + envelope.length;

    // version, [0] originatorInfo, recipientInfos: everything up to the first SEQUENCE.
    std::string before;
    BerHeader element;
    // Elements are copied with their headers up to the first SEQUENCE, which is taken as the
    // EncryptedContentInfo; without one, the loop fails at the end of the input.
    for (;;) {
        if (!DefiniteHeader(reader, element))
            return false;
        if (element.Is(0, true, 16))
            break;
        before += element.raw;
        if (!reader.ReadInto(element.length, before))
            return false;
    }
    std::string encryptedContentInfo;
    // Only the inner fields are kept; the SEQUENCE header is rebuilt with the new length.
    if (!reader.ReadInto(element.length, encryptedContentInfo))
        return false;
    std::string after;
    // The fields after it must end exactly at the envelope's end, and that must be the end of
    // `der`.
    if (reader.position() > envelopeEnd ||
        !reader.ReadInto(envelopeEnd - reader.position(), after) || reader.position() != der.size())
        return false;

    std::string contentHeader = DerHeader(0x80, contentLength);
    // For example, 60 bytes of inner fields, a 4-byte content header and 1000 content bytes give
    // an infoLength of 1064.
    std::uint64_t infoLength = encryptedContentInfo.size() + contentHeader.size() + contentLength;
    std::string infoHeader = DerHeader(0x30, infoLength);
    // suffixGrowth counts here although `after` does not yet hold those bytes; the caller must
    // grow the suffix by exactly that much.
    std::uint64_t envelopeLength =
        before.size() + infoHeader.size() + infoLength + after.size() + suffixGrowth;
    std::string envelopeHeader = DerHeader(0x30, envelopeLength);
    std::uint64_t wrapperLength = envelopeHeader.size() + envelopeLength;
    std::string wrapperHeader = DerHeader(0xA0, wrapperLength);
    std::uint64_t contentInfoLength = oid.size() + wrapperHeader.size() + wrapperLength;

    result.prefix = DerHeader(0x30, contentInfoLength) + oid + wrapperHeader + envelopeHeader +
                    before + infoHeader + encryptedContentInfo + contentHeader;
    result.suffix = after;
    return true;
}

}  // namespace kavem
