// Identities on PKCS#11 tokens (SoftHSM2 tokens made by the test), through the binding and the
// loaded plugin as the program uses them: listing, PIN questions, decryption with the private
// key on the token, and the token's own failures.
#include <gtest/gtest.h>
#include <openssl/pem.h>

#include "crypto/kavem/kavem_codes.h"
#include "crypto/key_mgr_ex.h"
#include "crypto/keylib/kavem_error_text.h"
#include "crypto/keylib/key_library.h"
#include "crypto/keylib/pkcs11_modules.h"
#include "crypto/keylib/private_key_list.h"
#include "crypto/keylib/token_identities.h"
#include "crypto/keylib/token_import.h"
#include "crypto/middleware_adapter.h"
#include "tests/crypto/kavem_fixture.h"
#include "tests/crypto/softhsm_token.h"
#include "tests/support/peers.h"

namespace {

using cryptotest::PeerIdentity;
using cryptotest::PeerKey;
using cryptotest::SoftHsmTokens;
namespace fs = std::filesystem;

// The user PIN of every token made here, and the answer queued whenever a test wants the PIN to be
// right.
constexpr const char* kPin = "2468";

class CryptoTokens : public testing::Test {
  protected:
    void SetUp() override {
        // Missing tools fail the test under CI and skip it everywhere else.
        if (!SoftHsmTokens::Available() || testsupport::FindProgram("openssl").empty()) {
            if (testsupport::InCi())
                FAIL() << "peer programs missing under CI: softhsm2-util, pkcs11-tool, openssl";
            GTEST_SKIP() << "softhsm2-util, pkcs11-tool or openssl missing";
        }
        openssl_ = testsupport::FindProgram("openssl");
        tokens_ = std::make_unique<SoftHsmTokens>();
        env_ = std::make_unique<cryptotest::KavemEnvironment>();
        binding_ = std::make_unique<crypto::CKeyMgrEx>(ORVO_TEST_KAVEM_PLUGIN);
        // Setup stops here if the plugin could not be bound, before Startup is called on it.
        ASSERT_TRUE(binding_->IsBound());
        env_->WriteCommonSe("AES-256-CBC");
        ASSERT_EQ(binding_->Startup(env_->commonSe().string()), KAVEM_S_OK);
    }

    void TearDown() override {
        // Some tests change these process-wide settings; resetting them here keeps them from
        // reaching the next test.
        keylib::SetUnlockScopeSource(nullptr);
        keylib::SetTokenModulePath("");
        // Released in the reverse order of SetUp, so the token environment is restored last.
        binding_.reset();
        env_.reset();
        tokens_.reset();
    }

    // A token `label` holding a new identity for `email`.
    PeerIdentity OnToken(const std::string& label, const std::string& email, PeerKey kind,
                         const std::string& idHex = "01") {
        PeerIdentity identity = env_->MakeStranger(email, kind);
        // EXPECT rather than ASSERT lets the helper return the identity even when a step fails,
        // with the tool's output printed.
        EXPECT_TRUE(tokens_->InitToken(label, kPin)) << tokens_->lastOutput();
        EXPECT_TRUE(tokens_->Import(label, kPin, identity, idHex)) << tokens_->lastOutput();
        return identity;
    }

    // Creates an encrypt task for the own identity and, if creation succeeds, executes it into
    // `output`.
    std::int32_t Encrypt(const std::string& own, const fs::path& source, const fs::path& output) {
        crypto::KeyMgrExMiddleware middleware(*binding_);
        engine::TaskHandle handle = 0;
        std::int32_t result = middleware.CreateEncryptTask(own, source.string(), &handle);
        // A negative result from creating the task is returned unchanged, and the task is not
        // executed.
        return result < 0 ? result : middleware.ExecuteTaskToFile(handle, output.string());
    }

    std::int32_t Decrypt(const fs::path& source, const fs::path& output) {
        crypto::KeyMgrExMiddleware middleware(*binding_);
        engine::TaskHandle handle = 0;
        std::int32_t result = middleware.CreateDecryptTask(source.string(), &handle);
        // Same as Encrypt, but the task runs through the reporting execute call.
        return result < 0 ? result : middleware.ExecuteTaskToFileAndReport(handle, output.string());
    }

