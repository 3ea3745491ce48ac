// Recipient texts into requests (groups, recent recipients, overflow) and the page's suggestions,
// against the real configuration file of a private data folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "crypto/keylib/key_store.h"
#include "engine/crypt_request.h"
#include "panes/recipients/recipient_certificates.h"
#include "panes/recipients/recipient_resolution.h"
#include "panes/recipients/recipient_suggestions.h"
#include "store/config_store.h"
#include "tests/support/peers.h"
#include "tests/support/temp_dir.h"

namespace {

// Each test gets a fresh temporary data folder, named through ORVO_DATA_DIR. Its configuration
// file holds the group "team" (Bob, then Carol) and the memberless group "empty". dir_ is
// constructed before SetUp runs, so its path is ready here.
class RecipientRulesTest : public testing::Test {
  protected:
    void SetUp() override {
        // The last argument 1 overwrites any earlier value, so each test points at its own folder
        // and not at the previous test's.
        setenv("ORVO_DATA_DIR", (dir_.str() + "/").c_str(), 1);
        store::ConfigStore config;
        config.GroupLinkMan["team"] = {{"Bob", "bob@example.com"}, {"Carol", "carol@example.com"}};
        // A group with no members, for checking that its token adds no recipient yet is otherwise
        // handled like any other token.
        config.GroupLinkMan["empty"] = {};
        // SaveConfig returns 0 on success; a failed save stops the test here, because every later
        // check reads this file.
        ASSERT_EQ(config.SaveConfig(), 0);
    }

    // Recipient texts in request index order, so comparisons also check ordering.
    static std::vector<std::string> Recipients(const engine::CryptRequest& request) {
        std::vector<std::string> list;
        for (int i = 0; i < request.RecipientCount(); ++i)
            list.push_back(request.RecipientText(i));
        return list;
    }

    // Reads a fresh ConfigStore from disk, so only what was saved shows, as "ID:address" in stored
    // order.
    static std::vector<std::string> Recent() {
        store::ConfigStore config;
        config.LoadConfig();
        std::vector<std::string> list;
        for (const auto& entry : config.latelyLinkMan)
            list.push_back(entry.ID + ":" + entry.Accountname);
        return list;
    }

