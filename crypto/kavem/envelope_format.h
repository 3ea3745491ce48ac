// Recognises the outer form of an encrypted file and gives its envelope as a byte stream: DER or
// BER as they stand, PEM ("-----BEGIN CMS-----" or "-----BEGIN PKCS7-----") and S/MIME
// (application/pkcs7-mime, base64 or binary body) decoded on the fly.
#pragma once
#include <memory>

#include "crypto/kavem/byte_source.h"

namespace kavem {

enum class EnvelopeForm { Ber, Pem, Smime, Unknown };

struct OpenedEnvelope {
    EnvelopeForm form = EnvelopeForm::Unknown;
    std::unique_ptr<BufferedReader> stream;  // null for Unknown
    bool readFailed = false;                 // the input could not be read at all
};

// Takes the raw input; `bufferSize` is the read-ahead of the decoded stream.
OpenedEnvelope OpenEnvelopeStream(std::unique_ptr<ByteSource> input,
                                  std::size_t bufferSize = 1 << 20);

}  // namespace kavem
