/*
 * Implements the engine's middleware with real CMS envelopes through OpenSSL. Encryption tasks
 * collect recipient identities and encrypt a file with AES-256-CBC to all of their certificates.
 * Decryption tasks parse a DER envelope and ask the key library for a private key, with
 * IsRecipient deciding which certificates the envelope names. Tasks live in a handle-keyed map
 * under one mutex, and each execution erases its task before doing the work, so a handle executes
 * at most once. With SetHold(true), executions block on the condition variable until AbortTask
 * marks their task or holding is switched off; held_ and executions_ let tests watch this from
 * other threads.
 */
#include "tests/app/cms_test_middleware.h"

#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <unistd.h>

#include "crypto/kavem/kavem_api.h"
#include "crypto/keylib/key_library.h"
#include "crypto/keylib/key_store.h"
#include "platform/paths.h"

namespace apptest {
namespace {

using keystore::BioPtr;
using keystore::CmsPtr;

struct CertificateStack {
    // Owns the stack and every certificate pushed onto it; pop_free frees each one with X509_free
    // when this goes out of scope.
    STACK_OF(X509) * stack = sk_X509_new_null();
    ~CertificateStack() { sk_X509_pop_free(stack, X509_free); }
};

// 1 when the certificate is a recipient of the envelope (key transport or key agreement).
std::int32_t IsRecipient(void* context, const unsigned char* der, std::int32_t length) {
    // The context is the envelope passed to CallRequirePrivateKey below; the certificate to test
    // arrives in DER.
    auto* cms = static_cast<CMS_ContentInfo*>(context);
    keystore::X509Ptr certificate = keystore::CertificateFromDer(der, length);
    // A certificate that cannot be parsed counts as not a recipient rather than as an error.
    if (!certificate)
        return 0;
    STACK_OF(CMS_RecipientInfo)* infos = CMS_get0_RecipientInfos(cms);
    for (int i = 0; i < sk_CMS_RecipientInfo_num(infos); ++i) {
        CMS_RecipientInfo* info = sk_CMS_RecipientInfo_value(infos, i);
        // For key transport, ktri_cert_cmp returns 0 when the certificate matches the recipient's
        // identifier.
        if (CMS_RecipientInfo_type(info) == CMS_RECIPINFO_TRANS &&
            CMS_RecipientInfo_ktri_cert_cmp(info, certificate.get()) == 0)
            return 1;
        // A key agreement recipient info can carry several encrypted keys, so each one is
        // compared.
        if (CMS_RecipientInfo_type(info) == CMS_RECIPINFO_AGREE) {
            STACK_OF(CMS_RecipientEncryptedKey)* keys = CMS_RecipientInfo_kari_get0_reks(info);
            for (int k = 0; k < sk_CMS_RecipientEncryptedKey_num(keys); ++k) {
                if (CMS_RecipientEncryptedKey_cert_cmp(sk_CMS_RecipientEncryptedKey_value(keys, k),
                                                       certificate.get()) == 0)
                    return 1;
            }
        }
    }
    return 0;
}

keystore::KeyStore Store() {
    // Opened anew on each call, so it sees the current test's data directory and any certificates
    // added since the last call.
    return keystore::KeyStore::InDataFolder(platform::DataDirectory());
}

}  // namespace

std::shared_ptr<CmsTestMiddleware::Task> CmsTestMiddleware::Find(engine::TaskHandle handle) {
    // The returned shared_ptr keeps the task alive for the caller even after ReleaseTask erases it
    // from the map.
    std::lock_guard lock(mutex_);
    auto it = tasks_.find(handle);
    return it == tasks_.end() ? nullptr : it->second;
}

std::int32_t CmsTestMiddleware::CreateEncryptTask(const std::string& ownIdentity,
                                                  const std::string& path,
                                                  engine::TaskHandle* handle) {
    if (!Store().FindCertificate(ownIdentity))
        return KAVEM_E_NO_CERTIFICATE;
    auto task = std::make_shared<Task>();
    task->encrypt = true;
    task->source = path;
    std::lock_guard lock(mutex_);
    *handle = next_++;
    tasks_[*handle] = task;
    return KAVEM_S_OK;
}

std::int32_t CmsTestMiddleware::AddRecipient(engine::TaskHandle handle,
                                             const std::string& identity) {
    auto task = Find(handle);
    if (!task)
        return KAVEM_E_INVALID_TASK;
    if (!Store().FindCertificate(identity))
        return KAVEM_E_NO_CERTIFICATE;
    // Locked because the task is shared, through the map, with threads that may abort it.
    std::lock_guard lock(mutex_);
    task->recipients.push_back(identity);
    return KAVEM_S_OK;
}

bool CmsTestMiddleware::WaitWhileHeld(const std::shared_ptr<Task>& task) {
    std::unique_lock lock(mutex_);
    // held_ counts executions waiting right now, and heldNow() reads it without the mutex.
    ++held_;
    // The predicate is rechecked on every wakeup, so spurious wakeups and aborts of other tasks
    // don't release this one.
    changed_.wait(lock, [&] { return !hold_ || task->aborted; });
    --held_;
    return !task->aborted;
}

std::int32_t CmsTestMiddleware::ExecuteTaskToFile(engine::TaskHandle handle,
                                                  const std::string& outputPath) {
    auto task = Find(handle);
    if (!task || !task->encrypt)
        return KAVEM_E_INVALID_TASK;
    ++executions_;
    const bool go = WaitWhileHeld(task);
    // The task is erased before the work starts, so a later abort or a second execute of this
    // handle gets KAVEM_E_INVALID_TASK.
    ReleaseTask(handle);
    if (!go)
        return KAVEM_E_CANCELLED;
    CertificateStack certificates;
    for (const auto& identity : task->recipients)
        sk_X509_push(certificates.stack, Store().FindCertificate(identity).release());
    BioPtr in(BIO_new_file(task->source.c_str(), "rb"));
    if (!in)
        return KAVEM_E_READ_SOURCE;
    // CMS_BINARY keeps the bytes as they are, with no canonicalisation of line endings.
    CmsPtr cms(CMS_encrypt(certificates.stack, in.get(), EVP_aes_256_cbc(), CMS_BINARY));
    if (!cms)
        return KAVEM_E_CRYPTO;
    BioPtr out(BIO_new_file(outputPath.c_str(), "wb"));
    if (!out || i2d_CMS_bio(out.get(), cms.get()) != 1) {
        // A partly written output is removed so that no truncated envelope remains.
        unlink(outputPath.c_str());
        return KAVEM_E_WRITE_OUTPUT;
    }
    return KAVEM_S_OK;
}

std::int32_t CmsTestMiddleware::CreateDecryptTask(const std::string& encryptedPath,
                                                  engine::TaskHandle* handle) {
    auto task = std::make_shared<Task>();
    task->source = encryptedPath;
    std::lock_guard lock(mutex_);
    *handle = next_++;
    tasks_[*handle] = task;
    return KAVEM_S_OK;
}

std::int32_t CmsTestMiddleware::ExecuteTaskToFileAndReport(engine::TaskHandle handle,
                                                           const std::string& outputPath) {
    auto task = Find(handle);
    if (!task || task->encrypt)
        return KAVEM_E_INVALID_TASK;
    ++executions_;
    const bool go = WaitWhileHeld(task);
    ReleaseTask(handle);
    if (!go)
        return KAVEM_E_CANCELLED;
    BioPtr in(BIO_new_file(task->source.c_str(), "rb"));
    if (!in)
        return KAVEM_E_READ_SOURCE;
    CmsPtr cms(d2i_CMS_bio(in.get(), nullptr));
    // A file that does not parse as DER CMS gives KAVEM_E_NOT_ENVELOPE.
    if (!cms)
        return KAVEM_E_NOT_ENVELOPE;
    KavemPrivateKey key{};
    std::int32_t status = 0;
    // The key library gets IsRecipient and the envelope as its context, so it can choose a key
    // whose certificate the envelope names.
    std::int32_t rc =
        keylib::CallRequirePrivateKey(handle, task->source.c_str(), &IsRecipient, cms.get(),
                                      KAVEM_KEY_FOR_DECRYPTION, &key, &status);
    // The returned key and certificate are owned before any early return, so both are freed on
    // every path.
    keystore::EvpPkeyPtr privateKey(key.key);
    keystore::X509Ptr certificate(key.certificate);
    if (rc < 0)
        return rc;
    // A status of 1 is the only success; a non-negative rc with any other status, or no key,
    // becomes KAVEM_E_NO_PRIVATE_KEY.
    if (status != 1 || !privateKey)
        return KAVEM_E_NO_PRIVATE_KEY;
    BioPtr out(BIO_new_file(outputPath.c_str(), "wb"));
    if (!out)
        return KAVEM_E_WRITE_OUTPUT;
    if (CMS_decrypt(cms.get(), privateKey.get(), certificate.get(), nullptr, out.get(),
                    CMS_BINARY) != 1) {
        // Closing the BIO first flushes and releases the file before it is unlinked.
        out.reset();
        unlink(outputPath.c_str());
        return KAVEM_E_DAMAGED;
    }
    return KAVEM_S_OK;
}

std::int32_t CmsTestMiddleware::AbortTask(engine::TaskHandle handle) {
    std::lock_guard lock(mutex_);
    auto it = tasks_.find(handle);
    if (it == tasks_.end())
        return KAVEM_E_INVALID_TASK;
    it->second->aborted = true;
    // Wakes every waiter; only the execution whose task was marked leaves, and the others wait
    // again.
    changed_.notify_all();
    return KAVEM_S_OK;
}

void CmsTestMiddleware::ReleaseTask(engine::TaskHandle handle) {
    std::lock_guard lock(mutex_);
    tasks_.erase(handle);
}

void CmsTestMiddleware::ShowError(std::int32_t code) {
    std::lock_guard lock(mutex_);
    // Codes are only recorded, so tests can read them later through shownErrors().
    errors_.push_back(code);
}

void CmsTestMiddleware::SetHold(bool hold) {
    std::lock_guard lock(mutex_);
    hold_ = hold;
    // Turning hold off releases all waiting executions at once.
    changed_.notify_all();
}

std::vector<std::int32_t> CmsTestMiddleware::shownErrors() const {
    std::lock_guard lock(mutex_);
    return errors_;
}

}  // namespace apptest
