// orvo-cli with share paths, against a real smbd: encryption into a share and decryption out
// of it, as a backup script runs them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>

#include "tests/shares/smbd_server.h"
#include "tests/support/peers.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using sharetest::SmbdServer;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::WriteFile;

// Protects the identity's key file. MakePerson writes it to keypw, and decryption reads it from
// standard input after the SMB password.
const std::string kKeyPassword = "key-pw-1";

class CliShareTest : public testing::Test {
  protected:
    void SetUp() override {
        sharetest::UsePrivateHome();
        WriteFile(dir_ / "keypw", kKeyPassword + "\n");
        fs::create_directories(dir_ / "home");
    }

    // Runs the CLI through env. Each person named by who gets its own data folder under dir_, and
    // all share one HOME there. Leak detection is turned off for sanitizer builds.
    testsupport::CommandResult Cli(const std::string& who, std::vector<std::string> args,
                                   const std::string& input = "") {
        args.insert(args.begin(), {"/usr/bin/env", "ORVO_DATA_DIR=" + (dir_ / who).string(),
                                   "HOME=" + (dir_ / "home").string(),
                                   "ASAN_OPTIONS=detect_leaks=0", ORVO_TEST_CLI});
        return RunCommand(args, input);
    }

    // Creates an EC identity for who, protected by the key password, and makes it the self
    // identity. ASSERT_EQ in a void helper only returns from the helper, so the calling test goes
    // on after a failure here.
    void MakePerson(const std::string& who) {
        auto made = Cli(who, {"identity", "create", "--email", who + "@example.cn", "--ec",
                              "--password-file", (dir_ / "keypw").string()});
        ASSERT_EQ(made.exitCode, 0) << made.output;
        ASSERT_EQ(Cli(who, {"config", "set-self", who + "@example.cn"}).exitCode, 0);
    }

    // The names are sorted so comparisons do not depend on directory order; a missing dir throws.
    std::vector<std::string> ShareNames(const fs::path& dir) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Staging folders the program left in the runtime folder.
    int LeftStagingFolders() const {
        const char* runtime = getenv("XDG_RUNTIME_DIR");
        int count = 0;
        std::error_code ignored;
        // With an error code, a missing orvo folder gives an empty loop and a count of zero
        // instead of an exception. Only names starting with smb- count.
        for (const auto& entry : fs::directory_iterator(fs::path(runtime) / "orvo", ignored)) {
            if (entry.path().filename().string().rfind("smb-", 0) == 0)
                ++count;
        }
        return count;
    }

    SmbdServer server_;
    testsupport::TempDir dir_;
};

TEST_F(CliShareTest, EncryptsIntoAShareWithFreeNamesAndDecryptsOutOfIt) {
    ORVO_REQUIRE_PROGRAM(openssl, "openssl");
    ORVO_START_SMBD(server_);
    MakePerson("alice");
    WriteFile(dir_ / "src" / "报告.txt", "季度报告 quarterly");
    // The target folder has a non-ASCII name and is given in UNC notation here; decryption later
    // uses URL notation.
    fs::create_directories(server_.userShareDir() / "备份");
    const std::string folder = server_.UncRoot() + "\\data\\备份";
    const std::string smbPassword = std::string(SmbdServer::kPassword) + "\n";
    // Two runs into one folder: the second must not overwrite the first and gets a free name with
    // the (复件1) prefix.
    for (int run = 0; run < 2; ++run) {
        auto encrypted = Cli("alice",
                             {"encrypt", "--smb-user", SmbdServer::kUser, "--password-fd", "0",
                              "--out", folder, (dir_ / "src" / "报告.txt").string()},
                             smbPassword);
        ASSERT_EQ(encrypted.exitCode, 0) << encrypted.output;
        const std::string expected =
            folder + "\\" + (run == 0 ? "报告.txt.P7M" : "(复件1)报告.txt.P7M");
        EXPECT_NE(encrypted.output.find(expected), std::string::npos) << encrypted.output;
        // The SMB password comes in on descriptor 0 and must never appear in the output.
        EXPECT_EQ(encrypted.output.find(SmbdServer::kPassword), std::string::npos);
    }
    EXPECT_EQ(ShareNames(server_.userShareDir() / "备份"),
              (std::vector<std::string>{"(复件1)报告.txt.P7M", "报告.txt.P7M"}));
    EXPECT_TRUE(fs::exists(dir_ / "src" / "报告.txt"));  // sources stay
    // Every staging folder made for the share must be gone after a successful run.
    EXPECT_EQ(LeftStagingFolders(), 0);

    // The envelope on the share opens with openssl and alice's key.
    auto key = RunCommand(
        {openssl, "pkcs12", "-in", (dir_ / "alice/keys/alice@example.cn.p12").string(), "-passin",
         "pass:" + kKeyPassword, "-nodes", "-nocerts", "-out", (dir_ / "alice.key").string()});
    ASSERT_EQ(key.exitCode, 0) << key.output;
    // openssl alone opens the envelope with the extracted key, so what lands on the share is a DER
    // CMS envelope readable outside the program.
    auto opened =
        RunCommand({openssl, "cms", "-decrypt", "-inform", "DER", "-in",
                    (server_.userShareDir() / "备份" / "报告.txt.P7M").string(), "-inkey",
                    (dir_ / "alice.key").string(), "-out", (dir_ / "openssl.txt").string()});
    ASSERT_EQ(opened.exitCode, 0) << opened.output;
    EXPECT_EQ(ReadFile(dir_ / "openssl.txt"), "季度报告 quarterly");

    // Decryption out of the share (URL notation) into a local folder: SMB password first, then
    // the key's.
    fs::create_directories(dir_ / "plain");
    // The share path is percent-encoded UTF-8. Standard input holds the SMB password on its first
    // line and the key password on its second, in that order.
    auto decrypted =
        Cli("alice",
            {"decrypt", "--smb-user", SmbdServer::kUser, "--password-fd", "0", "--out",
             (dir_ / "plain").string(),
             server_.UrlRoot() + "/data/%E5%A4%87%E4%BB%BD/" + "%E6%8A%A5%E5%91%8A.txt.P7M"},
            smbPassword + kKeyPassword + "\n");
    ASSERT_EQ(decrypted.exitCode, 0) << decrypted.output;
    EXPECT_EQ(ReadFile(dir_ / "plain" / "报告.txt"), "季度报告 quarterly");
    EXPECT_EQ(LeftStagingFolders(), 0);
    // Decryption reads from the share and leaves the envelope there.
    EXPECT_TRUE(fs::exists(server_.userShareDir() / "备份" / "报告.txt.P7M"));
}

