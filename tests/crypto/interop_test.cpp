// Envelopes exchanged with real tools, both ways: the openssl program and gpgsm, through the
// binding and the loaded plugin as the program uses them.
#include <gtest/gtest.h>

#include "crypto/key_mgr_ex.h"
#include "crypto/middleware_adapter.h"
#include "tests/crypto/kavem_fixture.h"
#include "tests/support/peers.h"

namespace {

using cryptotest::PeerIdentity;
using cryptotest::PeerKey;
namespace fs = std::filesystem;

// Fixture shared by the interop suites. SetUp finds the openssl program, makes a fresh
// KavemEnvironment and loads the plugin at ORVO_TEST_KAVEM_PLUGIN through CKeyMgrEx. Each test
// must then call Start before any Encrypt or Decrypt, because Startup reads the common.se file
// that Start writes.
class CryptoInterop : public testing::Test {
  protected:
    void SetUp() override {
        // A missing openssl skips the test on a developer machine, but under testsupport::InCi it
        // is a failure, so a CI runner without the peer program cannot pass by skipping. FAIL()
        // returns from SetUp, so env_ and binding_ stay null and the test body does not run.
        openssl_ = testsupport::FindProgram("openssl");
        if (openssl_.empty()) {
            if (testsupport::InCi())
                FAIL() << "peer program missing under CI: openssl";
            GTEST_SKIP() << "openssl missing";
        }
        env_ = std::make_unique<cryptotest::KavemEnvironment>();
        // ASSERT_TRUE inside SetUp stops the test before its body when the plugin could not be
        // bound.
        binding_ = std::make_unique<crypto::CKeyMgrEx>(ORVO_TEST_KAVEM_PLUGIN);
        ASSERT_TRUE(binding_->IsBound());
    }
    // The binding is dropped here, before the fixture's destructor destroys env_, whose destructor
    // clears the key library's file path and the progress recorder.
    void TearDown() override { binding_.reset(); }

    // Writes common.se with the given content cipher into the environment's data folder and starts
    // the middleware on that path; anything but KAVEM_S_OK ends the test.
    void Start(const std::string& cipher) {
        env_->WriteCommonSe(cipher);
        ASSERT_EQ(binding_->Startup(env_->commonSe().string()), KAVEM_S_OK);
    }

    // Drives one encryption the way the program does: create a task for the own identity and the
    // source, add each recipient, then execute into the output file. A negative code is a failure;
    // non-negative codes count as success and let the loop go on.
    std::int32_t Encrypt(const std::string& own, const fs::path& source,
                         const std::vector<std::string>& recipients, const fs::path& output) {
        crypto::KeyMgrExMiddleware middleware(*binding_);
        engine::TaskHandle handle = 0;
        std::int32_t result = middleware.CreateEncryptTask(own, source.string(), &handle);
        // The loop stops at the first failing recipient. For example, with {"a", "b"} and a
        // failure on "a", "b" is never added.
        for (size_t i = 0; result >= 0 && i < recipients.size(); ++i)
            result = middleware.AddRecipient(handle, recipients[i]);
        // The handle is released only on this failure path; on success it goes to
        // ExecuteTaskToFile instead.
        if (result < 0) {
            middleware.ReleaseTask(handle);
            return result;
        }
        return middleware.ExecuteTaskToFile(handle, output.string());
    }

    std::int32_t Decrypt(const fs::path& source, const fs::path& output) {
        crypto::KeyMgrExMiddleware middleware(*binding_);
        engine::TaskHandle handle = 0;
        std::int32_t result = middleware.CreateDecryptTask(source.string(), &handle);
        // When CreateDecryptTask fails there is no handle to release, so its code is returned as
        // it is.
        return result < 0 ? result : middleware.ExecuteTaskToFileAndReport(handle, output.string());
    }

    // Runs an external command and returns its exit code and combined output for the assertion
    // messages.
    testsupport::CommandResult Run(std::vector<std::string> argv) {
        return testsupport::RunCommand(argv);
    }

