// Places streamed content into an envelope that OpenSSL encoded without it. OpenSSL gives the
// complete envelope (recipients, algorithm) before any content is encrypted; this splits its DER
// around the place of the encrypted content, so that the file can be written as prefix, content
// and suffix with exact DER lengths, without holding the content in memory.
#pragma once
#include <cstdint>
#include <string>

namespace kavem {

struct SplicedEnvelope {
    std::string prefix;  // ends with the header of [0] IMPLICIT OCTET STRING of the content
    std::string suffix;  // the fields after the encrypted content info
};

// `der`: ContentInfo with EnvelopedData or AuthEnvelopedData whose EncryptedContentInfo has no
// content. `contentLength`: bytes of encrypted content to come. `suffixGrowth`: bytes by which
// the suffix will grow before it is written (the authentication tag, known only at the end).
// False when `der` is not such a DER structure.
bool SpliceEnvelope(const std::string& der, std::uint64_t contentLength, std::uint64_t suffixGrowth,
                    SplicedEnvelope& result);

}  // namespace kavem
