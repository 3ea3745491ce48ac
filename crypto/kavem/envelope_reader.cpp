/*
 * Parses the ContentInfo and EnvelopedData frame in one forward pass, through three calls that
 * must come in order: ReadHeader, then NextContent until it gives size 0, then ReadTrailer. A
 * stack of Container records the open constructed elements. Definite ones carry their end
 * position, indefinite ones close on an end-of-contents marker, and Push and WithinTop keep every
 * element inside all enclosing definite bounds. Elements before the content are copied, within
 * headerLimit_, and re-encoded by BuildEnvelopeDer, while content bytes go straight from the
 * stream buffer to the caller. Fail and Damaged report a failed input read as KAVEM_E_READ_SOURCE
 * before any other code.
 */
#include "crypto/kavem/envelope_reader.h"

#include <algorithm>

#include "crypto/kavem/kavem_codes.h"

namespace kavem {
namespace {

// DER of the content types, as the OID element's content.
const std::string kEnvelopedDataOid("\x2A\x86\x48\x86\xF7\x0D\x01\x07\x03", 9);
const std::string kAuthEnvelopedDataOid("\x2A\x86\x48\x86\xF7\x0D\x01\x09\x10\x01\x17", 11);

// Bounds the levels of constructed OCTET STRING below the content's [0] element, so deep BER
// nesting cannot grow containers_ without limit.
constexpr std::size_t kMaxContentNesting = 16;
// Upper bound for the tag that ReadTrailer copies into mac_.
constexpr std::uint64_t kMaxMacLength = 64;

}  // namespace

EnvelopeReader::EnvelopeReader(std::unique_ptr<BufferedReader> stream, std::uint64_t headerLimit)
    : stream_(std::move(stream)), headerLimit_(headerLimit) {}

// A truncated read would otherwise look like a damaged structure, so input failure is checked
// first.
std::int32_t EnvelopeReader::Damaged() const {
    return stream_->inputFailed() ? KAVEM_E_READ_SOURCE : KAVEM_E_DAMAGED;
}

// Only TooLarge gets its own code; every other status counts as damage.
std::int32_t EnvelopeReader::Fail(BerStatus status) const {
    if (stream_->inputFailed())
        return KAVEM_E_READ_SOURCE;
    return status == BerStatus::TooLarge ? KAVEM_E_TOO_LARGE : KAVEM_E_DAMAGED;
}

// Indefinite containers have no bound to check; only definite ends are compared with the current
// position.
bool EnvelopeReader::WithinTop() const {
    for (const auto& container : containers_) {
        if (!container.indefinite && stream_->position() > container.end)
            return false;
    }
    return true;
}

// Called after the header has been read, so the end is the position after it plus the length. For
// example, position 10 and length 100 give end 110, which is rejected if any enclosing definite
// end is below 110. Indefinite elements are pushed unchecked.
bool EnvelopeReader::Push(const BerHeader& header) {
    Container container;
    container.indefinite = header.indefinite;
    if (!header.indefinite) {
        container.end = stream_->position() + header.length;
        for (const auto& outer : containers_) {
            if (!outer.indefinite && container.end > outer.end)
                return false;
        }
    }
    containers_.push_back(container);
    return true;
}

bool EnvelopeReader::AtContainerEnd() {
    const Container& top = containers_.back();
    if (!top.indefinite)
        return stream_->position() >= top.end;
    // Peeks for the two zero bytes of end-of-contents; fewer than two bytes left gives false.
    return stream_->Ensure(2) >= 2 && stream_->data()[0] == 0 && stream_->data()[1] == 0;
}

// A definite container must end exactly at its bound, so leftover bytes inside it are damage.
// After the pop, WithinTop checks the position against the remaining containers.
bool EnvelopeReader::CloseContainer() {
    if (containers_.empty())
        return false;
    const Container top = containers_.back();
    if (top.indefinite) {
        BerHeader end;
        if (ReadBerHeader(*stream_, end) != BerStatus::Ok || !end.IsEndOfContents())
            return false;
    } else if (stream_->position() != top.end) {
        return false;
    }
    containers_.pop_back();
    return WithinTop();
}

std::int32_t EnvelopeReader::ReadExpected(std::uint8_t identifier, std::string& out) {
    BerHeader header;
    // The cap counts what `out` already holds; with an empty `out` the element may use the whole
    // headerLimit_.
    std::uint64_t room = headerLimit_ > out.size() ? headerLimit_ - out.size() : 0;
    BerStatus status = ReadBerElement(*stream_, out, room, &header);
    if (status != BerStatus::Ok)
        return Fail(status);
    // The whole first identifier octet is compared, so the class, constructed bit and tag must all
    // match.
    if (static_cast<std::uint8_t>(header.raw[0]) != identifier || !WithinTop())
        return Damaged();
    return KAVEM_S_OK;
}

std::int32_t EnvelopeReader::ReadHeader() {
    // ContentInfo ::= SEQUENCE { contentType OBJECT IDENTIFIER, content [0] EXPLICIT ANY }
    BerHeader header;
    // Faults before the content type is known give KAVEM_E_NOT_ENVELOPE, which keeps files that
    // are not CMS apart from damaged envelopes.
    if (ReadBerHeader(*stream_, header) != BerStatus::Ok || !header.Is(0, true, 16) ||
        !Push(header))
        return stream_->inputFailed() ? KAVEM_E_READ_SOURCE : KAVEM_E_NOT_ENVELOPE;
    std::string contentType;
    BerHeader oidHeader;
    // contentType keeps header and content, since BuildEnvelopeDer reuses the element whole.
    if (ReadBerElement(*stream_, contentType, 64, &oidHeader) != BerStatus::Ok ||
        !oidHeader.Is(0, false, 6) || !WithinTop())
        return stream_->inputFailed() ? KAVEM_E_READ_SOURCE : KAVEM_E_NOT_ENVELOPE;
    // Only the OID's content is compared with the two constants.
    std::string oid = contentType.substr(oidHeader.raw.size());
    if (oid == kAuthEnvelopedDataOid)
        authenticated_ = true;
    else if (oid != kEnvelopedDataOid)
        return KAVEM_E_NOT_ENVELOPE;

    // From here on the file is an envelope: every fault is damage.
    BerStatus status = ReadBerHeader(*stream_, header);
    if (status != BerStatus::Ok)
        return Fail(status);
    // The [0] EXPLICIT wrapper and then the envelope SEQUENCE are pushed, so their bounds
    // constrain every later read.
    if (!header.Is(2, true, 0) || !Push(header))
        return Damaged();
    status = ReadBerHeader(*stream_, header);
    if (status != BerStatus::Ok)
        return Fail(status);
    if (!header.Is(0, true, 16) || !Push(header))
        return Damaged();

    // version, originatorInfo [0] OPTIONAL, recipientInfos SET
    std::string version;
    std::int32_t result = ReadExpected(0x02, version);
    if (result != KAVEM_S_OK)
        return result;
    std::string originator;
    std::string recipients;
    BerHeader next;
    status = ReadBerHeader(*stream_, next);
    if (status != BerStatus::Ok)
        return Fail(status);
    // The optional [0] originatorInfo is copied with its header so it can be placed back
    // unchanged.
    if (next.Is(2, true, 0)) {
        originator = next.raw;
        status = ReadBerContent(*stream_, next, originator, headerLimit_);
        if (status != BerStatus::Ok)
            return Fail(status);
        status = ReadBerHeader(*stream_, next);
        if (status != BerStatus::Ok)
            return Fail(status);
    }
    if (!next.Is(0, true, 17))
        return Damaged();
    recipients = next.raw;
    status = ReadBerContent(*stream_, next, recipients, headerLimit_);
    if (status != BerStatus::Ok)
        return Fail(status);
    // The copied elements must not have run past any enclosing definite end.
    if (!WithinTop())
        return Damaged();

    // EncryptedContentInfo ::= SEQUENCE { contentType, contentEncryptionAlgorithm,
    //                                     encryptedContent [0] IMPLICIT OCTET STRING OPTIONAL }
    status = ReadBerHeader(*stream_, header);
    if (status != BerStatus::Ok)
        return Fail(status);
    if (!header.Is(0, true, 16) || !Push(header))
        return Damaged();
    std::string innerType;
    std::string algorithm;
    if ((result = ReadExpected(0x06, innerType)) != KAVEM_S_OK ||
        (result = ReadExpected(0x30, algorithm)) != KAVEM_S_OK)
        return result;
    // The encrypted content is OPTIONAL in CMS; an envelope without it is reported as unsupported
    // rather than damaged.
    if (AtContainerEnd())
        return stream_->inputFailed() ? KAVEM_E_READ_SOURCE : KAVEM_E_UNSUPPORTED;
    status = ReadBerHeader(*stream_, header);
    if (status != BerStatus::Ok)
        return Fail(status);
    // Primitive [0]: the whole content is one segment counted by segmentRemaining_. The push and
    // pop only check that its end fits the outer bounds.
    if (header.Is(2, false, 0)) {
        contentConstructed_ = false;
        segmentRemaining_ = header.length;
        if (!Push(header))
            return Damaged();
        containers_.pop_back();  // only checked against the outer bounds
    } else if (header.Is(2, true, 0)) {
        contentConstructed_ = true;
        if (!Push(header))
            return Damaged();
        contentDepth_ = containers_.size();
    } else {
        return Damaged();
    }
    BuildEnvelopeDer(contentType, version, originator, recipients, innerType, algorithm);
    return KAVEM_S_OK;
}

// Re-encodes the copied elements with DER definite lengths and leaves the encrypted content out.
// For AuthEnvelopedData a 16-byte zero OCTET STRING fills the mac's place so the structure parses,
// and ReadTrailer later supplies the real tag.
void EnvelopeReader::BuildEnvelopeDer(const std::string& contentType, const std::string& version,
                                      const std::string& originator, const std::string& recipients,
                                      const std::string& innerType, const std::string& algorithm) {
    std::string encryptedContentInfo = innerType + algorithm;
    encryptedContentInfo = DerHeader(0x30, encryptedContentInfo.size()) + encryptedContentInfo;
    std::string envelope = version + originator + recipients + encryptedContentInfo;
    if (authenticated_)
        envelope += DerHeader(0x04, 16) + std::string(16, '\0');
    envelope = DerHeader(0x30, envelope.size()) + envelope;
    envelope = DerHeader(0xA0, envelope.size()) + envelope;
    std::string contentInfo = contentType + envelope;
    envelopeDer_ = DerHeader(0x30, contentInfo.size()) + contentInfo;
}

// Each loop pass either hands out part of the current segment, closes a finished container, or
// reads the header of the next piece. Consume runs before the return, but `data` still points into
// the stream buffer.
std::int32_t EnvelopeReader::NextContent(const unsigned char*& data, std::size_t& size) {
    data = nullptr;
    size = 0;
    if (contentClosed_)
        return KAVEM_S_OK;
    while (!contentDone_) {
        if (segmentRemaining_ > 0) {
            // Each request is capped at 2^30 bytes, and a call returns only what Ensure buffered,
            // so one segment may take several calls.
            std::size_t want = static_cast<std::size_t>(
                std::min<std::uint64_t>(segmentRemaining_, std::uint64_t{1} << 30));
            std::size_t have = stream_->Ensure(want);
            // The input ended inside a segment.
            if (have == 0)
                return Damaged();
            size = std::min(have, want);
            data = stream_->data();
            stream_->Consume(size);
            segmentRemaining_ -= size;
            return KAVEM_S_OK;
        }
        // Primitive content ends when its single segment is drained.
        if (!contentConstructed_) {
            contentDone_ = true;
            break;
        }
        // When closing drops the stack below contentDepth_, the [0] element itself has closed.
        if (AtContainerEnd()) {
            if (!CloseContainer())
                return Damaged();
            if (containers_.size() < contentDepth_)
                contentDone_ = true;
            continue;
        }
        BerHeader piece;
        BerStatus status = ReadBerHeader(*stream_, piece);
        if (status != BerStatus::Ok)
            return Fail(status);
        // A primitive piece is checked against the bounds and then counted by segmentRemaining_
        // alone.
        if (piece.Is(0, false, 4)) {
            segmentRemaining_ = piece.length;
            if (!Push(piece))
                return Damaged();
            containers_.pop_back();
        } else if (piece.Is(0, true, 4)) {
            // Nesting depth is counted from the [0] element; here containers_.size() is never
            // below contentDepth_.
            if (containers_.size() - contentDepth_ >= kMaxContentNesting || !Push(piece))
                return Damaged();
        } else {
            return Damaged();
        }
    }
    // The encrypted content ends its EncryptedContentInfo.
    if (!CloseContainer())
        return Damaged();
    // Later calls return size 0 without reading.
    contentClosed_ = true;
    return KAVEM_S_OK;
}

std::int32_t EnvelopeReader::ReadTrailer() {
    // ReadTrailer is valid only after NextContent has reported the end.
    if (!contentClosed_)
        return KAVEM_E_DAMAGED;
    BerHeader header;
    BerStatus status;
    if (authenticated_) {
        // authAttrs [1] OPTIONAL, mac OCTET STRING, unauthAttrs [2] OPTIONAL
        if ((status = ReadBerHeader(*stream_, header)) != BerStatus::Ok)
            return Fail(status);
        if (header.Is(2, true, 1))
            return KAVEM_E_UNSUPPORTED;
        // The mac must be a primitive OCTET STRING of 1 to kMaxMacLength bytes.
        if (!header.Is(0, false, 4) || header.length == 0 || header.length > kMaxMacLength)
            return Damaged();
        mac_.clear();
        if (!stream_->ReadInto(header.length, mac_) || !WithinTop())
            return Damaged();
    }
    // unprotectedAttrs [1] (EnvelopedData) or unauthAttrs [2]: not used, skipped.
    if (!AtContainerEnd()) {
        if ((status = ReadBerHeader(*stream_, header)) != BerStatus::Ok)
            return Fail(status);
        // The optional attributes carry tag [1] in EnvelopedData and [2] in AuthEnvelopedData;
        // their content is skipped, not kept.
        if (!header.Is(2, true, authenticated_ ? 2 : 1))
            return Damaged();
        if ((status = SkipBerContent(*stream_, header)) != BerStatus::Ok)
            return Fail(status);
    }
    // The envelope, the [0] wrapper and the ContentInfo end here.
    for (int i = 0; i < 3; ++i) {
        // Closes the envelope SEQUENCE, the [0] wrapper and the ContentInfo, innermost first;
        // leftover bytes or a missing end-of-contents in any of them is damage.
        if (!CloseContainer())
            return Damaged();
    }
    return KAVEM_S_OK;
}

}  // namespace kavem
