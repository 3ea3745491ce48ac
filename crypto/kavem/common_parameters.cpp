/*
 * Parses a Name=Value text file into KavemCommonParameters, starting from "certs/" and "keys/"
 * beside the file and AES-256-CBC. A name is matched without regard to case, and a later line
 * overrides an earlier one. A line without "=", an unknown name, a relative folder or an unknown
 * cipher marks the result invalid, but parsing carries on. FormatCommonParameters writes the three
 * names back in the same format.
 */
#include "crypto/kavem/common_parameters.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "platform/text_trim.h"

namespace kavem {
namespace {

// Only ASCII letters change, which is enough for the fixed names and cipher values compared here.
std::string Upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// An empty folder stays empty rather than becoming "/".
std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/')
        folder.push_back('/');
    return folder;
}

}  // namespace

// The field is zeroed first, so the copy is always NUL-terminated. For example, size 4 and
// "abcdef" give "abc" and return false.
bool CopyField(char* field, std::size_t size, const std::string& text) {
    std::memset(field, 0, size);
    std::size_t count = std::min(text.size(), size - 1);
    std::memcpy(field, text.data(), count);
    return count == text.size();
}

CommonParameterResult ReadCommonParameters(const std::string& path) {
    CommonParameterResult result;
    // "/etc/common.se" gives "/etc/"; a bare file name gives "./".
    std::size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
    std::string certificates = folder + "certs/";
    std::string keys = folder + "keys/";
    int cipher = KAVEM_CIPHER_AES256_CBC;

    // A missing file skips the loop: the defaults are used, fileFound is false and valid stays
    // true.
    std::ifstream file(path);
    result.fileFound = file.is_open();
    std::string line;
    while (file && std::getline(file, line)) {
        line = platform::Trimmed(line);
        // Lines starting with "[" are skipped like comments.
        if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[')
            continue;
        std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            result.valid = false;
            continue;
        }
        std::string name = Upper(platform::Trimmed(line.substr(0, equals)));
        std::string value = platform::Trimmed(line.substr(equals + 1));
        // Only absolute folder paths are taken; a relative one marks the result invalid and leaves
        // the previous folder.
        if (name == "CERTIFICATEFOLDER" && !value.empty() && value[0] == '/') {
            certificates = WithSlash(value);
        } else if (name == "KEYFOLDER" && !value.empty() && value[0] == '/') {
            keys = WithSlash(value);
        } else if (name == "CONTENTCIPHER" && Upper(value) == "AES-256-CBC") {
            cipher = KAVEM_CIPHER_AES256_CBC;
        } else if (name == "CONTENTCIPHER" && Upper(value) == "AES-256-GCM") {
            cipher = KAVEM_CIPHER_AES256_GCM;
        } else {
            result.valid = false;
        }
    }
    // Because && stops early, a certificate folder that had to be cut leaves keyFolder unfilled
    // and all zero.
    result.valid =
        CopyField(result.parameters.certificateFolder, sizeof result.parameters.certificateFolder,
                  certificates) &&
        CopyField(result.parameters.keyFolder, sizeof result.parameters.keyFolder, keys) &&
        result.valid;
    result.parameters.contentCipher = cipher;
    return result;
}

std::string FormatCommonParameters(const KavemCommonParameters& parameters) {
    std::string text;
    text += "CertificateFolder=" + std::string(parameters.certificateFolder) + "\n";
    text += "KeyFolder=" + std::string(parameters.keyFolder) + "\n";
    // Any cipher value other than GCM is written as AES-256-CBC.
    text += std::string("ContentCipher=") +
            (parameters.contentCipher == KAVEM_CIPHER_AES256_GCM ? "AES-256-GCM" : "AES-256-CBC") +
            "\n";
    return text;
}

}  // namespace kavem
