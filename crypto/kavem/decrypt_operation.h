// Decryption of one envelope file (DER, BER, PEM or S/MIME) into a plain file. The outer
// structure is walked as a stream; OpenSSL opens the envelope without its content and the
// content is streamed through the cipher it set up, so memory stays constant.
#pragma once
#include <string>

#include "crypto/kavem/task_context.h"
#include "crypto/keylib/openssl_ptr.h"

namespace kavem {

TaskOutcome DecryptFile(const std::string& source, const std::string& output,
                        const TaskContext& context);

// True when the certificate is one of the envelope's recipients.
bool IsRecipient(CMS_ContentInfo* envelope, X509* certificate);

}  // namespace kavem