TEST_F(CliShareTest, GuestShareNeedsNoUser) {
    ORVO_START_SMBD(server_);
    MakePerson("alice");
    WriteFile(dir_ / "src" / "note.txt", "note");
    // Without --smb-user or password input, the open share must accept the run as a guest.
    auto encrypted = Cli("alice", {"encrypt", "--out", server_.UrlRoot() + "/open",
                                   (dir_ / "src" / "note.txt").string()});
    ASSERT_EQ(encrypted.exitCode, 0) << encrypted.output;
    EXPECT_EQ(ShareNames(server_.guestShareDir()), std::vector<std::string>{"note.txt.P7M"});
}

TEST_F(CliShareTest, RefusedOrUnreachableShareEncryptsNothing) {
    ORVO_START_SMBD(server_);
    MakePerson("alice");
    WriteFile(dir_ / "src" / "note.txt", "note");
    auto wrong = Cli("alice",
                     {"encrypt", "--smb-user", SmbdServer::kUser, "--password-fd", "0", "--out",
                      server_.UrlRoot() + "/data", (dir_ / "src" / "note.txt").string()},
                     "wrong-password\n");
    // Exit code 1 marks a refused or failed transfer; 2 marks a usage error, as tested at the end.
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_NE(wrong.output.find("access denied"), std::string::npos) << wrong.output;
    EXPECT_EQ(wrong.output.find("wrong-password"), std::string::npos);
    // A refused login leaves the share empty, so nothing is written before access is granted.
    EXPECT_TRUE(ShareNames(server_.userShareDir()).empty());

    // A freshly picked free port has no smbd behind it, so the connection cannot be made.
    const std::string closed = "smb://127.0.0.1:" + std::to_string(sharetest::PickFreePort());
    auto unreachable =
        Cli("alice", {"encrypt", "--out", closed + "/data", (dir_ / "src" / "note.txt").string()});
    EXPECT_EQ(unreachable.exitCode, 1);
    EXPECT_NE(unreachable.output.find("unreachable"), std::string::npos) << unreachable.output;
    EXPECT_EQ(LeftStagingFolders(), 0);

    // --smb-user with a local --out folder is a usage error.
    auto usage = Cli("alice", {"encrypt", "--smb-user", "u", "--out", (dir_ / "out").string(),
                               (dir_ / "src" / "note.txt").string()});
    EXPECT_EQ(usage.exitCode, 2);
}

TEST_F(CliShareTest, NeverSpeaksSmb1AndRefusesGuestsWhereEncryptionIsRequired) {
    MakePerson("alice");
    WriteFile(dir_ / "src" / "note.txt", "note");
    const std::string note = (dir_ / "src" / "note.txt").string();
    {
        // A separate server limited to SMB1 runs only inside this scope.
        SmbdServer smb1Only;
        ORVO_START_SMBD_WITH(smb1Only, "server min protocol = NT1\nserver max protocol = NT1");
        auto refused = Cli("alice", {"encrypt", "--out", smb1Only.UrlRoot() + "/open", note});
        EXPECT_EQ(refused.exitCode, 1) << refused.output;
        EXPECT_TRUE(ShareNames(smb1Only.guestShareDir()).empty());
    }
    // The client's own smb.conf demands encryption: a guest session cannot be encrypted.
    ORVO_START_SMBD(server_);
    // Written under the HOME that Cli passes to every run, so only these runs read it.
    WriteFile(dir_ / "home" / ".smb" / "smb.conf", "[global]\nclient smb encrypt = required\n");
    auto guest = Cli("alice", {"encrypt", "--out", server_.UrlRoot() + "/open", note});
    EXPECT_EQ(guest.exitCode, 1) << guest.output;
    EXPECT_NE(guest.output.find("access denied"), std::string::npos) << guest.output;
    EXPECT_TRUE(ShareNames(server_.guestShareDir()).empty());
    // With the file gone, the same guest run succeeds, so the refusal above came from the demand
    // for encryption.
    fs::remove(dir_ / "home" / ".smb" / "smb.conf");
    auto allowed = Cli("alice", {"encrypt", "--out", server_.UrlRoot() + "/open", note});
    EXPECT_EQ(allowed.exitCode, 0) << allowed.output;
    EXPECT_EQ(ShareNames(server_.guestShareDir()), std::vector<std::string>{"note.txt.P7M"});
}

}  // namespace
