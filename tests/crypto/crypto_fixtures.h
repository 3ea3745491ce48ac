// Keys and certificates made at test time with the openssl program, and small helpers shared by
// the crypto tests.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace cryptotest {

enum class PeerKey { Ec, Rsa };

struct PeerIdentity {
    std::string email;
    std::filesystem::path key;          // PEM, unencrypted
    std::filesystem::path certificate;  // PEM
};

// Runs `openssl req -x509` in `folder`; the certificate names `email` in subjectAltName, or only
// in the subject's emailAddress when `subjectOnly` is set.
// Returns an identity with empty paths when openssl fails (the failure is recorded).
PeerIdentity MakePeerIdentity(const std::filesystem::path& folder, const std::string& email,
                              PeerKey kind, bool subjectOnly = false, int days = 365);

// Writes a PKCS#12 file for the identity with `openssl pkcs12 -export`.
bool ExportPkcs12(const PeerIdentity& identity, const std::filesystem::path& target,
                  const std::string& password);

// The octal permission bits of a path.
unsigned PermissionsOf(const std::filesystem::path& path);

// Every regular file below a folder (recursively).
std::vector<std::filesystem::path> FilesBelow(const std::filesystem::path& folder);

std::string OpensslProgram();

}  // namespace cryptotest