    // An envelope for the certificate made by the openssl program.
    fs::path SealWithOpenssl(const fs::path& plain, const fs::path& certificate,
                             const std::vector<std::string>& keyOptions = {}) {
        // The envelope is written next to the plain file, with .P7M added to its name.
        fs::path sealed = plain.string() + ".P7M";
        std::vector<std::string> argv = {openssl_,
                                         "cms",
                                         "-encrypt",
                                         "-binary",
                                         "-aes-256-cbc",
                                         "-in",
                                         plain.string(),
                                         "-out",
                                         sealed.string(),
                                         "-outform",
                                         "DER",
                                         "-recip",
                                         certificate.string()};
        // The options come after -recip, so openssl applies them to that recipient's key.
        argv.insert(argv.end(), keyOptions.begin(), keyOptions.end());
        auto made = testsupport::RunCommand(argv);
        EXPECT_EQ(made.exitCode, 0) << made.output;
        return sealed;
    }

    std::vector<keylib::PasswordRequest> pinRequests() const {
        std::vector<keylib::PasswordRequest> pins;
        for (const auto& request : env_->dialogs().passwordRequests()) {
            // Only questions for a token PIN are counted; other password questions are left out.
            if (request.forPin())
                pins.push_back(request);
        }
        return pins;
    }

