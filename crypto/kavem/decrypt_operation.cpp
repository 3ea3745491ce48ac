#include "crypto/kavem/decrypt_operation.h"

#include <openssl/err.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "crypto/kavem/envelope_format.h"
#include "crypto/kavem/envelope_reader.h"
#include "crypto/kavem/output_file.h"
#include "crypto/kavem/source_file.h"
#include "crypto/keylib/token_failure.h"

namespace kavem {
namespace {

// Parsing a certificate costs about as much as the key agreement of an envelope (OpenSSL
// decodes its public key through the provider machinery), and a group of files asks about the
// same few certificates again and again: the last ones parsed are kept, by their DER image.
class CertificateCache {
  public:
    keystore::X509Ptr Parse(const unsigned char* der, std::int32_t length) {
        std::string_view image(reinterpret_cast<const char*>(der),
                               static_cast<std::size_t>(length));
        {
            std::lock_guard lock(mutex_);
            for (const auto& entry : entries_) {
                if (entry.der == image)
                    return keystore::ShareCertificate(entry.certificate.get());
            }
        }
        keystore::X509Ptr parsed = keystore::CertificateFromDer(der, length);
        if (!parsed)
            return nullptr;
        std::lock_guard lock(mutex_);
        if (entries_.size() >= kEntries)
            entries_.erase(entries_.begin());
        entries_.push_back({std::string(image), keystore::ShareCertificate(parsed.get())});
        return parsed;
    }

  private:
    static constexpr std::size_t kEntries = 8;
    struct Entry {
        std::string der;
        keystore::X509Ptr certificate;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

CertificateCache& Certificates() {
    // Made on first use, long after OpenSSL registered its clean-up at exit: destroyed before
    // it, or when the plugin is unloaded.
    static CertificateCache cache;
    return cache;
}

std::int32_t MatchRecipient(void* context, const unsigned char* der, std::int32_t length) {
    if (context == nullptr || der == nullptr || length <= 0)
        return 0;
    keystore::X509Ptr certificate = Certificates().Parse(der, length);
    if (!certificate) {
        keystore::TakeOpenSslError();
        return 0;
    }
    return IsRecipient(static_cast<CMS_ContentInfo*>(context), certificate.get()) ? 1 : 0;
}

// Frees what the key library handed over.
struct HandedKey {
    KavemPrivateKey raw{};
    ~HandedKey() {
        EVP_PKEY_free(raw.key);
        X509_free(raw.certificate);
    }
};

// Why OpenSSL refused to set up the content decryption.
std::int32_t SetupFailureCode() {
    unsigned long error = ERR_peek_last_error();
    int reason = ERR_GET_REASON(error);
    std::int32_t code = KAVEM_E_DAMAGED;
    if (ERR_GET_LIB(error) == ERR_LIB_CMS &&
        (reason == CMS_R_UNKNOWN_CIPHER ||
         reason == CMS_R_UNSUPPORTED_CONTENT_ENCRYPTION_ALGORITHM ||
         reason == CMS_R_UNSUPPORTED_KEY_ENCRYPTION_ALGORITHM ||
         reason == CMS_R_UNSUPPORTED_RECIPIENTINFO_TYPE ||
         reason == CMS_R_UNSUPPORTED_RECIPIENT_TYPE))
        code = KAVEM_E_UNSUPPORTED;
    if (ERR_GET_LIB(error) == ERR_LIB_EVP && reason == EVP_R_UNSUPPORTED_CIPHER)
        code = KAVEM_E_UNSUPPORTED;
    keystore::TakeOpenSslError();
    return code;
}

}  // namespace

bool IsRecipient(CMS_ContentInfo* envelope, X509* certificate) {
    STACK_OF(CMS_RecipientInfo)* recipients = CMS_get0_RecipientInfos(envelope);
    bool found = false;
    for (int i = 0; !found && i < sk_CMS_RecipientInfo_num(recipients); ++i) {
        CMS_RecipientInfo* info = sk_CMS_RecipientInfo_value(recipients, i);
        int type = CMS_RecipientInfo_type(info);
        if (type == CMS_RECIPINFO_TRANS) {
            found = CMS_RecipientInfo_ktri_cert_cmp(info, certificate) == 0;
        } else if (type == CMS_RECIPINFO_AGREE) {
            STACK_OF(CMS_RecipientEncryptedKey)* keys = CMS_RecipientInfo_kari_get0_reks(info);
            for (int j = 0; !found && j < sk_CMS_RecipientEncryptedKey_num(keys); ++j) {
                found = CMS_RecipientEncryptedKey_cert_cmp(
                            sk_CMS_RecipientEncryptedKey_value(keys, j), certificate) == 0;
            }
        }
    }
    ERR_clear_error();
    return found;
}

TaskOutcome DecryptFile(const std::string& source, const std::string& output,
                        const TaskContext& context) {
    std::uint64_t total = 0;
    int fd = OpenSourceFile(source, total);
    if (fd < 0)
        return TaskOutcome::Fail(KAVEM_E_READ_SOURCE, source);
    context.Report(KAVEM_STAGE_DECRYPT_PREPARE, total, 0);

    // Buffers never larger than the file: small envelopes (the usual case in a group of many)
    // then cost no megabyte-sized allocations. The size only affects speed, never the result.
    const std::size_t step = static_cast<std::size_t>(std::clamp<std::uint64_t>(
        total + 64, 4096, std::max<std::size_t>(context.bufferSize, 4096)));
    OpenedEnvelope opened = OpenEnvelopeStream(std::make_unique<FileSource>(fd), step);
    if (!opened.stream)
        return TaskOutcome::Fail(opened.readFailed ? KAVEM_E_READ_SOURCE : KAVEM_E_NOT_ENVELOPE,
                                 source);
    EnvelopeReader reader(std::move(opened.stream));
    std::int32_t result = reader.ReadHeader();
    if (result != KAVEM_S_OK)
        return TaskOutcome::Fail(result, source);

    const std::string& der = reader.envelopeDer();
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(der.data());
    keystore::CmsPtr envelope(d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(der.size())));
    if (!envelope) {
        keystore::TakeOpenSslError();
        return TaskOutcome::Fail(KAVEM_E_DAMAGED, source);
    }
    if (context.IsAborted())
        return TaskOutcome::Fail(KAVEM_E_CANCELLED, source);

