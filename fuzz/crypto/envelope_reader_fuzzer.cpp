// The envelope reader on arbitrary input: form detection (DER/BER, PEM, S/MIME), the BER walk
// to the content, the content pieces and the trailer, and OpenSSL's parse of the rebuilt
// envelope header. Small read-ahead buffers make every refill path run.
#include <openssl/cms.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "crypto/kavem/envelope_format.h"
#include "crypto/kavem/envelope_reader.h"
#include "crypto/kavem/kavem_codes.h"

static volatile std::uint64_t sink;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::size_t buffer = 64 + (size > 0 ? data[0] % 200 : 0);
    auto opened = kavem::OpenEnvelopeStream(std::make_unique<kavem::MemorySource>(bytes), buffer);
    if (!opened.stream)
        return 0;
    kavem::EnvelopeReader reader(std::move(opened.stream), 1 << 20);
    if (reader.ReadHeader() != KAVEM_S_OK)
        return 0;
    const std::string& der = reader.envelopeDer();
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(der.data());
    CMS_ContentInfo* envelope =
        d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(der.size()));
    CMS_ContentInfo_free(envelope);
    std::uint64_t total = 0;
    for (;;) {
        const unsigned char* piece = nullptr;
        std::size_t length = 0;
        if (reader.NextContent(piece, length) != KAVEM_S_OK || length == 0)
            break;
        // Touch every byte handed out: it must lie inside the reader's buffer.
        for (std::size_t i = 0; i < length; ++i)
            total += piece[i];
    }
    reader.ReadTrailer();
    sink = total;
    return 0;
}
