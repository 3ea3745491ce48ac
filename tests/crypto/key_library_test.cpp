/*
 * Tests the key library's entry points through scripted key dialogs and message boxes. It covers
 * asking for a private key from a settings page or for an encrypted envelope, defining a key in
 * given folders, listing own identities as a typed table, and showing failure texts. Every test
 * gets a fresh temporary data folder, and SetUp points the library at it before initialising the
 * module. Identities are created straight in the store, then requested through
 * CallRequirePrivateKey with MatchDer choosing the recipient certificate, while the dialogs object
 * records each question so the tests can count them.
 */
#include "crypto/keylib/key_library.h"

#include <gtest/gtest.h>

#include <openssl/crypto.h>

#include <cstring>
#include <filesystem>

#include "crypto/keylib/cert_identity.h"
#include "crypto/keylib/key_store.h"
#include "tests/crypto/scripted_key_dialogs.h"
#include "tests/support/scripted_message_box.h"
#include "tests/support/temp_dir.h"

namespace {

using cryptotest::EcIdentity;

// Matches exactly one certificate, given as DER in the context.
std::int32_t MatchDer(void* context, const unsigned char* der, std::int32_t length) {
    // The context is the recipient DER string passed to CallRequirePrivateKey. Sizes are compared
    // first so memcmp never reads past either buffer; a DER of a different length returns 0
    // without any byte comparison.
    auto* wanted = static_cast<std::string*>(context);
    return wanted->size() == static_cast<size_t>(length) &&
                   std::memcmp(wanted->data(), der, wanted->size()) == 0
               ? 1
               : 0;
}

// Owns whatever the library writes into raw, so the key and certificate handed out are freed when
// the test scope ends. On failure both stay null, and the OpenSSL free functions do nothing for
// null.
struct HandedKey {
    KavemPrivateKey raw{};
    ~HandedKey() {
        EVP_PKEY_free(raw.key);
        X509_free(raw.certificate);
    }
};

class CryptoKeyLibrary : public testing::Test {
  protected:
    // These setters are free functions, so their values outlive a single test. SetUp resets each
    // one to the same defaults before InitModual runs: this test's folder, unlocked keys not kept
    // for the run, no special message box and no prompt file.
    void SetUp() override {
        keylib::SetComonseFilePath(data_.str());
        keylib::SetDecEnabled(0);
        keylib::SetSpecialMessageBox(nullptr);
        keylib::SetConfigFilePath("");
        keylib::InitModual(0, nullptr);
    }
    // Restores the keep-for-the-run flag and the data path so later tests start from the defaults
    // again.
    void TearDown() override {
        keylib::SetDecEnabled(0);
        keylib::SetComonseFilePath("");
    }

    // Creates an own identity directly in the store; returns its certificate's DER.
    std::string CreateOwn(const std::string& identity, const std::string& password) {
        // Opens the store over the same data folder the library was given in SetUp, so identities
        // created here are visible to the library.
        auto store = keystore::KeyStore::InDataFolder(data_.str());
        keystore::NewIdentityOptions options;
        options.kind = keystore::KeyKind::EcP256;
        auto created = store.CreateIdentity(identity, password, options);
        // EXPECT rather than ASSERT because the helper returns a value. On failure the empty
        // string matches no certificate in MatchDer.
        EXPECT_TRUE(created.ok) << created.error;
        return created.ok ? keystore::CertificateDer(created.certificate.get()) : std::string();
    }

    // Settings-page form of the request: handle 0, no matcher and flags 0. The key is freed on
    // return, since only the result and status are checked.
    std::int32_t AskFromSettingsPage(const std::string& identity, std::int32_t& status) {
        HandedKey key;
        return keylib::CallRequirePrivateKey(0, identity.c_str(), nullptr, nullptr, 0, &key.raw,
                                             &status);
    }

    // Envelope form: MatchDer picks the own identity whose certificate equals recipientDer. The
    // caller owns key so it can inspect the handed-out key and certificate.
    std::int32_t AskForEnvelope(std::string& recipientDer, HandedKey& key, std::int32_t& status) {
        return keylib::CallRequirePrivateKey(7, "/box/report.doc.P7M", MatchDer, &recipientDer,
                                             KAVEM_KEY_FOR_DECRYPTION, &key.raw, &status);
    }

