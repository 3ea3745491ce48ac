/*
 * Creates test keys and certificates by running the openssl program, and offers two helpers to
 * inspect what the code under test writes. MakePeerIdentity builds a self-signed certificate and
 * an unencrypted key for one email address. ExportPkcs12 packs such an identity into a
 * password-protected PKCS#12 file. An openssl failure is recorded with ADD_FAILURE, so the calling
 * test goes on and fails at its end rather than stopping at once.
 */
#include "tests/crypto/crypto_fixtures.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/peers.h"

namespace cryptotest {

std::string OpensslProgram() {
    return testsupport::FindProgram("openssl");
}

PeerIdentity MakePeerIdentity(const std::filesystem::path& folder, const std::string& email,
                              PeerKey kind, bool subjectOnly, int days) {
    std::filesystem::create_directories(folder);
    std::string base = email;
    for (char& c : base) {
        if (c == '@' || c == '/')
            c = '_';
    }
    PeerIdentity identity{email, folder / (base + ".key.pem"), folder / (base + ".cert.pem")};
    std::vector<std::string> argv = {OpensslProgram(), "req", "-x509", "-nodes", "-newkey"};
    // EC identities use a P-256 key and RSA identities a 2048-bit key; the keyUsage added further
    // down also follows this choice.
    if (kind == PeerKey::Ec) {
        argv.insert(argv.end(), {"ec", "-pkeyopt", "ec_paramgen_curve:P-256"});
    } else {
        argv.insert(argv.end(), {"rsa:2048"});
    }
    argv.insert(argv.end(),
                {"-keyout", identity.key.string(), "-out", identity.certificate.string(), "-sha256",
                 "-subj", "/CN=Test " + base + "/emailAddress=" + email});
    argv.insert(argv.end(), {"-days", std::to_string(days)});
    if (!subjectOnly)
        argv.insert(argv.end(), {"-addext", "subjectAltName=email:" + email});
    argv.insert(argv.end(),
                {"-addext", kind == PeerKey::Ec ? "keyUsage=keyAgreement,digitalSignature"
                                                : "keyUsage=keyEncipherment,digitalSignature"});
    auto result = testsupport::RunCommand(argv);
    // On failure the email is kept and both paths are empty, which a test can check before it uses
    // the files.
    if (result.exitCode != 0) {
        ADD_FAILURE() << "openssl req failed: " << result.output;
        return PeerIdentity{email, {}, {}};
    }
    return identity;
}

bool ExportPkcs12(const PeerIdentity& identity, const std::filesystem::path& target,
                  const std::string& password) {
    std::filesystem::create_directories(target.parent_path());
    // "-certpbe NONE" leaves the certificate in the PKCS#12 file unencrypted, so only the key is
    // protected by the password.
    auto result = testsupport::RunCommand({OpensslProgram(), "pkcs12", "-export", "-inkey",
                                           identity.key.string(), "-in",
                                           identity.certificate.string(), "-out", target.string(),
                                           "-passout", "pass:" + password, "-certpbe", "NONE"});
    if (result.exitCode != 0)
        ADD_FAILURE() << "openssl pkcs12 failed: " << result.output;
    return result.exitCode == 0;
}

unsigned PermissionsOf(const std::filesystem::path& path) {
    struct stat st {};
    // 0xFFFF stands for "stat failed"; it lies outside the 07777 mask, so no real mode can equal
    // it.
    if (stat(path.c_str(), &st) != 0)
        return 0xFFFF;
    return st.st_mode & 07777;
}

std::vector<std::filesystem::path> FilesBelow(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    // Any error ends the walk quietly, so a missing folder gives an empty list and an unreadable
    // subfolder cuts the list short.
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (it->is_regular_file())
            files.push_back(it->path());
    }
    return files;
}

}  // namespace cryptotest
