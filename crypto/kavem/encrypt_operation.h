// Encryption of one file into a DER CMS envelope: EnvelopedData with AES-256-CBC or
// AuthEnvelopedData with AES-256-GCM, one RecipientInfo per certificate (key transport for RSA,
// key agreement for EC), content streamed through the cipher.
#pragma once
#include <string>
#include <vector>

#include "crypto/kavem/task_context.h"
#include "crypto/keylib/openssl_ptr.h"

namespace kavem {

struct Recipient {
    std::string identity;
    keystore::X509Ptr certificate;
};

struct EncryptRequest {
    std::string source;
    const std::vector<Recipient>* recipients = nullptr;  // the own identity first
    int contentCipher = KAVEM_CIPHER_AES256_CBC;
};

TaskOutcome EncryptFile(const EncryptRequest& request, const std::string& output,
                        const TaskContext& context);

}  // namespace kavem