    testsupport::TempDir data_;
};

// An unknown identity triggers the new-identity dialog exactly once and reports the key change
// once. The lower-case lookup then finds the identity created from the mixed-case request.
TEST_F(CryptoKeyLibrary, NewUserCreatesIdentityFromSettingsPageThenUnlocksIt) {
    cryptotest::ScriptedKeyDialogs dialogs;
    dialogs.AnswerNewIdentity(EcIdentity("first-pw"));
    std::int32_t status = 0;
    EXPECT_EQ(AskFromSettingsPage("New.User@Example.org", status), KAVEM_S_OK);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(dialogs.newIdentityRequests(), std::vector<std::string>{"New.User@Example.org"});
    EXPECT_EQ(dialogs.keysChangedCount(), 1);
    auto own =
        keystore::KeyStore::InDataFolder(data_.str()).FindOwnIdentity("new.user@example.org");
    ASSERT_TRUE(own.has_value());

    // Passwords are asked at every use: the next check asks for it.
    dialogs.AnswerPassword("first-pw");
    status = 0;
    EXPECT_EQ(AskFromSettingsPage("new.user@example.org", status), KAVEM_S_OK);
    EXPECT_EQ(status, 1);
    // Only a password is asked the second time; the new-identity count stays at one.
    ASSERT_EQ(dialogs.passwordRequests().size(), 1u);
    EXPECT_EQ(dialogs.passwordRequests()[0].identity, "new.user@example.org");
    EXPECT_EQ(dialogs.newIdentityRequests().size(), 1u);
}

TEST_F(CryptoKeyLibrary, DecliningNewIdentityCancelsAndCreatesNothing) {
    cryptotest::ScriptedKeyDialogs dialogs;
    // Answering with nullopt declines the new-identity dialog.
    dialogs.AnswerNewIdentity(std::nullopt);
    // Status starts at 5 so the check below proves the call writes 0 on cancel.
    std::int32_t status = 5;
    EXPECT_EQ(AskFromSettingsPage("nobody@example.org", status), KAVEM_E_CANCELLED);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(keystore::KeyStore::InDataFolder(data_.str()).ListOwnIdentities().empty());
    // A string that is not an address is rejected with an invalid-argument code.
    EXPECT_EQ(AskFromSettingsPage("not an address", status), KAVEM_E_INVALID_ARGUMENT);
}

// One scripted run: answers are queued in order and nullopt cancels; expected is the call's
// result; questions is how many password prompts must appear.
struct PasswordScript {
    const char* name;
    std::vector<std::optional<std::string>> answers;
    std::int32_t expected;
    size_t questions;
};

class CryptoPasswordAttempts : public CryptoKeyLibrary,
                               public testing::WithParamInterface<PasswordScript> {};

TEST_P(CryptoPasswordAttempts, EndAsScripted) {
    const PasswordScript& script = GetParam();
    std::string der = CreateOwn("pat@example.org", "right");
    cryptotest::ScriptedKeyDialogs dialogs;
    // Unused answers stay queued. WrongThreeTimes queues "right" as a fourth answer, yet only 3
    // questions are asked, so the request ends after three wrong passwords.
    for (const auto& answer : script.answers)
        dialogs.AnswerPassword(answer);
    HandedKey key;
    std::int32_t status = 0;
    EXPECT_EQ(AskForEnvelope(der, key, status), script.expected);
    auto requests = dialogs.passwordRequests();
    ASSERT_EQ(requests.size(), script.questions);
    for (size_t i = 0; i < requests.size(); ++i) {
        // Attempts are numbered from 1, and only prompts after the first carry the
        // previous-was-wrong flag.
        EXPECT_EQ(requests[i].attempt, static_cast<int>(i + 1));
        EXPECT_EQ(requests[i].previousWasWrong, i > 0);
        EXPECT_EQ(requests[i].file, "/box/report.doc.P7M");
        EXPECT_EQ(requests[i].identity, "pat@example.org");
    }
    // The identity is named even on failure, so that the failure text can name it.
    EXPECT_STREQ(key.raw.identity, "pat@example.org");
    if (script.expected == KAVEM_S_OK) {
        EXPECT_EQ(status, 1);
        ASSERT_NE(key.raw.key, nullptr);
        // X509_check_private_key returns 1 only when the key matches the certificate's public key.
        EXPECT_EQ(X509_check_private_key(key.raw.certificate, key.raw.key), 1);
    } else {
        EXPECT_EQ(status, 0);
        EXPECT_EQ(key.raw.key, nullptr);
        EXPECT_EQ(key.raw.certificate, nullptr);
    }
}

// Each case is named by its name field, which gtest uses in the test name.
INSTANTIATE_TEST_SUITE_P(
    Crypto, CryptoPasswordAttempts,
    testing::Values(PasswordScript{"RightAtOnce", {"right"}, KAVEM_S_OK, 1},
                    PasswordScript{"RightAtThirdTry", {"a", "b", "right"}, KAVEM_S_OK, 3},
                    PasswordScript{
                        "WrongThreeTimes", {"a", "b", "c", "right"}, KAVEM_E_WRONG_PASSWORD, 3},
                    PasswordScript{"CancelAfterWrong", {"a", std::nullopt}, KAVEM_E_CANCELLED, 2},
                    PasswordScript{"CancelAtOnce", {std::nullopt}, KAVEM_E_CANCELLED, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// With two own identities, only Bob's DER matches, so only Bob's password is asked and Bob's
// certificate is handed out.
TEST_F(CryptoKeyLibrary, PicksTheOwnIdentityThatIsARecipient) {
    CreateOwn("amy@example.org", "amy-pw");
    std::string bobDer = CreateOwn("bob@example.org", "bob-pw");
    cryptotest::ScriptedKeyDialogs dialogs;
    dialogs.AnswerPassword("bob-pw");
    HandedKey key;
    std::int32_t status = 0;
    ASSERT_EQ(AskForEnvelope(bobDer, key, status), KAVEM_S_OK);
    EXPECT_STREQ(key.raw.identity, "bob@example.org");
    EXPECT_TRUE(keystore::CertificateNamesIdentity(key.raw.certificate, "bob@example.org"));
    ASSERT_EQ(dialogs.passwordRequests().size(), 1u);
    EXPECT_EQ(dialogs.passwordRequests()[0].identity, "bob@example.org");

    // A file for somebody else: no question, a clear code.
    std::string strangerDer = "not a certificate of ours";
    HandedKey none;
    // The stranger DER matches no own certificate, so no prompt is added and the request fails
    // with the no-private-key code.
    EXPECT_EQ(AskForEnvelope(strangerDer, none, status), KAVEM_E_NO_PRIVATE_KEY);
    EXPECT_EQ(dialogs.passwordRequests().size(), 1u);
}

TEST_F(CryptoKeyLibrary, UnlockedKeyStaysForTheRunOnlyWhenEnabled) {
    std::string der = CreateOwn("kim@example.org", "kim-pw");
    cryptotest::ScriptedKeyDialogs dialogs;
    // Keeping unlocked keys for the run lets one queued password serve all three requests below.
    keylib::SetDecEnabled(1);
    dialogs.AnswerPassword("kim-pw");
    for (int i = 0; i < 3; ++i) {
        HandedKey key;
        std::int32_t status = 0;
        ASSERT_EQ(AskForEnvelope(der, key, status), KAVEM_S_OK) << i;
        EXPECT_NE(key.raw.key, nullptr);
    }
    EXPECT_EQ(dialogs.passwordRequests().size(), 1u);

    // Asking at every decryption again forgets the unlocked key.
    keylib::SetDecEnabled(0);
    // Two answers for two requests: with keeping off, each request asks again, making 1 + 2 = 3
    // prompts in all.
    dialogs.AnswerPassword("kim-pw");
    dialogs.AnswerPassword("kim-pw");
    for (int i = 0; i < 2; ++i) {
        HandedKey key;
        std::int32_t status = 0;
        ASSERT_EQ(AskForEnvelope(der, key, status), KAVEM_S_OK);
    }
    EXPECT_EQ(dialogs.passwordRequests().size(), 3u);
}

// Task handles 100 to 199 belong to unlock scope 1, 200 to 299 to scope 2; others to none.
keylib::UnlockScope ScopeByHundreds(std::uint32_t taskHandle) {
    // Integer division gives the scope: 150 → 1 and 250 → 2, while 99, 300 and 7 fall outside and
    // get kNoUnlockScope.
    return taskHandle >= 100 && taskHandle < 300 ? taskHandle / 100 : keylib::kNoUnlockScope;
}

// Installs the scope source after the base SetUp and removes it before the base TearDown, so the
// base defaults bracket it.
class CryptoKeyScopes : public CryptoKeyLibrary {
  protected:
    void SetUp() override {
        CryptoKeyLibrary::SetUp();
        keylib::SetUnlockScopeSource(ScopeByHundreds);
    }
    void TearDown() override {
        keylib::SetUnlockScopeSource(nullptr);
        CryptoKeyLibrary::TearDown();
    }

    // Returns -1 when the call reports success without status 1 or without a key, so such a half
    // success fails any comparison with KAVEM_S_OK.
    std::int32_t AskForTask(std::uint32_t taskHandle, std::string& recipientDer) {
        HandedKey key;
        std::int32_t status = 0;
        std::int32_t result =
            keylib::CallRequirePrivateKey(taskHandle, "/box/a.P7M", MatchDer, &recipientDer,
                                          KAVEM_KEY_FOR_DECRYPTION, &key.raw, &status);
        if (result == KAVEM_S_OK && (status != 1 || key.raw.key == nullptr))
            return -1;
        return result;
    }

    // Column 6 of the key table: is the identity's key unlocked now.
    int UnlockedNow() {
        // Asks for up to 256 rows. It returns -1 when the call fails or the table has no rows, and
        // otherwise reads row 0, the only identity these tests create.
        keylib::Cell table;
        if (keylib::GetAllSpecPrivates(256, 0, &table) != KAVEM_S_OK ||
            table.array->bound(1).elements < 1)
            return -1;
        return table.array->At({6, 0})->number;
    }
};

TEST_F(CryptoKeyScopes, AskingAtEveryDecryptionAsksOncePerGroupAndForgetsAtItsEnd) {
    std::string der = CreateOwn("kim@example.org", "kim-pw");
    cryptotest::ScriptedKeyDialogs dialogs;
    // Group 1: a wrong password, then the right one; its other tasks ask nothing.
    dialogs.AnswerPassword("not-it");
    dialogs.AnswerPassword("kim-pw");
    // Handle 101 is in scope 1: one wrong answer and one right one make two prompts.
    EXPECT_EQ(AskForTask(101, der), KAVEM_S_OK);
    ASSERT_EQ(dialogs.passwordRequests().size(), 2u);
    EXPECT_TRUE(dialogs.passwordRequests()[1].previousWasWrong);
    // Handles 102 and 103 share scope 1, so they reuse the unlocked key without a prompt.
    EXPECT_EQ(AskForTask(102, der), KAVEM_S_OK);
    EXPECT_EQ(AskForTask(103, der), KAVEM_S_OK);
    EXPECT_EQ(dialogs.passwordRequests().size(), 2u);
    EXPECT_EQ(UnlockedNow(), 1);

    // Another group, and a task of no group, ask for themselves.
    dialogs.AnswerPassword("kim-pw");
    // Handle 201 opens scope 2 and asks; handle 7 has no scope and asks for itself; 202 reuses
    // scope 2, leaving the count at 4.
    EXPECT_EQ(AskForTask(201, der), KAVEM_S_OK);
    dialogs.AnswerPassword("kim-pw");
    EXPECT_EQ(AskForTask(7, der), KAVEM_S_OK);
    EXPECT_EQ(dialogs.passwordRequests().size(), 4u);
    EXPECT_EQ(AskForTask(202, der), KAVEM_S_OK);
    EXPECT_EQ(dialogs.passwordRequests().size(), 4u);

    // The groups end: their key is forgotten, and group 1 would have to ask again.
    keylib::EndUnlockScope(1);
    EXPECT_EQ(UnlockedNow(), 1);  // still held for group 2
    // With both scopes ended and keeping off, nothing holds the key any more.
    keylib::EndUnlockScope(2);
    EXPECT_EQ(UnlockedNow(), 0);
    // Handle 104 is in scope 1 again, which must ask; the nullopt answer cancels it, making the
    // fifth prompt.
    dialogs.AnswerPassword(std::nullopt);
    EXPECT_EQ(AskForTask(104, der), KAVEM_E_CANCELLED);
    EXPECT_EQ(dialogs.passwordRequests().size(), 5u);
}

TEST_F(CryptoKeyScopes, KeepingKeysForTheRunAsksOnceAcrossGroups) {
    std::string der = CreateOwn("kim@example.org", "kim-pw");
    cryptotest::ScriptedKeyDialogs dialogs;
    // With keeping on, one password covers handles in scopes 1 and 2 and handle 9, which has no
    // scope, even after both scopes end.
    keylib::SetDecEnabled(1);
    dialogs.AnswerPassword("kim-pw");
    for (std::uint32_t handle : {101u, 102u, 201u, 9u})
        EXPECT_EQ(AskForTask(handle, der), KAVEM_S_OK) << handle;
    keylib::EndUnlockScope(1);
    keylib::EndUnlockScope(2);
    EXPECT_EQ(AskForTask(9, der), KAVEM_S_OK);
    EXPECT_EQ(dialogs.passwordRequests().size(), 1u);
    EXPECT_EQ(UnlockedNow(), 1);

    // Switching to "ask at every decryption" forgets what the run kept, except for a running
    // group, which keeps its key until it ends.
    EXPECT_EQ(AskForTask(203, der), KAVEM_S_OK);
    keylib::SetDecEnabled(0);
    EXPECT_EQ(AskForTask(204, der), KAVEM_S_OK);
    EXPECT_EQ(dialogs.passwordRequests().size(), 1u);
    keylib::EndUnlockScope(2);
    EXPECT_EQ(UnlockedNow(), 0);
}

TEST_F(CryptoKeyScopes, UnlockedKeysLiveInTheSecureHeapAndAreWipedWhenReleased) {
    std::string der = CreateOwn("kim@example.org", "kim-pw");
    cryptotest::ScriptedKeyDialogs dialogs;
    // The usage counts below mean something only if the secure heap has been set up.
    ASSERT_EQ(CRYPTO_secure_malloc_initialized(), 1);
    const std::size_t before = CRYPTO_secure_used();
    dialogs.AnswerPassword("kim-pw");
    {
        HandedKey key;
        std::int32_t status = 0;
        // Handle 150 maps to scope 1, so the key stays unlocked after HandedKey frees its own
        // copy.
        ASSERT_EQ(keylib::CallRequirePrivateKey(150, "/box/a.P7M", MatchDer, &der,
                                                KAVEM_KEY_FOR_DECRYPTION, &key.raw, &status),
                  KAVEM_S_OK);
        EXPECT_GT(CRYPTO_secure_used(), before);
    }
    EXPECT_GT(CRYPTO_secure_used(), before);  // still unlocked for its group
    keylib::EndUnlockScope(1);
    EXPECT_EQ(CRYPTO_secure_used(), before);  // freed from the secure heap, which wipes it
}

// With keeping on, removing the identity's file stops the key held in memory from being handed
// out, and no prompt is shown.
TEST_F(CryptoKeyScopes, AKeyWhoseFileIsGoneOrReplacedIsNotHandedOutFromMemory) {
    std::string der = CreateOwn("kim@example.org", "kim-pw");
    cryptotest::ScriptedKeyDialogs dialogs;
    keylib::SetDecEnabled(1);
    dialogs.AnswerPassword("kim-pw");
    ASSERT_EQ(AskForTask(101, der), KAVEM_S_OK);
    const auto own =
        keystore::KeyStore::InDataFolder(data_.str()).FindOwnIdentity("kim@example.org");
    ASSERT_TRUE(own.has_value());
    // The exact file bytes are saved so the same identity can be written back later.
    const std::string image = testsupport::ReadFile(own->path);

    std::filesystem::remove(own->path);
    EXPECT_EQ(AskForTask(102, der), KAVEM_E_NO_PRIVATE_KEY);
    EXPECT_EQ(dialogs.passwordRequests().size(), 1u);

    // The same identity back under a new file (a restore): its password is asked again.
    testsupport::WriteFile(own->path, image);
    dialogs.AnswerPassword("kim-pw");
    // Even with identical bytes, the rewritten file makes the library ask the password again
    // instead of reusing the key from memory.
    EXPECT_EQ(AskForTask(103, der), KAVEM_S_OK);
    EXPECT_EQ(dialogs.passwordRequests().size(), 2u);
}

// CallDefinePrivateKey creates the identity in the key and certificate folders it is given, which
// a KeyStore built over those same folders then finds.
TEST_F(CryptoKeyLibrary, DefinePrivateKeyCreatesInTheGivenFolders) {
    testsupport::TempDir other;
    cryptotest::ScriptedKeyDialogs dialogs;
    dialogs.AnswerNewIdentity(EcIdentity("pw"));
    std::string keys = (other / "keys/").string();
    std::string certs = (other / "certs/").string();
    std::int32_t status = 0;
    EXPECT_EQ(keylib::CallDefinePrivateKey(3, "lee@example.org", keys.c_str(), certs.c_str(), 0, 0,
                                           0, 0, &status),
              KAVEM_S_OK);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(keystore::KeyStore(keys, certs).FindOwnIdentity("lee@example.org"));
    // Already there: nothing is asked.
    EXPECT_EQ(keylib::CallDefinePrivateKey(3, "lee@example.org", keys.c_str(), certs.c_str(), 0, 0,
                                           0, 0, &status),
              KAVEM_S_OK);
    // The second define call finds the identity and asks nothing, so the new-identity count stays
    // at one.
    EXPECT_EQ(dialogs.newIdentityRequests().size(), 1u);
}

TEST_F(CryptoKeyLibrary, KeyTableHasElevenTypedColumnsPerIdentity) {
    keylib::Cell empty;
    // Even with no identities, the table has 11 columns and zero rows.
    ASSERT_EQ(keylib::GetAllSpecPrivates(256, 0, &empty), KAVEM_S_OK);
    ASSERT_EQ(empty.type, keylib::CellType::CellArray);
    EXPECT_EQ(empty.array->bound(0).elements, 11);
    EXPECT_EQ(empty.array->bound(1).elements, 0);

    CreateOwn("zed@example.org", "z");
    CreateOwn("ann@example.org", "a");
    keylib::Cell table;
    ASSERT_EQ(keylib::GetAllSpecPrivates(256, 0, &table), KAVEM_S_OK);
    ASSERT_EQ(table.array->dimensions(), 2u);
    ASSERT_EQ(table.array->bound(1).elements, 2);
    // Rows come sorted by identity: ann comes before zed although it was created later.
    EXPECT_EQ(table.array->At({1, 0})->text, "ann@example.org");
    EXPECT_EQ(table.array->At({1, 1})->text, "zed@example.org");
    EXPECT_EQ(table.array->At({0, 0})->number, 1);
    EXPECT_EQ(table.array->At({4, 0})->number, 2);    // EC
    EXPECT_EQ(table.array->At({5, 0})->number, 256);  // bits
    EXPECT_EQ(table.array->At({9, 0})->number, 1);    // valid now
    // Column 7 must be less than column 8 for the same row.
    EXPECT_LT(table.array->At({7, 0})->number, table.array->At({8, 0})->number);
    for (long column : {1L, 2L, 3L, 10L})
        EXPECT_EQ(table.array->At({column, 1})->type, keylib::CellType::Text) << column;

    keylib::Cell limited;
    // The first argument limits the row count: 1 returns a single row out of two identities.
    ASSERT_EQ(keylib::GetAllSpecPrivates(1, 0, &limited), KAVEM_S_OK);
    EXPECT_EQ(limited.array->bound(1).elements, 1);
}

TEST_F(CryptoKeyLibrary, FailureTextIsShownButNeverForCancel) {
    testsupport::ScriptedMessageBoxes boxes;
    // Cancel and success return 0 and show no box.
    EXPECT_EQ(keylib::GetKAVEMError(KAVEM_E_CANCELLED), 0);
    EXPECT_EQ(keylib::GetKAVEMError(KAVEM_S_OK), 0);
    EXPECT_TRUE(boxes.texts().empty());

    // With no prompt file, the built-in text and the title "Direredo" are shown.
    keylib::GetKAVEMError(KAVEM_E_NO_PRIVATE_KEY);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "本机没有能打开该文件的私钥！");
    EXPECT_EQ(boxes.shown()[0].title, "Direredo");

    // The prompt file replaces a text.
    testsupport::WriteFile(data_ / "commErrorPrompt.ini",
                           "[prompts]\n; comment\n0x800A0302=没有私钥：%s\n");
    // Lines starting with ";" are comments, and the expected text shows the %s placeholder removed
    // from the configured value.
    keylib::SetConfigFilePath((data_ / "commErrorPrompt.ini").string());
    keylib::GetKAVEMError(KAVEM_E_NO_PRIVATE_KEY);
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(boxes.shown()[1].text, "没有私钥：");
}

std::int32_t RecordingBox(const char* text, const char* title, unsigned flags);
std::vector<std::string> recordedTexts;
// Records "title|text" and returns 1, which the test expects GetKAVEMError to pass back.
std::int32_t RecordingBox(const char* text, const char* title, unsigned) {
    recordedTexts.push_back(std::string(title) + "|" + text);
    return 1;
}

TEST_F(CryptoKeyLibrary, MessagesGoThroughTheSpecialMessageBox) {
    recordedTexts.clear();
    // The lambda captures nothing, so it converts to the plain function pointer
    // SetSpecialMessageBox takes.
    keylib::SetSpecialMessageBox([](const char* text, const char* title, unsigned flags) -> int {
        return RecordingBox(text, title, flags);
    });
    EXPECT_EQ(keylib::GetKAVEMError(KAVEM_E_DISK_FULL), 1);
    EXPECT_EQ(recordedTexts, std::vector<std::string>{"Direredo|磁盘空间不足，无法写入文件！"});
}

}  // namespace
