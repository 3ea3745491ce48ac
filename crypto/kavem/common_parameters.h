// "common.se": the middleware's common parameters, a small text file of "Name=Value" lines:
//   CertificateFolder=/path/certs/   other people's certificates
//   KeyFolder=/path/keys/            own identities (PKCS#12)
//   ContentCipher=AES-256-CBC        or AES-256-GCM (AuthEnvelopedData)
// A missing file or a missing line gives the default: "certs/" and "keys/" beside the file and
// AES-256-CBC. Lines starting with "#" or ";" are comments.
#pragma once
#include <string>

#include "crypto/kavem/kavem_api.h"

namespace kavem {

struct CommonParameterResult {
    KavemCommonParameters parameters{};
    bool fileFound = false;
    bool valid = true;  // false when a line had a value that was not understood
};

CommonParameterResult ReadCommonParameters(const std::string& path);

// The text of a file with these parameters.
std::string FormatCommonParameters(const KavemCommonParameters& parameters);

// Copies text into a fixed field, cut to fit; false when it had to be cut.
bool CopyField(char* field, std::size_t size, const std::string& text);

}  // namespace kavem