    HandedKey key;
    result = context.requirePrivateKey
                 ? context.requirePrivateKey(source, MatchRecipient, envelope.get(), &key.raw)
                 : KAVEM_E_NO_PRIVATE_KEY;
    if (result < 0) {
        bool namesKey = result == KAVEM_E_WRONG_PASSWORD || result == KAVEM_E_KEY_STORE ||
                        result == KAVEM_E_WRONG_PIN || result == KAVEM_E_PIN_LOCKED ||
                        result == KAVEM_E_TOKEN_MODULE;
        return TaskOutcome::Fail(result, namesKey && key.raw.identity[0] != '\0'
                                             ? std::string(key.raw.identity)
                                             : source);
    }
    if (key.raw.key == nullptr || key.raw.certificate == nullptr ||
        !IsRecipient(envelope.get(), key.raw.certificate))
        return TaskOutcome::Fail(KAVEM_E_NO_PRIVATE_KEY, source);
    // The key is in hand and nothing more will be asked: the data stage begins. The program
    // lets the next decryption start at this report, so the next one's key question and this
    // one's key operation (the costly part of a small file) can run side by side.
    context.Report(KAVEM_STAGE_DECRYPT_DATA, total, reader.consumed());
    if (CMS_decrypt_set1_pkey_and_peer(envelope.get(), key.raw.key, key.raw.certificate, nullptr) !=
        1) {
        // A key on a token can fail for reasons of its own; nothing has been written yet.
        switch (keystore::TakeTokenFailure()) {
            case keystore::TokenFailure::Removed:
                return TaskOutcome::Fail(KAVEM_E_TOKEN_REMOVED, source);
            case keystore::TokenFailure::OperationFailed:
                return TaskOutcome::Fail(KAVEM_E_CRYPTO, "PKCS#11");
            case keystore::TokenFailure::None:
                break;
        }
        return TaskOutcome::Fail(KAVEM_E_DAMAGED, source);
    }
    BIO* sink = BIO_new(BIO_s_null());
    keystore::BioPtr chain(sink ? CMS_dataInit(envelope.get(), sink) : nullptr);
    if (!chain)
        BIO_free(sink);
    EVP_CIPHER_CTX* cipher = nullptr;
    if (!chain || BIO_get_cipher_ctx(chain.get(), &cipher) != 1 || cipher == nullptr)
        return TaskOutcome::Fail(SetupFailureCode(), source);

    OutputFile file;
    if ((result = file.Create(output)) != KAVEM_S_OK)
        return TaskOutcome::Fail(result, output);
    std::vector<unsigned char> plain(step + 64);
    for (;;) {
        if (context.IsAborted())
            return TaskOutcome::Fail(KAVEM_E_CANCELLED, source);
        const unsigned char* data = nullptr;
        std::size_t size = 0;
        if ((result = reader.NextContent(data, size)) != KAVEM_S_OK)
            return TaskOutcome::Fail(result, source);
        if (size == 0)
            break;
        while (size > 0) {
            std::size_t piece = std::min(size, step);
            int produced = 0;
            if (EVP_DecryptUpdate(cipher, plain.data(), &produced, data, static_cast<int>(piece)) !=
                1) {
                keystore::TakeOpenSslError();
                return TaskOutcome::Fail(KAVEM_E_DAMAGED, source);
            }
            if ((result = file.Write(plain.data(), static_cast<std::size_t>(produced))) !=
                KAVEM_S_OK)
                return TaskOutcome::Fail(result, output);
            data += piece;
            size -= piece;
        }
        context.Report(KAVEM_STAGE_DECRYPT_DATA, total, reader.consumed());
    }
    if ((result = reader.ReadTrailer()) != KAVEM_S_OK)
        return TaskOutcome::Fail(result, source);
    if (reader.authenticated() &&
        EVP_CIPHER_CTX_ctrl(cipher, EVP_CTRL_AEAD_SET_TAG, static_cast<int>(reader.mac().size()),
                            const_cast<char*>(reader.mac().data())) != 1) {
        keystore::TakeOpenSslError();
        return TaskOutcome::Fail(KAVEM_E_DAMAGED, source);
    }
    // Checks the padding (CBC) or the authentication tag (GCM).
    int produced = 0;
    if (EVP_DecryptFinal_ex(cipher, plain.data(), &produced) != 1) {
        keystore::TakeOpenSslError();
        return TaskOutcome::Fail(KAVEM_E_DAMAGED, source);
    }
    if ((result = file.Write(plain.data(), static_cast<std::size_t>(produced))) != KAVEM_S_OK)
        return TaskOutcome::Fail(result, output);
    if ((result = file.Commit()) != KAVEM_S_OK)
        return TaskOutcome::Fail(result, output);
    context.Report(KAVEM_STAGE_DECRYPT_DATA, total, total);
    return TaskOutcome::Ok();
}

}  // namespace kavem
