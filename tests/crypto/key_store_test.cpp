/*
 * Tests KeyStore, which keeps own identities as password-protected PKCS#12 files in a keys folder
 * and peers' certificates in a certs folder. A store is built either from a data folder, with
 * keys/ and certs/ beneath it, or from two explicit folders; identities are e-mail addresses that
 * are trimmed and matched without regard to case. The tests cover key file permissions and
 * leftovers, the openssl-readable format, probing without a password, lookup of PEM and DER
 * certificates carrying the address in SAN or subject only, the choice between several
 * certificates, skipping of damaged files, and refusal of non-email addresses.
 */
#include "crypto/keylib/key_store.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>

#include "crypto/keylib/cert_identity.h"
#include "tests/crypto/crypto_fixtures.h"
#include "tests/support/peers.h"
#include "tests/support/temp_dir.h"

namespace {

using cryptotest::PeerKey;
using keystore::KeyStore;

// EC P-256 options with every other field left at its default; each test that changes a field
// starts from this copy.
keystore::NewIdentityOptions EcOptions() {
    keystore::NewIdentityOptions options;
    options.kind = keystore::KeyKind::EcP256;
    return options;
}

// ASSERT failures here end only this helper, not the calling test, which then goes on without the
// file.
void WritePem(const X509* certificate, const std::filesystem::path& path) {
    keystore::BioPtr file(BIO_new_file(path.c_str(), "wb"));
    ASSERT_TRUE(file);
    ASSERT_EQ(PEM_write_bio_X509(file.get(), certificate), 1);
}

TEST(CryptoKeyStore, CreatedIdentityIsPrivateAndOpensOnlyWithItsPassword) {
    testsupport::TempDir data;
    KeyStore store = KeyStore::InDataFolder(data.str());
    auto created = store.CreateIdentity("  Alice@Example.COM ", "s3cret", EcOptions());
    ASSERT_TRUE(created.ok) << created.error;

    // The key file must be owner read/write only, and the keys folder owner-only.
    EXPECT_EQ(cryptotest::PermissionsOf(created.path), 0600u);
    EXPECT_EQ(cryptotest::PermissionsOf(data / "keys"), 0700u);
    // Only the key file is left behind: no temporary file.
    EXPECT_EQ(cryptotest::FilesBelow(data.path()).size(), 1u);

    // A lookup in different case still finds the identity.
    auto own = store.FindOwnIdentity("ALICE@example.com");
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(own->identity, "alice@example.com");
    EXPECT_EQ(own->path, created.path);

    keystore::UnlockedIdentity unlocked;
    // A wrong password gives WrongPassword and leaves unlocked.key empty.
    EXPECT_EQ(keystore::UnlockPkcs12(created.path, "wrong", unlocked),
              keystore::UnlockStatus::WrongPassword);
    EXPECT_FALSE(unlocked.key);
    ASSERT_EQ(keystore::UnlockPkcs12(created.path, "s3cret", unlocked), keystore::UnlockStatus::Ok);
    // X509_check_private_key returns 1 only when the unlocked key matches the certificate.
    EXPECT_EQ(X509_check_private_key(unlocked.certificate.get(), unlocked.key.get()), 1);
    EXPECT_EQ(keystore::IdentitiesOfCertificate(unlocked.certificate.get()),
              std::vector<std::string>{"alice@example.com"});

    // A second identity for the same address is refused; the first stays.
    auto again = store.CreateIdentity("alice@example.com", "other", EcOptions());
    // alreadyExists tells a duplicate apart from other failures.
    EXPECT_FALSE(again.ok);
    EXPECT_TRUE(again.alreadyExists);
}

// openssl pkcs12 must read the key file with the right password, report PBES2 and AES-256-CBC, and
// exit non-zero with a wrong one.
TEST(CryptoKeyStore, KeyFileIsStandardPkcs12ThatOpensslReads) {
    ORVO_REQUIRE_PROGRAM(openssl, "openssl");
    testsupport::TempDir data;
    KeyStore store = KeyStore::InDataFolder(data.str());
    auto created = store.CreateIdentity("bob@example.org", "pw-bob", EcOptions());
    ASSERT_TRUE(created.ok) << created.error;

    // -nodes prints the private key unencrypted, so BEGIN PRIVATE KEY appears only after a
    // successful decryption.
    auto good = testsupport::RunCommand(
        {openssl, "pkcs12", "-in", created.path, "-passin", "pass:pw-bob", "-nodes", "-info"});
    EXPECT_EQ(good.exitCode, 0) << good.output;
    EXPECT_NE(good.output.find("PBES2"), std::string::npos) << good.output;
    EXPECT_NE(good.output.find("AES-256-CBC"), std::string::npos) << good.output;
    EXPECT_NE(good.output.find("BEGIN PRIVATE KEY"), std::string::npos);
    auto bad = testsupport::RunCommand(
        {openssl, "pkcs12", "-in", created.path, "-passin", "pass:nope", "-nodes"});
    EXPECT_NE(bad.exitCode, 0);
}

// Whether a file is worth a password is known without one.
TEST(CryptoKeyStore, AKeyFileIsRecognisedWithoutItsPassword) {
    testsupport::TempDir data;
    KeyStore store = KeyStore::InDataFolder(data.str());
    auto created = store.CreateIdentity("dan@example.org", "pw-dan", EcOptions());
    ASSERT_TRUE(created.ok) << created.error;
    // The file's bytes are kept to build the truncated copies below.
    const std::string bytes = testsupport::ReadFile(created.path);
    WritePem(created.certificate.get(), data / "cert.pem");
    using keystore::Pkcs12FileKind;
    struct Case {
        std::string path;
        Pkcs12FileKind kind;
    };
    // Only the complete file is Pkcs12; truncated, empty, PEM and folder inputs are NotPkcs12, and
    // only a missing path is Unreadable.
    const Case cases[] = {
        {created.path, Pkcs12FileKind::Pkcs12},
        {testsupport::WriteFile(data / "half.p12", bytes.substr(0, bytes.size() / 2)).string(),
         Pkcs12FileKind::NotPkcs12},
        {testsupport::WriteFile(data / "short.p12", bytes.substr(0, bytes.size() - 1)).string(),
         Pkcs12FileKind::NotPkcs12},
        {testsupport::WriteFile(data / "empty.p12", "").string(), Pkcs12FileKind::NotPkcs12},
        {(data / "cert.pem").string(), Pkcs12FileKind::NotPkcs12},
        {(data / "keys").string(), Pkcs12FileKind::NotPkcs12},  // a folder
        {(data / "missing.p12").string(), Pkcs12FileKind::Unreadable},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keystore::ProbePkcs12(c.path), c.kind) << c.path;
}

// A PKCS#12 exported from an RSA identity made with openssl is listed, and its certificate is
// found by address in other case without the password.
TEST(CryptoKeyStore, CertificateOfOwnIdentityIsReadWithoutPassword) {
    ORVO_REQUIRE_PROGRAM(openssl, "openssl");
    testsupport::TempDir dir;
    auto peer = cryptotest::MakePeerIdentity(dir / "made", "carol@example.net", PeerKey::Rsa);
    ASSERT_TRUE(cryptotest::ExportPkcs12(peer, dir / "data/keys/carol.p12", "pw"));
    KeyStore store = KeyStore::InDataFolder((dir / "data").string());

    auto identities = store.ListOwnIdentities();
    ASSERT_EQ(identities.size(), 1u);
    EXPECT_EQ(identities[0].identity, "carol@example.net");
    keystore::X509Ptr found = store.FindCertificate("Carol@Example.net");
    ASSERT_TRUE(found);
    EXPECT_EQ(X509_cmp(found.get(), identities[0].certificate.get()), 0);
}

// One lookup case: test name suffix, whether the address is only in the subject, target file name,
// and whether the file is converted to DER.
struct LookupCase {
    const char* name;
    bool subjectOnly;
    const char* fileName;
    bool der;
};

class CryptoCertificateFolderLookup : public testing::TestWithParam<LookupCase> {};

// Each case places the certificate in data/certs only: it is found by address in either case, not
// under a different domain, and never as an own identity, since no key file exists.
TEST_P(CryptoCertificateFolderLookup, FindsCertificateByEmailInAnyForm) {
    ORVO_REQUIRE_PROGRAM(openssl, "openssl");
    const LookupCase& c = GetParam();
    testsupport::TempDir dir;
    auto peer =
        cryptotest::MakePeerIdentity(dir / "made", "Dave@Example.org", PeerKey::Ec, c.subjectOnly);
    std::filesystem::create_directories(dir / "data/certs");
    auto target = dir / "data/certs" / c.fileName;
    if (c.der) {
        // openssl converts the PEM certificate to DER at the target path.
        auto result = testsupport::RunCommand({openssl, "x509", "-in", peer.certificate.string(),
                                               "-outform", "DER", "-out", target.string()});
        ASSERT_EQ(result.exitCode, 0) << result.output;
    } else {
        std::filesystem::copy_file(peer.certificate, target);
    }
    KeyStore store = KeyStore::InDataFolder((dir / "data").string());
    EXPECT_TRUE(store.FindCertificate("dave@example.org"));
    EXPECT_TRUE(store.FindCertificate("DAVE@EXAMPLE.ORG"));
    EXPECT_FALSE(store.FindCertificate("dave@example.com"));
    EXPECT_FALSE(store.FindOwnIdentity("dave@example.org"));
}

// Four cases cover SAN or subject with PEM or DER under different file extensions; the name field
// becomes the test name suffix.
INSTANTIATE_TEST_SUITE_P(Crypto, CryptoCertificateFolderLookup,
                         testing::Values(LookupCase{"SanPem", false, "dave.pem", false},
                                         LookupCase{"SubjectOnlyCrt", true, "dave.crt", false},
                                         LookupCase{"SanDer", false, "dave.der", true},
                                         LookupCase{"SubjectDerCer", true, "dave.cer", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Three certificates for one address: an expired one that sorts first, a current one, and a copy
// whose key is Ed25519; only the current one must be returned.
TEST(CryptoKeyStore, PrefersValidCertificateAndIgnoresUnusableKeys) {
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir / "certs");
    keystore::NewIdentityOptions expired = EcOptions();
    // validDays of -1 gives a certificate that has already expired.
    expired.validDays = -1;
    keystore::GeneratedIdentity old;
    keystore::GeneratedIdentity current;
    std::string error;
    ASSERT_TRUE(keystore::GenerateIdentity("erin@example.org", expired, old, error)) << error;
    ASSERT_TRUE(keystore::GenerateIdentity("erin@example.org", EcOptions(), current, error));
    // The expired one sorts first by file name.
    WritePem(old.certificate.get(), dir / "certs/a-old.pem");
    WritePem(current.certificate.get(), dir / "certs/b-current.pem");

    // A certificate whose key cannot receive envelopes (Ed25519) is never chosen.
    keystore::EvpPkeyPtr edKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    ASSERT_TRUE(edKey);
    // The copy keeps the current certificate's names but gets the Ed25519 key and a fresh
    // self-signature.
    keystore::X509Ptr edCertificate(X509_dup(current.certificate.get()));
    ASSERT_EQ(X509_set_pubkey(edCertificate.get(), edKey.get()), 1);
    // Ed25519 signing takes no separate digest, hence nullptr.
    ASSERT_GT(X509_sign(edCertificate.get(), edKey.get(), nullptr), 0);
    WritePem(edCertificate.get(), dir / "certs/c-ed25519.pem");

    // The explicit-folder constructor is used; the keys folder does not even exist.
    KeyStore store((dir / "keys").string(), (dir / "certs").string());
    keystore::X509Ptr found = store.FindCertificate("erin@example.org");
    ASSERT_TRUE(found);
    // The current certificate wins even though the expired one comes first by file name.
    EXPECT_EQ(X509_cmp(found.get(), current.certificate.get()), 0);
}

// A garbage key file, a truncated PEM and a text file holding only the address yield no identity
// and no certificate; unlocking tells Damaged apart from Unreadable.
TEST(CryptoKeyStore, DamagedOrForeignFilesAreSkipped) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "keys/broken.p12", "not a pkcs12 file");
    testsupport::WriteFile(dir / "certs/broken.pem", "-----BEGIN CERTIFICATE-----\nAAAA\n");
    testsupport::WriteFile(dir / "certs/notes.txt", "frank@example.org");
    KeyStore store((dir / "keys").string(), (dir / "certs").string());
    EXPECT_TRUE(store.ListOwnIdentities().empty());
    EXPECT_FALSE(store.FindCertificate("frank@example.org"));
    keystore::UnlockedIdentity unlocked;
    EXPECT_EQ(keystore::UnlockPkcs12((dir / "keys/broken.p12").string(), "x", unlocked),
              keystore::UnlockStatus::Damaged);
    EXPECT_EQ(keystore::UnlockPkcs12((dir / "keys/missing.p12").string(), "x", unlocked),
              keystore::UnlockStatus::Unreadable);
}

// Empty, missing local part or domain, embedded space and path-like addresses are all refused.
TEST(CryptoKeyStore, RefusesAddressesThatAreNotEmail) {
    testsupport::TempDir dir;
    KeyStore store = KeyStore::InDataFolder(dir.str());
    for (const char* bad :
         {"", "no-at-sign", "@example.org", "a@", "a b@example.org", "../../x@example.org"}) {
        auto created = store.CreateIdentity(bad, "pw", EcOptions());
        EXPECT_FALSE(created.ok) << bad;
    }
    // No refused address may leave any file or folder behind.
    EXPECT_TRUE(cryptotest::FilesBelow(dir.path()).empty());
}

}  // namespace