    testsupport::TempDir dir_;
};

TEST_F(RecipientRulesTest, GroupsExpandInStoredOrderAndEveryTokenBecomesRecentAndIsSaved) {
    auto request = engine::NewRequest();
    ASSERT_TRUE(request->AddRecipient("already@example.com"));
    // The recipient added beforehand stays first, and "team" contributes bob then carol as stored.
    // The unknown group "missing" and the memberless "empty" add no recipient, which gives the
    // four checked below.
    panes::ResolveRecipients("(组)team;dave@example.com;(组)missing;(组)empty", *request);
    EXPECT_EQ(Recipients(*request),
              (std::vector<std::string>{"already@example.com", "bob@example.com",
                                        "carol@example.com", "dave@example.com"}));
    EXPECT_EQ(request->RecipientCount(), 4);
    // The configuration file now remembers each token, group tokens included, oldest first.
    EXPECT_EQ(Recent(), (std::vector<std::string>{"1:(组)team", "2:dave@example.com",
                                                  "3:(组)missing", "4:(组)empty"}));

    // A second resolution of a known token does not record it again.
    auto again = engine::NewRequest();
    // dave is already remembered as entry 2, so only erin is appended, taking the next number, 5.
    panes::ResolveRecipients("dave@example.com;erin@example.com", *again);
    EXPECT_EQ(Recipients(*again),
              (std::vector<std::string>{"dave@example.com", "erin@example.com"}));
    EXPECT_EQ(Recent().size(), 5u);
    EXPECT_EQ(Recent().back(), "5:erin@example.com");
}

TEST_F(RecipientRulesTest, EmptyTextAddsNothingAndEmptyTokensAreSkipped) {
    auto request = engine::NewRequest();
    // An empty text adds no recipient and records nothing.
    panes::ResolveRecipients("", *request);
    EXPECT_EQ(request->RecipientCount(), 0);
    // The leading, doubled and trailing separators yield empty tokens that are skipped, so the
    // sole address is both the only recipient and recent entry 1.
    panes::ResolveRecipients(";a@example.com;;", *request);
    EXPECT_EQ(Recipients(*request), (std::vector<std::string>{"a@example.com"}));
    EXPECT_EQ(Recent(), (std::vector<std::string>{"1:a@example.com"}));
}

TEST_F(RecipientRulesTest, RecipientsBeyondTheRequestsRoomAreReportedNotDroppedSilently) {
    std::string tokens;
    // 262 short tokens p0..p261 plus one long token make 263. Three are refused, and the first
    // refused is p260, so the request took exactly p0..p259; kMaxRequestRecipients is therefore
    // 260.
    for (int i = 0; i < 262; ++i)
        tokens += "p" + std::to_string(i) + "@example.com;";
    // 300 'x' characters plus the 12 of "@example.com" give 312, and refused[2] must report all of
    // them.
    tokens += std::string(300, 'x') + "@example.com";
    auto request = engine::NewRequest();
    const auto refused = panes::ResolveRecipientsChecked(tokens, *request);
    EXPECT_EQ(request->RecipientCount(), engine::kMaxRequestRecipients);
    ASSERT_EQ(refused.size(), 3u);
    EXPECT_EQ(refused[0], "p260@example.com");
    EXPECT_EQ(refused[2].size(), 312u);
}

// Addresses that did not fit into the request were not encrypted for: they are not remembered.
TEST_F(RecipientRulesTest, RecipientsThatDidNotFitAreNotRemembered) {
    std::string tokens;
    // kMaxRequestRecipients + 1 tokens, so exactly the last one is refused.
    for (int i = 0; i < engine::kMaxRequestRecipients + 1; ++i)
        tokens += "p" + std::to_string(i) + "@example.com;";
    auto request = engine::NewRequest();
    ASSERT_EQ(panes::ResolveRecipientsChecked(tokens, *request).size(), 1u);
    // The newest remembered is the last one that went in.
    const auto recent = Recent();
    // The list holds kMaxRecentRecipients entries numbered from 1 and ends with p259, not the
    // refused p260; its number, 128, equals the cap.
    ASSERT_EQ(recent.size(), store::kMaxRecentRecipients);
    EXPECT_EQ(recent.back(), "128:p259@example.com");
}

TEST_F(RecipientRulesTest, ARecentRecipientIsForgottenAndTheRestNumberedAgain) {
    store::ConfigStore config;
    config.LoadConfig();
    for (const char* address : {"a@example.com", "b@example.com", "c@example.com"})
        config.AddRecentRecipient(address);
    EXPECT_TRUE(panes::IsRecentRecipient(config, "b@example.com"));
    EXPECT_FALSE(panes::ForgetRecentRecipient(config, "B@example.com"));  // exact text only
    // Returns true only when an entry was removed.
    EXPECT_TRUE(panes::ForgetRecentRecipient(config, "b@example.com"));
    ASSERT_EQ(config.SaveConfig(), 0);
    // The remaining entries are renumbered after the removal, so c moves from 3 to 2.
    EXPECT_EQ(Recent(), (std::vector<std::string>{"1:a@example.com", "2:c@example.com"}));
    EXPECT_FALSE(panes::IsRecentRecipient(config, "b@example.com"));
}

// Certificates made by openssl in the certificate folder (PEM with the address in the
// subjectAltName, DER with it in the subject) and an own identity count; other files do not.
TEST_F(RecipientRulesTest, TheKeyStoreTellsWhichAddressesAndGroupsHaveCertificates) {
    // Binds openssl to the program's path for the commands below.
    ORVO_REQUIRE_PROGRAM(openssl, "openssl");
    const std::filesystem::path certs = dir_ / "certs";
    std::filesystem::create_directories(certs);
    // A self-signed EC P-256 PEM certificate that carries a mixed-case address only in its
    // subjectAltName.
    auto made = testsupport::RunCommand(
        {openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
         "-keyout", (dir_ / "erin.key").string(), "-out", (certs / "erin.pem").string(), "-days",
         "30", "-subj", "/CN=Erin", "-addext", "subjectAltName=email:Erin@Example.org"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    // An RSA certificate in DER form whose address sits only in the subject's emailAddress.
    made = testsupport::RunCommand({openssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                                    "-keyout", (dir_ / "carol.key").string(), "-outform", "DER",
                                    "-out", (certs / "carol.der").string(), "-days", "30", "-subj",
                                    "/CN=Carol/emailAddress=carol@example.com"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    // A .pem file that holds no certificate, which must be ignored.
    testsupport::WriteFile(certs / "notes.pem", "no certificate here");
    keystore::NewIdentityOptions options;
    options.kind = keystore::KeyKind::EcP256;
    // An own identity in the data folder's key store, which Has counts but CertificateIdentities
    // does not list.
    ASSERT_TRUE(keystore::KeyStore::InDataFolder(dir_.str())
                    .CreateIdentity("me@example.com", "pw-me", options)
                    .ok);

    const auto certificates = panes::RecipientCertificates::ReadDataFolder();
    EXPECT_TRUE(certificates.Has("erin@example.org"));
    EXPECT_TRUE(certificates.Has(" CAROL@example.com"));
    EXPECT_TRUE(certificates.Has("me@example.com"));
    EXPECT_FALSE(certificates.Has("bob@example.com"));
    EXPECT_EQ(certificates.CertificateIdentities(),
              (std::vector<std::string>{"carol@example.com", "erin@example.org"}));

    store::ConfigStore config;
    config.LoadConfig();
    // Added in memory only; team and empty come from the file that SetUp wrote.
    config.GroupLinkMan["pair"] = {{"Carol", "carol@example.com"}, {"Me", "me@example.com"}};
    // A group token counts only when it has members and every member has a certificate or an own
    // identity. The "pair" group is covered by carol's certificate and the own identity.
    EXPECT_FALSE(panes::TokenHasCertificate("(组)team", config, certificates));  // bob has none
    EXPECT_TRUE(panes::TokenHasCertificate("(组)pair", config, certificates));
    EXPECT_FALSE(panes::TokenHasCertificate("(组)empty", config, certificates));
    EXPECT_TRUE(panes::TokenHasCertificate("Erin@example.org", config, certificates));
    // Groups are expanded to their members, covered addresses are dropped and repeats are listed
    // once, in order of first appearance. Here team gives bob (carol is covered), erin is covered,
    // and zed appears once.
    EXPECT_EQ(panes::AddressesWithoutCertificate(
                  {"(组)team", "erin@example.org", "zed@example.com", "zed@example.com"}, config,
                  certificates),
              (std::vector<std::string>{"bob@example.com", "zed@example.com"}));
}

// One suggestion scenario. recent is fed through AddRecentRecipient in order, and certificates
// defaults to none so most cases omit it.
struct SuggestionCase {
    const char* name;
    std::vector<std::string> recent;  // oldest first
    std::string self;
    std::vector<std::string> ownKeys;
    std::vector<std::string> expected;
    std::vector<std::string> certificates = {};
};

class SuggestionTest : public testing::TestWithParam<SuggestionCase> {};

TEST_P(SuggestionTest, ListsGroupsKeysAndRecentNeverTheUser) {
    const SuggestionCase& c = GetParam();
    store::ConfigStore config;
    // Groups are inserted as team, empty, alpha, yet every expected list starts with alpha then
    // team. Groups come sorted by name, and the memberless one is never suggested.
    config.GroupLinkMan["team"] = {{"Bob", "bob@example.com"}};
    config.GroupLinkMan["empty"] = {};
    config.GroupLinkMan["alpha"] = {{"Ann", "ann@example.com"}};
    for (const auto& address : c.recent)
        config.AddRecentRecipient(address);
    config.SelfAddress = c.self;
    // The expected order is groups, own keys, recent newest first, then certificate addresses,
    // with the user's address left out in any case.
    EXPECT_EQ(panes::BuildSuggestions(config, c.ownKeys, c.certificates), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SuggestionTest,
    testing::Values(SuggestionCase{"NewestRecentOnTopBelowGroupsAndKeys",
                                   {"old@example.com", "new@example.com"},
                                   "me@example.com",
                                   {"key@example.com"},
                                   {"(组)alpha", "(组)team", "key@example.com", "new@example.com",
                                    "old@example.com"}},
                    SuggestionCase{"SelfInOtherCaseIsNeverSuggested",
                                   {"Me@Example.COM", "x@example.com"},
                                   "me@example.com",
                                   {"ME@example.com", "y@example.com"},
                                   {"(组)alpha", "(组)team", "y@example.com", "x@example.com"}},
                    SuggestionCase{"RecentInOtherCaseListedOnceOwnKeyListedWhenNotExact",
                                   {"Bob@example.com", "bob@example.com"},
                                   "",
                                   {"bob@example.com"},
                                   {"(组)alpha", "(组)team", "bob@example.com", "Bob@example.com"}},
                    SuggestionCase{"KeyAlreadyListedExactlyIsNotRepeated",
                                   {"k@example.com"},
                                   "",
                                   {"k@example.com"},
                                   {"(组)alpha", "(组)team", "k@example.com"}},
                    SuggestionCase{"CertificatesBelowRecentOnceInAnyCaseNeverTheUser",
                                   {"x@example.com"},
                                   "me@example.com",
                                   {},
                                   {"(组)alpha", "(组)team", "x@example.com", "cert@example.com"},
                                   {"X@example.com", "cert@example.com", "me@example.com"}}),
    [](const testing::TestParamInfo<SuggestionCase>& info) { return info.param.name; });

}  // namespace