    std::string openssl_;
    std::unique_ptr<cryptotest::KavemEnvironment> env_;
    std::unique_ptr<crypto::CKeyMgrEx> binding_;
};

// One outgoing case: the cipher named in common.se and the key type of the recipient's
// certificate.
struct OutgoingCase {
    const char* name;
    const char* cipher;
    PeerKey friendKey;
};

class CryptoInteropOutgoing : public CryptoInterop,
                              public testing::WithParamInterface<OutgoingCase> {};

// Our middleware encrypts for a contact whose certificate is in certs/. openssl must open the
// result with the contact's private key, and the envelope must parse as DER of the content type
// that fits the cipher.
TEST_P(CryptoInteropOutgoing, OpensslOpensOurEnvelope) {
    const OutgoingCase& c = GetParam();
    Start(c.cipher);
    env_->AddOwnIdentity("me@example.org", PeerKey::Ec, "pw");
    PeerIdentity peer = env_->AddContact("friend@example.org", c.friendKey);
    // 70000 bytes is more than one 65536-byte block of WritePattern, so the pattern spans two
    // blocks.
    auto plain = cryptotest::WritePattern(env_->work() / "report.doc", 70000);
    auto sealed = env_->work() / "report.doc.P7M";
    ASSERT_EQ(Encrypt("me@example.org", plain, {"friend@example.org"}, sealed), KAVEM_S_OK);

    auto opened = env_->work() / "by-openssl.doc";
    // -binary stops openssl from changing line endings. -inform DER matches what the middleware
    // writes. -recip picks the recipient entry by the contact's certificate.
    auto result = Run({openssl_, "cms", "-decrypt", "-binary", "-inform", "DER", "-in",
                       sealed.string(), "-inkey", peer.key.string(), "-recip",
                       peer.certificate.string(), "-out", opened.string()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(testsupport::ReadFile(opened) == testsupport::ReadFile(plain));

    // The structure is strict DER.
    auto parsed = Run({openssl_, "asn1parse", "-inform", "DER", "-in", sealed.string()});
    EXPECT_EQ(parsed.exitCode, 0) << parsed.output;
    // asn1parse prints "l=inf" for an indefinite-length item, so its absence means every length in
    // the envelope is definite.
    EXPECT_EQ(parsed.output.find("l=inf"), std::string::npos);
    // AES-256-GCM has to produce authEnvelopedData and the CBC cases plain envelopedData. On
    // failure only the first 400 characters of the dump are shown.
    EXPECT_NE(
        parsed.output.find(std::string(c.cipher) == "AES-256-GCM" ? "id-smime-ct-authEnvelopedData"
                                                                  : "pkcs7-envelopedData"),
        std::string::npos)
        << parsed.output.substr(0, 400);
}

// Each cipher is paired with each key type. The name field becomes the test suffix, for example
// GcmToEc.
INSTANTIATE_TEST_SUITE_P(Crypto, CryptoInteropOutgoing,
                         testing::Values(OutgoingCase{"CbcToRsa", "AES-256-CBC", PeerKey::Rsa},
                                         OutgoingCase{"CbcToEc", "AES-256-CBC", PeerKey::Ec},
                                         OutgoingCase{"GcmToRsa", "AES-256-GCM", PeerKey::Rsa},
                                         OutgoingCase{"GcmToEc", "AES-256-GCM", PeerKey::Ec}),
                         [](const auto& info) { return std::string(info.param.name); });

// One incoming case. form goes to openssl's -outform, cipher is an openssl cms cipher option, and
// ownKey is the key type of the identity installed in keys/.
struct IncomingCase {
    const char* name;
    const char* form;  // DER, PEM or SMIME
    bool stream;       // indefinite-length BER
    const char* cipher;
    PeerKey ownKey;
};

class CryptoInteropIncoming : public CryptoInterop,
                              public testing::WithParamInterface<IncomingCase> {};

// openssl encrypts for three recipients with our identity in the middle. The middleware must find
// its own entry among the others and decrypt with the queued password.
TEST_P(CryptoInteropIncoming, WeOpenOpensslEnvelope) {
    const IncomingCase& c = GetParam();
    // The cipher given to Start only matters when the middleware encrypts; here the envelope's
    // cipher is chosen by openssl from the case.
    Start("AES-256-CBC");
    PeerIdentity own = env_->AddOwnIdentity("me@example.org", c.ownKey, "pw");
    // Strangers are made outside keys/ and certs/, so the middleware holds no key for either of
    // them.
    PeerIdentity other = env_->MakeStranger("other@example.org", PeerKey::Rsa);
    PeerIdentity third = env_->MakeStranger("third@example.org", PeerKey::Ec);
    // 100003 is not a multiple of 16 (100003 = 6250 × 16 + 3), so the final cipher block is only
    // partly filled by data.
    auto plain = cryptotest::WritePattern(env_->work() / "in.bin", 100003);
    auto sealed = env_->work() / "in.p7m";
    std::vector<std::string> argv = {openssl_,        "cms",      "-encrypt",     "-binary",
                                     c.cipher,        "-in",      plain.string(), "-out",
                                     sealed.string(), "-outform", c.form};
    // The recipient certificate files are inserted after every option, as trailing arguments of
    // openssl cms.
    if (c.stream)
        argv.push_back("-stream");
    // The own identity is not the first recipient.
    argv.insert(argv.end(),
                {other.certificate.string(), own.certificate.string(), third.certificate.string()});
    auto made = Run(argv);
    ASSERT_EQ(made.exitCode, 0) << made.output;

    // The password is queued before Decrypt, because the key library asks the scripted dialogs for
    // it while decrypting.
    env_->dialogs().AnswerPassword("pw");
    auto opened = env_->work() / "out.bin";
    ASSERT_EQ(Decrypt(sealed, opened), KAVEM_S_OK);
    EXPECT_TRUE(testsupport::ReadFile(opened) == testsupport::ReadFile(plain));
    // The decrypted file must be readable and writable by the owner only.
    EXPECT_EQ(cryptotest::PermissionsOf(opened), 0600u);
}

// The cases cover DER, PEM and S/MIME, streamed and not, AES-128, AES-256 in CBC and GCM, and
// triple DES, with both key types for our identity.
INSTANTIATE_TEST_SUITE_P(
    Crypto, CryptoInteropIncoming,
    testing::Values(IncomingCase{"DerRsa", "DER", false, "-aes256", PeerKey::Rsa},
                    IncomingCase{"DerStreamEc", "DER", true, "-aes256", PeerKey::Ec},
                    IncomingCase{"PemRsaAes128", "PEM", false, "-aes128", PeerKey::Rsa},
                    IncomingCase{"PemStreamEc", "PEM", true, "-aes256", PeerKey::Ec},
                    IncomingCase{"SmimeEc", "SMIME", false, "-aes256", PeerKey::Ec},
                    IncomingCase{"SmimeStreamRsa", "SMIME", true, "-aes256", PeerKey::Rsa},
                    IncomingCase{"DerGcmEc", "DER", false, "-aes-256-gcm", PeerKey::Ec},
                    IncomingCase{"SmimeStreamGcmRsa", "SMIME", true, "-aes-256-gcm", PeerKey::Rsa},
                    IncomingCase{"DerTripleDesRsa", "DER", false, "-des3", PeerKey::Rsa}),
    [](const auto& info) { return std::string(info.param.name); });

// One broken-envelope case: how openssl writes the envelope, how much of it is cut off, whether we
// are a recipient, and the code that Decrypt must return.
struct BrokenCase {
    const char* name;
    const char* form;
    const char* cipher;
    int cutFromEnd;        // bytes removed at the end (0: none)
    bool forSomebodyElse;  // the own identity is not a recipient
    std::int32_t expected;
};

class CryptoInteropBroken : public CryptoInterop, public testing::WithParamInterface<BrokenCase> {};

// A damaged or foreign envelope must be refused with its code, and no output or leftover file may
// be written.
TEST_P(CryptoInteropBroken, IsRefusedWithoutOutput) {
    const BrokenCase& c = GetParam();
    Start("AES-256-CBC");
    PeerIdentity own = env_->AddOwnIdentity("me@example.org", PeerKey::Ec, "pw");
    PeerIdentity other = env_->MakeStranger("other@example.org", PeerKey::Ec);
    auto plain = cryptotest::WritePattern(env_->work() / "b.bin", 50000);
    auto sealed = env_->work() / "b.p7m";
    // With forSomebodyElse set, the stranger's certificate is given twice, so our certificate
    // never appears among the recipients.
    auto made =
        Run({openssl_, "cms", "-encrypt", "-binary", "-stream", c.cipher, "-in", plain.string(),
             "-out", sealed.string(), "-outform", c.form, other.certificate.string(),
             c.forSomebodyElse ? other.certificate.string() : own.certificate.string()});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    // The cut must stay below the file size. For example, StreamContentCut removes 20000 bytes
    // from an envelope that encloses 50000 bytes of content.
    if (c.cutFromEnd > 0) {
        std::string bytes = testsupport::ReadFile(sealed);
        bytes.resize(bytes.size() - static_cast<size_t>(c.cutFromEnd));
        testsupport::WriteFile(sealed, bytes);
    }
    env_->dialogs().AnswerPassword("pw");
    auto opened = env_->work() / "b.out";
    EXPECT_EQ(Decrypt(sealed, opened), c.expected);
    EXPECT_FALSE(fs::exists(opened));
    // Exactly two files may remain under work, b.bin and b.p7m; any third file would be temporary
    // or partial output.
    EXPECT_EQ(cryptotest::FilesBelow(env_->work()).size(), 2u);
}

// A file not addressed to us must fail with KAVEM_E_NO_PRIVATE_KEY; every truncation must fail
// with KAVEM_E_DAMAGED.
INSTANTIATE_TEST_SUITE_P(
    Crypto, CryptoInteropBroken,
    testing::Values(
        BrokenCase{"NotForUs", "DER", "-aes256", 0, true, KAVEM_E_NO_PRIVATE_KEY},
        // Cut inside the end-of-contents markers, inside the content, inside base64 text.
        BrokenCase{"StreamEndMissing", "DER", "-aes256", 3, false, KAVEM_E_DAMAGED},
        BrokenCase{"StreamContentCut", "DER", "-aes256", 20000, false, KAVEM_E_DAMAGED},
        BrokenCase{"GcmTagCut", "DER", "-aes-256-gcm", 12, false, KAVEM_E_DAMAGED},
        BrokenCase{"SmimeCut", "SMIME", "-aes256", 3000, false, KAVEM_E_DAMAGED}),
    [](const auto& info) { return std::string(info.param.name); });

// gpgsm with a private GNUPGHOME; its agent is stopped at the end.
class CryptoInteropGpgsm : public CryptoInterop {
  protected:
    void SetUp() override {
        CryptoInterop::SetUp();
        // The base SetUp may have skipped or failed (for example, openssl missing), in which case
        // env_ is null and nothing more may run.
        if (IsSkipped() || HasFatalFailure())
            return;
        gpgsm_ = testsupport::FindProgram("gpgsm");
        gpgconf_ = testsupport::FindProgram("gpgconf");
        // gpgconf is needed as well as gpgsm, because TearDown uses it to stop the agent.
        if (gpgsm_.empty() || gpgconf_.empty()) {
            if (testsupport::InCi())
                FAIL() << "peer program missing under CI: gpgsm";
            GTEST_SKIP() << "gpgsm missing";
        }
        // The gnupg home sits in the environment's temporary folder next to work, so files created
        // by gpgsm and its agent never show up in work().
        home_ = env_->work().parent_path() / "gnupg";
        fs::create_directories(home_);
        // The home is limited to its owner, as gnupg expects for its home directory.
        fs::permissions(home_, fs::perms::owner_all);
        // This lets the agent accept passphrases from gpgsm's loopback pinentry mode, which every
        // Gpgsm call requests. Without it, the passphrases piped on descriptor 0 would not reach
        // the agent.
        testsupport::WriteFile(home_ / "gpg-agent.conf", "allow-loopback-pinentry\n");
    }
    void TearDown() override {
        // The agent is killed only if SetUp got as far as setting both the tool and the home, so a
        // skipped test never runs gpgconf with an empty home.
        if (!gpgconf_.empty() && !home_.empty())
            Run({gpgconf_, "--homedir", home_.string(), "--kill", "gpg-agent"});
        CryptoInterop::TearDown();
    }

    // Every call runs in batch mode with the private home and loopback pinentry. Revocation-list
    // and policy checks are turned off, so the self-made test certificates are accepted without
    // them. input is given to the command as its standard input.
    testsupport::CommandResult Gpgsm(std::vector<std::string> arguments,
                                     const std::string& input = "") {
        std::vector<std::string> argv = {gpgsm_,
                                         "--homedir",
                                         home_.string(),
                                         "--batch",
                                         "--pinentry-mode",
                                         "loopback",
                                         "--disable-crl-checks",
                                         "--disable-policy-checks"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return testsupport::RunCommand(argv, input);
    }

    // gpgsm of Debian 12 reads PKCS#12 only with the older PBE-SHA1-3DES key protection, so the
    // identity is handed to it in that form.
    void ImportIntoGpgsm(const PeerIdentity& identity) {
        // The PKCS#12 file is written beside work, not in it, and is protected with the passphrase
        // "gpw".
        auto p12 = env_->work().parent_path() / "for-gpgsm.p12";
        // -certpbe NONE leaves the certificates unencrypted, while the key gets the PBE-SHA1-3DES
        // protection and a SHA-1 MAC.
        auto exported =
            Run({openssl_, "pkcs12", "-export", "-inkey", identity.key.string(), "-in",
                 identity.certificate.string(), "-out", p12.string(), "-passout", "pass:gpw",
                 "-certpbe", "NONE", "-keypbe", "PBE-SHA1-3DES", "-macalg", "sha1"});
        ASSERT_EQ(exported.exitCode, 0) << exported.output;
        // --passphrase-fd 0 makes gpgsm read "gpw" from the input given here.
        auto imported = Gpgsm({"--passphrase-fd", "0", "--import", p12.string()}, "gpw\n");
        ASSERT_EQ(imported.exitCode, 0) << imported.output;
        // Lists the certificate's SHA-1 fingerprint in trustlist.txt, so gpgsm accepts the
        // self-made certificate as trusted.
        auto fingerprint = Run({openssl_, "x509", "-in", identity.certificate.string(), "-noout",
                                "-fingerprint", "-sha1"});
        // openssl prints a line such as "SHA1 Fingerprint=AB:CD:…". The text after the first '='
        // is kept, up to the line end, giving "AB:CD:…".
        std::string value = fingerprint.output.substr(fingerprint.output.find('=') + 1);
        value = value.substr(0, value.find_first_of("\r\n"));
        testsupport::WriteFile(home_ / "trustlist.txt", value + " S relax\n");
    }

    std::string gpgsm_;
    std::string gpgconf_;
    fs::path home_;
};

// The contact's identity is both in our certs/ and imported into gpgsm. gpgsm must decrypt what
// the middleware encrypted for it.
TEST_F(CryptoInteropGpgsm, GpgsmOpensOurEnvelope) {
    Start("AES-256-CBC");
    env_->AddOwnIdentity("me@example.org", PeerKey::Ec, "pw");
    PeerIdentity peer = env_->AddContact("gpg@example.org", PeerKey::Rsa);
    ASSERT_NO_FATAL_FAILURE(ImportIntoGpgsm(peer));
    auto plain = cryptotest::WritePattern(env_->work() / "g.bin", 30000);
    auto sealed = env_->work() / "g.bin.P7M";
    ASSERT_EQ(Encrypt("me@example.org", plain, {"gpg@example.org"}, sealed), KAVEM_S_OK);
    // gpgsm writes its output outside work().
    auto opened = env_->work().parent_path() / "by-gpgsm.bin";
    auto result =
        Gpgsm({"--passphrase-fd", "0", "--output", opened.string(), "--decrypt", sealed.string()},
              "gpw\n");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(testsupport::ReadFile(opened) == testsupport::ReadFile(plain));
}

// Our own RSA identity is imported into gpgsm as well, so gpgsm can encrypt for it by address. The
// middleware then opens the result with the key in keys/ and the password "pw".
TEST_F(CryptoInteropGpgsm, WeOpenGpgsmEnvelope) {
    Start("AES-256-CBC");
    PeerIdentity own = env_->AddOwnIdentity("me@example.org", PeerKey::Rsa, "pw");
    ASSERT_NO_FATAL_FAILURE(ImportIntoGpgsm(own));
    auto plain = cryptotest::WritePattern(env_->work() / "h.bin", 30001);
    auto sealed = env_->work() / "h.p7m";
    auto made =
        Gpgsm({"--output", sealed.string(), "--encrypt", "-r", "me@example.org", plain.string()});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    env_->dialogs().AnswerPassword("pw");
    auto opened = env_->work() / "h.out";
    ASSERT_EQ(Decrypt(sealed, opened), KAVEM_S_OK);
    EXPECT_TRUE(testsupport::ReadFile(opened) == testsupport::ReadFile(plain));
}

}  // namespace
