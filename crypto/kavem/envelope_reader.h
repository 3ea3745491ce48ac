// Walks the outer structure of a CMS envelope (ContentInfo holding EnvelopedData or
// AuthEnvelopedData) as a stream, in DER or BER with definite or indefinite lengths. Everything
// before the encrypted content is kept (it is small) and rebuilt into a DER envelope without
// content that OpenSSL can open; the encrypted content is then handed out piece by piece, and
// the elements after it (the authentication tag) are read last. Memory stays constant whatever
// the size of the content.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "crypto/kavem/ber_reader.h"

namespace kavem {

class EnvelopeReader {
  public:
    // `headerLimit` caps the bytes kept from before the content (recipient infos etc.).
    explicit EnvelopeReader(std::unique_ptr<BufferedReader> stream,
                            std::uint64_t headerLimit = 16u << 20);

    // Reads up to the start of the encrypted content. Returns KAVEM_S_OK, KAVEM_E_NOT_ENVELOPE
    // (not a ContentInfo of an enveloped type), KAVEM_E_DAMAGED, KAVEM_E_UNSUPPORTED (no
    // content inside the envelope), KAVEM_E_TOO_LARGE or KAVEM_E_READ_SOURCE.
    std::int32_t ReadHeader();

    bool authenticated() const { return authenticated_; }
    // The envelope without its content, as DER (for AuthEnvelopedData with a placeholder tag of
    // 16 zero bytes, as the real one follows the content).
    const std::string& envelopeDer() const { return envelopeDer_; }

    // The next piece of encrypted content; `size` 0 means the content has ended. The bytes stay
    // valid until the next call. Returns KAVEM_S_OK or a failure code.
    std::int32_t NextContent(const unsigned char*& data, std::size_t& size);

    // After the content: reads the rest of the structure. For AuthEnvelopedData the tag is then
    // in mac(). Returns KAVEM_S_OK, KAVEM_E_DAMAGED, KAVEM_E_UNSUPPORTED (authenticated
    // attributes, which would have to be known before the content) or KAVEM_E_READ_SOURCE.
    std::int32_t ReadTrailer();
    const std::string& mac() const { return mac_; }

    // Bytes of the input file consumed so far.
    std::uint64_t consumed() const { return stream_->consumed(); }

  private:
    struct Container {
        bool indefinite = false;
        std::uint64_t end = 0;  // position after its content, when definite
    };

    std::int32_t Fail(BerStatus status) const;
    std::int32_t Damaged() const;
    bool Push(const BerHeader& header);
    bool WithinTop() const;
    // True when the innermost container has no more elements (does not consume).
    bool AtContainerEnd();
    // Consumes the end of the innermost container and drops it; false when it does not end here.
    bool CloseContainer();
    // Reads an element of the expected identifier octet into `out` (header and content).
    std::int32_t ReadExpected(std::uint8_t identifier, std::string& out);
    void BuildEnvelopeDer(const std::string& contentType, const std::string& version,
                          const std::string& originator, const std::string& recipients,
                          const std::string& innerType, const std::string& algorithm);

    std::unique_ptr<BufferedReader> stream_;
    std::uint64_t headerLimit_;
    std::vector<Container> containers_;
    bool authenticated_ = false;
    std::string envelopeDer_;
    std::string mac_;

    // Content state.
    bool contentConstructed_ = false;
    std::size_t contentDepth_ = 0;        // containers_ size of the content element
    std::uint64_t segmentRemaining_ = 0;  // bytes left in the current primitive piece
    bool contentDone_ = false;
    bool contentClosed_ = false;
};

}  // namespace kavem