    std::string openssl_;
    std::unique_ptr<SoftHsmTokens> tokens_;
    std::unique_ptr<cryptotest::KavemEnvironment> env_;
    std::unique_ptr<crypto::CKeyMgrEx> binding_;
};

TEST_F(CryptoTokens, ListsTheIdentitiesOfEveryTokenWithWhereTheyLive) {
    OnToken("card-a", "alice@example.org", PeerKey::Rsa, "0a");
    OnToken("card-b", "bob@example.org", PeerKey::Ec, "0b");

    // Lists the identities on every token the registered module sees: alice first, then bob.
    tokens::TokenListing listing = tokens::ListTokenIdentities();
    ASSERT_EQ(listing.identities.size(), 2u);
    const auto& alice = listing.identities[0];
    const auto& bob = listing.identities[1];
    EXPECT_EQ(alice.identity, "alice@example.org");
    EXPECT_EQ(alice.tokenLabel, "card-a");
    EXPECT_EQ(alice.uri.rfind("pkcs11:", 0), 0u) << alice.uri;
    EXPECT_NE(alice.uri.find("token=card-a"), std::string::npos) << alice.uri;
    // The object id 0a appears percent-encoded in the URI.
    EXPECT_NE(alice.uri.find("id=%0A"), std::string::npos) << alice.uri;
    EXPECT_EQ(bob.identity, "bob@example.org");
    EXPECT_EQ(bob.tokenLabel, "card-b");
    // FindByUri returns a pointer into the listing itself, or nullptr for a URI that matches no
    // identity.
    EXPECT_EQ(tokens::FindByUri(listing.identities, bob.uri), &bob);
    EXPECT_EQ(tokens::FindByUri(listing.identities, "pkcs11:token=card-c"), nullptr);

    // The private-key list holds them with the place of their key.
    keylib::PrivateKeyList keys;
    // With no source, Fill reads the key library, which now includes the token identities; each
    // one's location text names its token's label.
    keys.Fill();
    std::vector<std::pair<std::string, std::string>> shown;
    for (const auto& entry : keys)
        shown.emplace_back(entry.identity, entry.location);
    EXPECT_EQ(shown,
              (std::vector<std::pair<std::string, std::string>>{
                  {"alice@example.org", "令牌“card-a”"}, {"bob@example.org", "令牌“card-b”"}}));
}

TEST_F(CryptoTokens, CertificateWithoutKeyOrAddressIsNoIdentity) {
    PeerIdentity alice = OnToken("card", "alice@example.org", PeerKey::Rsa, "01");
    // A certificate alone (a CA, somebody else's) on a token that shows its keys freely.
    PeerIdentity other = env_->MakeStranger("other@example.org", PeerKey::Rsa);
    // Written directly with pkcs11-tool: a certificate with id 02 and no matching private key.
    auto made = testsupport::RunCommand(
        {testsupport::FindProgram("pkcs11-tool"), "--module", SoftHsmTokens::ModulePath(),
         "--token-label", "card", "--login", "--pin", kPin, "--write-object",
         other.certificate.string(), "--type", "cert", "--id", "02"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    // Reloaded so the listing sees the new object.
    tokens::ReloadModules();
    tokens::TokenListing listing = tokens::ListTokenIdentities();
    // The token hides its keys until the PIN is given, so a certificate with an id stands for
    // its key until then; the login finds none for other@ and says so.
    ASSERT_EQ(listing.identities.size(), 2u);
    auto plain = cryptotest::WritePattern(env_->work() / "x.bin", 1000);
    auto sealed = SealWithOpenssl(plain, other.certificate);
    env_->dialogs().AnswerPassword(kPin);
    EXPECT_EQ(Decrypt(sealed, env_->work() / "x.out"), KAVEM_E_NO_PRIVATE_KEY);
    EXPECT_FALSE(fs::exists(env_->work() / "x.out"));
}

struct RoundTripCase {
    const char* name;
    PeerKey kind;
};

class CryptoTokenRoundTrip : public CryptoTokens,
                             public testing::WithParamInterface<RoundTripCase> {};

TEST_P(CryptoTokenRoundTrip, EncryptsForTheTokenIdentityAndDecryptsOnTheToken) {
    OnToken("my-card", "me@example.org", GetParam().kind);
    keylib::PrivateKeyList keys;
    keys.Fill();  // lists the identity, and keeps its certificate for envelopes
    auto plain = cryptotest::WritePattern(env_->work() / "report.doc", 300001);
    auto sealed = env_->work() / "report.doc.P7M";
    ASSERT_EQ(Encrypt("me@example.org", plain, sealed), KAVEM_S_OK);

    env_->dialogs().AnswerPassword(kPin);
    auto opened = env_->work() / "opened.doc";
    // Decryption asks for the PIN through the scripted dialogs, and the private key on the token
    // opens the envelope.
    ASSERT_EQ(Decrypt(sealed, opened), KAVEM_S_OK);
    EXPECT_TRUE(testsupport::ReadFile(opened) == testsupport::ReadFile(plain));
    auto pins = pinRequests();
    // Exactly one question, naming the identity and the token label and not marked as a retry.
    ASSERT_EQ(pins.size(), 1u);
    EXPECT_EQ(pins[0].identity, "me@example.org");
    EXPECT_EQ(pins[0].token, "my-card");
    EXPECT_FALSE(pins[0].previousWasWrong);
}

INSTANTIATE_TEST_SUITE_P(Crypto, CryptoTokenRoundTrip,
                         testing::Values(RoundTripCase{"Rsa", PeerKey::Rsa},
                                         RoundTripCase{"EcP256", PeerKey::Ec}),
                         [](const auto& info) { return std::string(info.param.name); });

struct OpensslCase {
    const char* name;
    PeerKey kind;
    std::vector<std::string> keyOptions;
};

class CryptoTokenOpenssl : public CryptoTokens, public testing::WithParamInterface<OpensslCase> {};

TEST_P(CryptoTokenOpenssl, OpensTheEnvelopeOfTheOpensslProgram) {
    const OpensslCase& c = GetParam();
    PeerIdentity me = OnToken("card", "me@example.org", c.kind);
    auto plain = cryptotest::WritePattern(env_->work() / "in.bin", 65537);
    auto sealed = SealWithOpenssl(plain, me.certificate, c.keyOptions);
    if (!c.keyOptions.empty()) {
        auto parsed = testsupport::RunCommand(
            {openssl_, "asn1parse", "-inform", "DER", "-in", sealed.string()});
        // For the OAEP case the envelope must name rsaesOaep, which shows the option took effect.
        EXPECT_NE(parsed.output.find("rsaesOaep"), std::string::npos) << parsed.output;
    }
    env_->dialogs().AnswerPassword(kPin);
    auto opened = env_->work() / "out.bin";
    ASSERT_EQ(Decrypt(sealed, opened), KAVEM_S_OK);
    EXPECT_TRUE(testsupport::ReadFile(opened) == testsupport::ReadFile(plain));
}

INSTANTIATE_TEST_SUITE_P(
    Crypto, CryptoTokenOpenssl,
    testing::Values(OpensslCase{"RsaPkcs1", PeerKey::Rsa, {}},
                    OpensslCase{"RsaOaep", PeerKey::Rsa, {"-keyopt", "rsa_padding_mode:oaep"}},
                    OpensslCase{"Ecdh", PeerKey::Ec, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CryptoTokens, WrongPinIsAskedAgainThenTheRightOneOpens) {
    PeerIdentity me = OnToken("card", "me@example.org", PeerKey::Rsa);
    auto plain = cryptotest::WritePattern(env_->work() / "a.bin", 5000);
    auto sealed = SealWithOpenssl(plain, me.certificate);
    // The first queued answer is wrong, the second is right.
    env_->dialogs().AnswerPassword("1111");
    env_->dialogs().AnswerPassword(kPin);
    ASSERT_EQ(Decrypt(sealed, env_->work() / "a.out"), KAVEM_S_OK);
    auto pins = pinRequests();
    // The retry question is flagged as following a wrong PIN and numbered as attempt 2.
    ASSERT_EQ(pins.size(), 2u);
    EXPECT_FALSE(pins[0].previousWasWrong);
    EXPECT_TRUE(pins[1].previousWasWrong);
    EXPECT_EQ(pins[1].attempt, 2);
}

TEST_F(CryptoTokens, ThreeWrongPinsFailWithTheirOwnTextAndNoOutput) {
    PeerIdentity me = OnToken("card", "me@example.org", PeerKey::Ec);
    auto plain = cryptotest::WritePattern(env_->work() / "a.bin", 5000);
    auto sealed = SealWithOpenssl(plain, me.certificate);
    // Three wrong answers are queued; decryption gives up after the third and does not ask a
    // fourth time.
    for (const char* wrong : {"1111", "2222", "3333"})
        env_->dialogs().AnswerPassword(wrong);
    EXPECT_EQ(Decrypt(sealed, env_->work() / "a.out"), KAVEM_E_WRONG_PIN);
    EXPECT_EQ(pinRequests().size(), 3u);
    EXPECT_FALSE(fs::exists(env_->work() / "a.out"));
    // The error text for a wrong PIN contains the identity it was given.
    EXPECT_EQ(keylib::KavemErrorText(KAVEM_E_WRONG_PIN, "me@example.org"),
              "令牌上“me@example.org”的PIN码错误！");
}

TEST_F(CryptoTokens, CancelledPinQuestionCancelsWithoutOutput) {
    PeerIdentity me = OnToken("card", "me@example.org", PeerKey::Rsa);
    auto sealed =
        SealWithOpenssl(cryptotest::WritePattern(env_->work() / "a.bin", 10), me.certificate);
    env_->dialogs().AnswerPassword(std::nullopt);
    EXPECT_EQ(Decrypt(sealed, env_->work() / "a.out"), KAVEM_E_CANCELLED);
    EXPECT_FALSE(fs::exists(env_->work() / "a.out"));
}

TEST_F(CryptoTokens, GroupAsksThePinOnceWhenEveryDecryptionAsks) {
    PeerIdentity me = OnToken("card", "me@example.org", PeerKey::Rsa);
    keylib::SetDecEnabled(0);  // "ask at every decryption": the group is one decryption
    // Every task maps to unlock scope 7, so the three decryptions below form one group and share a
    // single PIN answer.
    keylib::SetUnlockScopeSource([](std::uint32_t) { return keylib::UnlockScope{7}; });
    std::vector<fs::path> sealed;
    for (int i = 0; i < 3; ++i) {
        auto plain =
            cryptotest::WritePattern(env_->work() / ("f" + std::to_string(i)), 3000, i + 1);
        sealed.push_back(SealWithOpenssl(plain, me.certificate));
    }
    // Only one PIN answer is queued for all three decryptions.
    env_->dialogs().AnswerPassword(kPin);
    for (int i = 0; i < 3; ++i) {
        auto opened = env_->work() / ("o" + std::to_string(i));
        ASSERT_EQ(Decrypt(sealed[i], opened), KAVEM_S_OK) << i;
        EXPECT_TRUE(testsupport::ReadFile(opened) ==
                    testsupport::ReadFile(env_->work() / ("f" + std::to_string(i))));
    }
    EXPECT_EQ(pinRequests().size(), 1u);

    // The next decryption is another group: the PIN is asked again.
    keylib::EndUnlockScope(7);
    keylib::SetUnlockScopeSource([](std::uint32_t) { return keylib::UnlockScope{8}; });
    env_->dialogs().AnswerPassword(kPin);
    ASSERT_EQ(Decrypt(sealed[0], env_->work() / "again"), KAVEM_S_OK);
    EXPECT_EQ(pinRequests().size(), 2u);
}

TEST_F(CryptoTokens, TokenGoneInTheMiddleOfAGroupFailsThatTaskAloneWithoutOutput) {
    PeerIdentity me = OnToken("card", "me@example.org", PeerKey::Ec);
    // All tasks fall in scope 3, so the three decryptions below form one group.
    keylib::SetUnlockScopeSource([](std::uint32_t) { return keylib::UnlockScope{3}; });
    std::vector<fs::path> sealed;
    for (int i = 0; i < 3; ++i) {
        auto plain =
            cryptotest::WritePattern(env_->work() / ("f" + std::to_string(i)), 2000, i + 1);
        sealed.push_back(SealWithOpenssl(plain, me.certificate));
    }
    env_->dialogs().AnswerPassword(kPin);
    ASSERT_EQ(Decrypt(sealed[0], env_->work() / "o0"), KAVEM_S_OK);

    // The reader drops every session, as when the token is pulled out.
    auto listing = tokens::ListTokenIdentities();
    ASSERT_EQ(listing.identities.size(), 1u);
    const auto& onToken = listing.identities[0];
    // Closing every session on the token's slot through its module is how this test pulls the
    // token out.
    ASSERT_EQ(onToken.module->C_CloseAllSessions(onToken.slot), CKR_OK);

    // Only this task fails; it asks no PIN and writes nothing.
    EXPECT_EQ(Decrypt(sealed[1], env_->work() / "o1"), KAVEM_E_TOKEN_REMOVED);
    EXPECT_FALSE(fs::exists(env_->work() / "o1"));
    EXPECT_NE(
        keylib::KavemErrorText(KAVEM_E_TOKEN_REMOVED, sealed[1].string()).find("令牌已被拔出"),
        std::string::npos);

    // Back in its slot: the group goes on, asking the PIN again.
    env_->dialogs().AnswerPassword(kPin);
    // Still in scope 3: the group goes on, but the PIN is asked again because the sessions were
    // closed.
    ASSERT_EQ(Decrypt(sealed[2], env_->work() / "o2"), KAVEM_S_OK);
    EXPECT_TRUE(testsupport::ReadFile(env_->work() / "o2") ==
                testsupport::ReadFile(env_->work() / "f2"));
    // Two questions in all: one for the first decryption, none for the failed one and one for the
    // third.
    EXPECT_EQ(pinRequests().size(), 2u);
}

// The configured module sees a token the registered modules do not: taken out of the
// configuration, its identity is gone; named but missing, the failure says which module.
TEST_F(CryptoTokens, ConfiguredModuleIsUsedUntilItIsTakenOutOrLost) {
    // This module shows only the private store's tokens; until it is configured, the listing below
    // must be empty.
    const std::string module = tokens_->PrivateModule(ORVO_TEST_PIN_COUNTER_MODULE);
    ASSERT_FALSE(module.empty());
    PeerIdentity me = env_->MakeStranger("me@example.org", PeerKey::Rsa);
    // The token and its identity go into the private store, which only the configured module sees.
    ASSERT_TRUE(tokens_->InitToken("vendor-card", kPin, SoftHsmTokens::Store::Private));
    ASSERT_TRUE(tokens_->Import("vendor-card", kPin, me, "01", SoftHsmTokens::Store::Private))
        << tokens_->lastOutput();
    EXPECT_TRUE(tokens::ListTokenIdentities().identities.empty());

    // Once the module is named, its token appears in the listing, which reports the module's file
    // name.
    keylib::SetTokenModulePath(module);
    auto listing = tokens::ListTokenIdentities();
    ASSERT_EQ(listing.identities.size(), 1u);
    EXPECT_EQ(listing.identities[0].tokenLabel, "vendor-card");
    EXPECT_EQ(listing.identities[0].moduleName, fs::path(module).filename().string());
    auto plain = cryptotest::WritePattern(env_->work() / "a.bin", 100);
    auto sealed = SealWithOpenssl(plain, me.certificate);
    env_->dialogs().AnswerPassword(kPin);
    ASSERT_EQ(Decrypt(sealed, env_->work() / "a.out"), KAVEM_S_OK);
    EXPECT_EQ(pinRequests().size(), 1u);

    // Taken out of the configuration (keys unlocked before are forgotten with the folder).
    keylib::SetComonseFilePath(env_->data().string());
    keylib::SetTokenModulePath("");
    EXPECT_TRUE(tokens::ListTokenIdentities().identities.empty());
    // With no module that sees the token, the key is not found and no PIN is asked.
    EXPECT_EQ(Decrypt(sealed, env_->work() / "b.out"), KAVEM_E_NO_PRIVATE_KEY);

    // Named, but the file is gone.
    const std::string missing = (tokens_->folder() / "gone-pkcs11.so").string();
    // A path in the token folder that is never created.
    keylib::SetTokenModulePath(missing);
    EXPECT_EQ(Decrypt(sealed, env_->work() / "c.out"), KAVEM_E_TOKEN_MODULE);
    EXPECT_FALSE(fs::exists(env_->work() / "c.out"));
    std::int32_t code = 0;
    // GetLastFailure fills in the code and a detail text limited to the size passed.
    char detail[KAVEM_PATH_SIZE] = {};
    KavemInterface* api = binding_->Interface();
    api->vtbl->GetLastFailure(api, &code, detail, sizeof detail);
    EXPECT_EQ(code, KAVEM_E_TOKEN_MODULE);
    // The detail names the missing module path.
    EXPECT_NE(std::string(detail).find(missing), std::string::npos) << detail;
    EXPECT_EQ(keylib::KavemErrorText(KAVEM_E_TOKEN_MODULE, "x.so"), "无法加载令牌模块“x.so”！");
    // Still one PIN question: neither of the two failed decryptions asked.
    EXPECT_EQ(pinRequests().size(), 1u);
}

}  // namespace

namespace {

// SoftHSM2 locks no PIN: the module in front of it counts wrong PINs as a card does.
class CryptoTokenPinCounter : public CryptoTokens {
  protected:
    void SetUp() override {
        CryptoTokens::SetUp();
        // A skipped or failed base setup leaves no tokens to configure.
        if (IsSkipped() || HasFatalFailure())
            return;
        const std::string module = tokens_->PrivateModule(ORVO_TEST_PIN_COUNTER_MODULE);
        ASSERT_FALSE(module.empty());
        // Every test of this fixture goes through the counting module in front of the private
        // store.
        keylib::SetTokenModulePath(module);
    }

    PeerIdentity OnCountingToken(const std::string& email, PeerKey kind) {
        PeerIdentity identity = env_->MakeStranger(email, kind);
        // The token is always named card and sits in the private store, which only the counting
        // module sees.
        EXPECT_TRUE(tokens_->InitToken("card", kPin, SoftHsmTokens::Store::Private));
        EXPECT_TRUE(tokens_->Import("card", kPin, identity, "01", SoftHsmTokens::Store::Private))
            << tokens_->lastOutput();
        return identity;
    }
};

TEST_F(CryptoTokenPinCounter, LastTryIsToldAndALockedPinIsNotAskedAgain) {
    PeerIdentity me = OnCountingToken("me@example.org", PeerKey::Rsa);
    auto plain = cryptotest::WritePattern(env_->work() / "a.bin", 3000);
    auto sealed = SealWithOpenssl(plain, me.certificate);

    // Two wrong PINs, then the user gives up: the token now has one try left.
    env_->dialogs().AnswerPassword("1111");
    env_->dialogs().AnswerPassword("2222");
    // The third question is cancelled, so the count of wrong PINs stops at two.
    env_->dialogs().AnswerPassword(std::nullopt);
    EXPECT_EQ(Decrypt(sealed, env_->work() / "a.out"), KAVEM_E_CANCELLED);
    auto pins = pinRequests();
    ASSERT_EQ(pins.size(), 3u);
    // Before any wrong PIN the tries left are unknown; after two wrong PINs the token reports one.
    EXPECT_EQ(pins[0].triesLeft, keylib::kTriesUnknown);
    EXPECT_EQ(pins[2].triesLeft, 1);

    // The third wrong PIN locks it; the text says so and nothing more is asked.
    env_->dialogs().AnswerPassword("3333");
    // Only 3333 is used: it locks the PIN, the decryption ends with KAVEM_E_PIN_LOCKED, and kPin
    // stays in the script unasked, so the count goes from 3 to 4.
    env_->dialogs().AnswerPassword(kPin);
    EXPECT_EQ(Decrypt(sealed, env_->work() / "a.out"), KAVEM_E_PIN_LOCKED);
    EXPECT_EQ(pinRequests().size(), 4u);
    EXPECT_FALSE(fs::exists(env_->work() / "a.out"));
    EXPECT_NE(keylib::KavemErrorText(KAVEM_E_PIN_LOCKED, "me@example.org").find("已被锁定"),
              std::string::npos);

    // Locked before any question.
    EXPECT_EQ(Decrypt(sealed, env_->work() / "a.out"), KAVEM_E_PIN_LOCKED);
    EXPECT_EQ(pinRequests().size(), 4u);
}

TEST_F(CryptoTokenPinCounter, RightPinAfterWrongOnesOpens) {
    PeerIdentity me = OnCountingToken("me@example.org", PeerKey::Ec);
    auto plain = cryptotest::WritePattern(env_->work() / "a.bin", 3000);
    auto sealed = SealWithOpenssl(plain, me.certificate);
    // Two wrong answers stay below the count that locks the PIN, so the right third answer opens
    // the envelope.
    env_->dialogs().AnswerPassword("1111");
    env_->dialogs().AnswerPassword("2222");
    env_->dialogs().AnswerPassword(kPin);
    ASSERT_EQ(Decrypt(sealed, env_->work() / "a.out"), KAVEM_S_OK);
    EXPECT_TRUE(testsupport::ReadFile(env_->work() / "a.out") == testsupport::ReadFile(plain));
}

}  // namespace

namespace {

struct ImportCase {
    const char* name;
    PeerKey kind;
};

class CryptoTokenImport : public CryptoTokens, public testing::WithParamInterface<ImportCase> {};

// A key file's identity copied onto a token by our own import works there like one written by
// pkcs11-tool; the token refuses to show the key afterwards.
TEST_P(CryptoTokenImport, IdentityCopiedOntoTheTokenDecrypts) {
    ASSERT_TRUE(tokens_->InitToken("new-card", kPin)) << tokens_->lastOutput();
    PeerIdentity me = env_->MakeStranger("me@example.org", GetParam().kind);
    // The key and certificate are read from their PEM files with OpenSSL into owning pointers; the
    // assertion stops the test if either one failed to parse.
    keystore::BioPtr keyFile(BIO_new_file(me.key.c_str(), "r"));
    keystore::EvpPkeyPtr key(PEM_read_bio_PrivateKey(keyFile.get(), nullptr, nullptr, nullptr));
    keystore::BioPtr certificateFile(BIO_new_file(me.certificate.c_str(), "r"));
    keystore::X509Ptr certificate(
        PEM_read_bio_X509(certificateFile.get(), nullptr, nullptr, nullptr));
    ASSERT_TRUE(key && certificate);

    // A wrong PIN and an unknown token label each fail with their own status before the real
    // import.
    EXPECT_EQ(tokens::ImportToToken("pkcs11:token=new-card", key.get(), certificate.get(),
                                    "me@example.org", "0000")
                  .status,
              tokens::TokenImportStatus::WrongPin);
    EXPECT_EQ(tokens::ImportToToken("pkcs11:token=old-card", key.get(), certificate.get(),
                                    "me@example.org", kPin)
                  .status,
              tokens::TokenImportStatus::NoSuchToken);
    tokens::TokenImportResult imported = tokens::ImportToToken(
        "pkcs11:token=new-card", key.get(), certificate.get(), "me@example.org", kPin);
    ASSERT_EQ(imported.status, tokens::TokenImportStatus::Ok) << imported.error;
    // The returned URI names the token and matches the URI the listing reports.
    EXPECT_NE(imported.uri.find("token=new-card"), std::string::npos) << imported.uri;

    auto listing = tokens::ListTokenIdentities();
    ASSERT_EQ(listing.identities.size(), 1u);
    EXPECT_EQ(listing.identities[0].uri, imported.uri);
    // Uses the registered module, because new-card is in the registered store.
    auto shown = testsupport::RunCommand({testsupport::FindProgram("pkcs11-tool"), "--module",
                                          SoftHsmTokens::ModulePath(), "--token-label", "new-card",
                                          "--login", "--pin", kPin, "--list-objects"});
    // The token marks the imported key as sensitive.
    EXPECT_NE(shown.output.find("sensitive"), std::string::npos) << shown.output;

    auto plain = cryptotest::WritePattern(env_->work() / "a.bin", 40000);
    auto sealed = SealWithOpenssl(plain, me.certificate);
    env_->dialogs().AnswerPassword(kPin);
    ASSERT_EQ(Decrypt(sealed, env_->work() / "a.out"), KAVEM_S_OK);
    EXPECT_TRUE(testsupport::ReadFile(env_->work() / "a.out") == testsupport::ReadFile(plain));
}

INSTANTIATE_TEST_SUITE_P(Crypto, CryptoTokenImport,
                         testing::Values(ImportCase{"Rsa", PeerKey::Rsa},
                                         ImportCase{"EcP256", PeerKey::Ec}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A token that refuses raw RSA undoes OAEP itself.
TEST_F(CryptoTokenPinCounter, OaepOpensOnATokenWithoutRawRsa) {
    PeerIdentity me = OnCountingToken("me@example.org", PeerKey::Rsa);
    // Set before the envelope is made and decrypted, and cleared at the end of the test.
    setenv("ORVO_TEST_NO_RAW_RSA", "1", 1);
    auto plain = cryptotest::WritePattern(env_->work() / "a.bin", 7000);
    auto sealed = SealWithOpenssl(plain, me.certificate, {"-keyopt", "rsa_padding_mode:oaep"});
    env_->dialogs().AnswerPassword(kPin);
    EXPECT_EQ(Decrypt(sealed, env_->work() / "a.out"), KAVEM_S_OK);
    EXPECT_TRUE(testsupport::ReadFile(env_->work() / "a.out") == testsupport::ReadFile(plain));
    // PKCS#1 v1.5 needs no raw RSA either (the PIN is asked again: no key is kept).
    auto classic =
        SealWithOpenssl(cryptotest::WritePattern(env_->work() / "b.bin", 700), me.certificate);
    env_->dialogs().AnswerPassword(kPin);
    EXPECT_EQ(Decrypt(classic, env_->work() / "b.out"), KAVEM_S_OK);
    // Only EXPECT checks come before this line, so the variable is always cleared before the test
    // ends.
    unsetenv("ORVO_TEST_NO_RAW_RSA");
}

}  // namespace
