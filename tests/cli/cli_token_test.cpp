// orvo-cli with an identity on a token (a SoftHSM2 token made by the test): the identity moved
// from its key file onto the token, listed with its URI, and files decrypted with the PIN.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/crypto/softhsm_token.h"
#include "tests/support/peers.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using cryptotest::SoftHsmTokens;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::WriteFile;

// Because the PIN equals the key file's password, the one pw file serves both the import onto the
// token and the later decrypt.
constexpr const char* kSecret = "s3cret";  // the key file's password and the token's PIN

class CliTokenTest : public testing::Test {
  protected:
    void SetUp() override {
        // Without the SoftHSM tools no token can be made. Under CI that is a failure, elsewhere a
        // skip, and a fatal failure in SetUp keeps the test body from running.
        if (!SoftHsmTokens::Available()) {
            if (testsupport::InCi())
                FAIL() << "peer programs missing under CI: softhsm2-util, pkcs11-tool";
            GTEST_SKIP() << "softhsm2-util or pkcs11-tool missing";
        }
        tokens_ = std::make_unique<SoftHsmTokens>();
        WriteFile(dir_ / "pw", std::string(kSecret) + "\n");
        // This file holds a PIN that does not match the token's, for the refused decrypt.
        WriteFile(dir_ / "wrong", "0000\n");
    }

    testsupport::CommandResult Cli(std::vector<std::string> args) {
        // The CLI runs through env, so the data directory and sanitizer setting apply to that
        // child only. Keys land under dir_/dora, and with LeakSanitizer's leak check off, a leak
        // report cannot change the exit code.
        args.insert(args.begin(), {"env", "ORVO_DATA_DIR=" + (dir_ / "dora").string(),
                                   "ASAN_OPTIONS=detect_leaks=0", ORVO_TEST_CLI});
        return RunCommand(args);
    }
    std::string Pw() const { return (dir_ / "pw").string(); }

    std::unique_ptr<SoftHsmTokens> tokens_;
    testsupport::TempDir dir_;
};

TEST_F(CliTokenTest, IdentityMovedOntoATokenIsListedAndDecryptsWithThePin) {
    // The token's label is the name the later pkcs11: URIs select it by.
    ASSERT_TRUE(tokens_->InitToken("dora-card", kSecret)) << tokens_->lastOutput();
    auto made = Cli({"identity", "create", "--email", "dora@example.cn", "--password-file", Pw()});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    // The created identity is a PKCS#12 file named by its address, in the keys folder of the data
    // directory.
    const fs::path keyFile = dir_ / "dora/keys/dora@example.cn.p12";
    ASSERT_TRUE(fs::exists(keyFile)) << made.output;
    ASSERT_EQ(Cli({"config", "set-self", "dora@example.cn"}).exitCode, 0);

    auto moved = Cli({"identity", "import", keyFile.string(), "--to-token",
                      "pkcs11:token=dora-card", "--password-file", Pw()});
    ASSERT_EQ(moved.exitCode, 0) << moved.output;
    // On import the CLI prints the address, a tab and the pkcs11: URI of the object on the token.
    EXPECT_NE(moved.output.find("dora@example.cn\tpkcs11:"), std::string::npos) << moved.output;
    fs::remove(keyFile);  // from now on the key exists only on the token

    auto listed = Cli({"identity", "list"});
    ASSERT_EQ(listed.exitCode, 0) << listed.output;
    // The listing puts the token's quoted label between the address and the URI, and the URI
    // itself carries the label.
    EXPECT_NE(listed.output.find("dora@example.cn\ttoken \"dora-card\"\tpkcs11:"),
              std::string::npos)
        << listed.output;
    EXPECT_NE(listed.output.find("token=dora-card"), std::string::npos) << listed.output;

    // The file is 200000 bytes plus a marker at the very end, so a truncated decryption fails the
    // final comparison.
    WriteFile(dir_ / "src/plan.txt", std::string(200000, 'p') + "end");
    fs::create_directories(dir_ / "box");
    // No password file is given here, and the sealed file is expected as the input name plus .P7M
    // in the --out folder.
    auto sealed =
        Cli({"encrypt", "--out", (dir_ / "box").string(), (dir_ / "src/plan.txt").string()});
    ASSERT_EQ(sealed.exitCode, 0) << sealed.output;
    ASSERT_TRUE(fs::exists(dir_ / "box/plan.txt.P7M"));

    fs::create_directories(dir_ / "wrong-out");
    auto refused =
        Cli({"decrypt", "--out", (dir_ / "wrong-out").string(),
             (dir_ / "box/plan.txt.P7M").string(), "--password-file", (dir_ / "wrong").string()});
    // A wrong PIN gives exit code 1 and the PIN error message, and the output folder stays empty,
    // so no partial plaintext is written.
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_NE(refused.output.find("PIN码错误"), std::string::npos) << refused.output;
    EXPECT_TRUE(fs::is_empty(dir_ / "wrong-out"));

    fs::create_directories(dir_ / "out");
    auto opened = Cli({"decrypt", "--out", (dir_ / "out").string(),
                       (dir_ / "box/plan.txt.P7M").string(), "--password-file", Pw()});
    ASSERT_EQ(opened.exitCode, 0) << opened.output;
    // With the right PIN the decrypted file matches the original, marker included.
    EXPECT_EQ(ReadFile(dir_ / "out/plan.txt"), std::string(200000, 'p') + "end");
}

TEST_F(CliTokenTest, ImportToAnAbsentTokenFailsAndKeepsNothing) {
    // The token exists, but the import names another label, so no token matches the URI.
    ASSERT_TRUE(tokens_->InitToken("dora-card", kSecret)) << tokens_->lastOutput();
    ASSERT_EQ(
        Cli({"identity", "create", "--email", "dora@example.cn", "--ec", "--password-file", Pw()})
            .exitCode,
        0);
    auto moved = Cli({"identity", "import", (dir_ / "dora/keys/dora@example.cn.p12").string(),
                      "--to-token", "pkcs11:token=other-card", "--password-file", Pw()});
    EXPECT_EQ(moved.exitCode, 1) << moved.output;
    EXPECT_NE(moved.output.find("no token present"), std::string::npos) << moved.output;
    auto listed = Cli({"identity", "list"});
    // No listed identity shows a token, so the failed import left nothing behind.
    EXPECT_EQ(listed.output.find("token \""), std::string::npos) << listed.output;

    // A token is named by a pkcs11: URI, and only for an import.
    auto notUri = Cli({"identity", "import", (dir_ / "dora/keys/dora@example.cn.p12").string(),
                       "--to-token", "dora-card"});
    // A bare label instead of a pkcs11: URI is a usage error with exit code 2, and the message
    // names the expected form.
    EXPECT_EQ(notUri.exitCode, 2) << notUri.output;
    EXPECT_NE(notUri.output.find("pkcs11: URI"), std::string::npos) << notUri.output;
    auto notImport = Cli({"identity", "list", "--to-token", "pkcs11:token=dora-card"});
    // --to-token on any command but import is likewise a usage error.
    EXPECT_EQ(notImport.exitCode, 2) << notImport.output;
}

}  // namespace
