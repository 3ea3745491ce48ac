/*
 * Encrypts one file into a CMS EnvelopedData (AES-256-CBC) or AuthEnvelopedData (AES-256-GCM)
 * without holding the content in memory. OpenSSL builds the envelope, recipients and content key,
 * and the ciphertext length is predicted from the file size. SpliceEnvelope then cuts the DER
 * encoding into a prefix and a suffix around the content, and the prefix is written before the
 * file is streamed through the cipher from CMS_dataInit. After CMS_dataFinal, the envelope is
 * encoded again and only its suffix is written. That second encoding must keep the same prefix and
 * grow by exactly the tag length before the output is committed.
 */
#include "crypto/kavem/encrypt_operation.h"

#include <openssl/err.h>

#include <algorithm>
#include <vector>

#include "crypto/kavem/envelope_splice.h"
#include "crypto/kavem/output_file.h"
#include "crypto/kavem/source_file.h"
#include "platform/unique_fd.h"

namespace kavem {
namespace {

// Returns an empty string when encoding fails; the buffer OpenSSL allocated is freed once copied.
std::string EncodeDer(CMS_ContentInfo* envelope) {
    unsigned char* der = nullptr;
    int length = i2d_CMS_ContentInfo(envelope, &der);
    if (length <= 0)
        return {};
    std::string image(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    return image;
}

}  // namespace

TaskOutcome EncryptFile(const EncryptRequest& request, const std::string& output,
                        const TaskContext& context) {
    std::uint64_t total = 0;
    // UniqueFd closes the source on every return below.
    platform::UniqueFd source(OpenSourceFile(request.source, total));
    if (source.get() < 0)
        return TaskOutcome::Fail(KAVEM_E_READ_SOURCE, request.source);
    context.Report(KAVEM_STAGE_ENCRYPT_PREPARE, total, 0);
    if (context.IsAborted())
        return TaskOutcome::Fail(KAVEM_E_CANCELLED, request.source);
    // The file is opened before the recipients are checked, so an unreadable source is reported
    // first.
    if (request.recipients == nullptr || request.recipients->empty())
        return TaskOutcome::Fail(KAVEM_E_INVALID_ARGUMENT, request.source);

    const bool authenticated = request.contentCipher == KAVEM_CIPHER_AES256_GCM;
    keystore::CmsPtr envelope(authenticated ? CMS_AuthEnvelopedData_create(EVP_aes_256_gcm())
                                            : CMS_EnvelopedData_create(EVP_aes_256_cbc()));
    if (!envelope)
        return TaskOutcome::Fail(KAVEM_E_CRYPTO, keystore::TakeOpenSslError());
    for (const auto& recipient : *request.recipients) {
        if (CMS_add1_recipient_cert(envelope.get(), recipient.certificate.get(), 0) == nullptr) {
            keystore::TakeOpenSslError();
            return TaskOutcome::Fail(KAVEM_E_BAD_CERTIFICATE, recipient.identity);
        }
    }
    // Sets up the content key, encrypts it for every recipient and gives the cipher.
    BIO* sink = BIO_new(BIO_s_null());
    // If CMS_dataInit fails, no chain holds the null sink, so it is freed here.
    keystore::BioPtr chain(sink ? CMS_dataInit(envelope.get(), sink) : nullptr);
    if (!chain)
        BIO_free(sink);
    EVP_CIPHER_CTX* cipher = nullptr;
    if (!chain || BIO_get_cipher_ctx(chain.get(), &cipher) != 1 || cipher == nullptr)
        return TaskOutcome::Fail(KAVEM_E_CRYPTO, keystore::TakeOpenSslError());

    // AES-CBC reports 16 and GCM reports 1. CBC padding always adds a block: 100 bytes give (100 /
    // 16 + 1) * 16 = 112, and 32 bytes give 48. GCM output equals the input length.
    const std::uint64_t blockSize =
        static_cast<std::uint64_t>(EVP_CIPHER_CTX_get_block_size(cipher));
    const std::uint64_t contentLength = blockSize > 1 ? (total / blockSize + 1) * blockSize : total;
    // The tag is not known until CMS_dataFinal, so tagLength bytes are reserved in the first
    // layout's suffix.
    const std::uint64_t tagLength =
        authenticated ? static_cast<std::uint64_t>(EVP_CIPHER_CTX_get_tag_length(cipher)) : 0;
    SplicedEnvelope layout;
    if (!SpliceEnvelope(EncodeDer(envelope.get()), contentLength, tagLength, layout))
        return TaskOutcome::Fail(KAVEM_E_CRYPTO, "envelope layout");

    OutputFile file;
    // A caller-supplied descriptor is written to instead of creating the output path.
    std::int32_t result = context.outputDescriptor >= 0
                              ? file.UseDescriptor(context.outputDescriptor)
                              : file.Create(output);
    if (result != KAVEM_S_OK)
        return TaskOutcome::Fail(result, output);
    if ((result = file.Write(layout.prefix.data(), layout.prefix.size())) != KAVEM_S_OK)
        return TaskOutcome::Fail(result, output);

    std::vector<unsigned char> plain(context.bufferSize);
    // The 64 extra bytes leave room for EVP_EncryptUpdate to emit more than it was given, since it
    // can release bytes held back from an earlier call.
    std::vector<unsigned char> encrypted(context.bufferSize + 64);
    std::uint64_t done = 0;
    std::uint64_t written = 0;
    // Reads exactly the size measured at open, because contentLength and the prefix already
    // written depend on it.
    while (done < total) {
        if (context.IsAborted())
            return TaskOutcome::Fail(KAVEM_E_CANCELLED, request.source);
        std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(plain.size(), total - done));
        std::ptrdiff_t n = ReadFully(source.get(), plain.data(), want);
        if (n <= 0)  // a read error, or the file became shorter while it was read
            return TaskOutcome::Fail(KAVEM_E_READ_SOURCE, request.source);
        int produced = 0;
        if (EVP_EncryptUpdate(cipher, encrypted.data(), &produced, plain.data(),
                              static_cast<int>(n)) != 1)
            return TaskOutcome::Fail(KAVEM_E_CRYPTO, keystore::TakeOpenSslError());
        if ((result = file.Write(encrypted.data(), static_cast<std::size_t>(produced))) !=
            KAVEM_S_OK)
            return TaskOutcome::Fail(result, output);
        done += static_cast<std::uint64_t>(n);
        written += static_cast<std::uint64_t>(produced);
        context.Report(KAVEM_STAGE_ENCRYPT_DATA, total, done);
    }
    unsigned char probe;
    // Any byte past that size would make the written length disagree with the layout.
    if (ReadFully(source.get(), &probe, 1) != 0)  // the file grew while it was read
        return TaskOutcome::Fail(KAVEM_E_READ_SOURCE, request.source);
    if (context.IsAborted())
        return TaskOutcome::Fail(KAVEM_E_CANCELLED, request.source);
    int produced = 0;
    if (EVP_EncryptFinal_ex(cipher, encrypted.data(), &produced) != 1)
        return TaskOutcome::Fail(KAVEM_E_CRYPTO, keystore::TakeOpenSslError());
    if ((result = file.Write(encrypted.data(), static_cast<std::size_t>(produced))) != KAVEM_S_OK)
        return TaskOutcome::Fail(result, output);
    written += static_cast<std::uint64_t>(produced);

    // Records the authentication tag (GCM); the final encoding must match the layout written.
    SplicedEnvelope final;
    // The predicted length must match what was written. The second splice passes tag length 0
    // because the real tag is now inside the encoding. The new prefix must equal the bytes already
    // on disk, and the suffix must have grown by exactly the tag.
    if (written != contentLength || CMS_dataFinal(envelope.get(), chain.get()) != 1 ||
        !SpliceEnvelope(EncodeDer(envelope.get()), contentLength, 0, final) ||
        final.prefix != layout.prefix || final.suffix.size() != layout.suffix.size() + tagLength)
        return TaskOutcome::Fail(KAVEM_E_CRYPTO, keystore::TakeOpenSslError());
    if ((result = file.Write(final.suffix.data(), final.suffix.size())) != KAVEM_S_OK)
        return TaskOutcome::Fail(result, output);
    // The output is committed only here; every earlier return leaves it uncommitted.
    if ((result = file.Commit()) != KAVEM_S_OK)
        return TaskOutcome::Fail(result, output);
    context.Report(KAVEM_STAGE_ENCRYPT_DATA, total, total);
    return TaskOutcome::Ok();
}

}  // namespace kavem
