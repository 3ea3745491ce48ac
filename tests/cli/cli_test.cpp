// orvo-cli as a user runs it: three people, each with a data directory of their own.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "crypto/kavem/kavem_codes.h"
#include "crypto/kavem/output_file.h"
#include "store/config_store.h"
#include "tests/support/long_path.h"
#include "tests/support/peers.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::WriteFile;

// Gives each person a data directory of their own inside one temp folder, plus a key password file
// they all share.
class CliTest : public testing::Test {
  protected:
    // s3cret is the key password for every identity and also the PKCS#12 export password in the
    // key-file test.
    void SetUp() override { WriteFile(dir_ / "pw", "s3cret\n"); }

    // Runs orvo-cli as `who` (their own data directory).
    testsupport::CommandResult Cli(const std::string& who, std::vector<std::string> args) {
        // Each person gets dir_/who, so people share nothing except files passed on explicitly,
        // such as exported certificates.
        std::string data = (dir_ / who).string();
        // Leak checks of the whole pipeline run in-process in the pipeline tests; here the
        // program's exit code is what is under test, so a sanitizer build does not turn memory
        // still held at exit into a failure status.
        args.insert(args.begin(),
                    {"env", "ORVO_DATA_DIR=" + data, "ASAN_OPTIONS=detect_leaks=0", ORVO_TEST_CLI});
        return RunCommand(args);
    }
    // The shared key password file, used with --password-file and as openssl's -passin file.
    std::string Pw() const { return (dir_ / "pw").string(); }

    // Makes an EC identity for who, sets it as their own address and exports the certificate to
    // who.pem. A failed ASSERT returns from this helper only.
    void MakePerson(const std::string& who) {
        auto made = Cli(who, {"identity", "create", "--email", who + "@example.cn", "--ec",
                              "--password-file", Pw()});
        ASSERT_EQ(made.exitCode, 0) << made.output;
        auto self = Cli(who, {"config", "set-self", who + "@example.cn"});
        ASSERT_EQ(self.exitCode, 0) << self.output;
        auto exported = Cli(who, {"cert", "export", "--email", who + "@example.cn", "--out",
                                  (dir_ / (who + ".pem")).string()});
        ASSERT_EQ(exported.exitCode, 0) << exported.output;
    }

    testsupport::TempDir dir_;
};

// Alice encrypts one folder for Bob and Carol. Bob opens it with the program and Carol with
// openssl and unzip, which shows the one envelope carries a key for each of them.
TEST_F(CliTest, AFolderForTwoRecipientsOpensForEachOfThem) {
    ORVO_REQUIRE_PROGRAM(openssl, "openssl");
    for (const char* who : {"alice", "bob", "carol"})
        MakePerson(who);
    // Alice needs both certificates before she can address either person.
    for (const char* who : {"bob", "carol"}) {
        auto imported =
            Cli("alice", {"cert", "import", (dir_ / (std::string(who) + ".pem")).string()});
        ASSERT_EQ(imported.exitCode, 0) << imported.output;
    }
    WriteFile(dir_ / "src/docs/a.txt", "alpha");
    WriteFile(dir_ / "src/docs/sub/b.txt", "beta");
    fs::create_directories(dir_ / "out");
    // The folder becomes a single envelope, docs.ZIP.P7M, in out.
    auto encrypted = Cli("alice", {"encrypt", "--to", "bob@example.cn", "--to", "carol@example.cn",
                                   "--out", (dir_ / "out").string(), (dir_ / "src/docs").string()});
    ASSERT_EQ(encrypted.exitCode, 0) << encrypted.output;
    const fs::path envelope = dir_ / "out/docs.ZIP.P7M";
    ASSERT_TRUE(fs::exists(envelope));

    // Bob with orvo-cli.
    fs::create_directories(dir_ / "bob-out");
    auto decrypted = Cli("bob", {"decrypt", "--out", (dir_ / "bob-out").string(), envelope.string(),
                                 "--password-file", Pw()});
    ASSERT_EQ(decrypted.exitCode, 0) << decrypted.output;
    // docs.ZIP holds only the folder docs: it unpacks one level deep.
    EXPECT_EQ(ReadFile(dir_ / "bob-out/docs/a.txt"), "alpha");
    EXPECT_EQ(ReadFile(dir_ / "bob-out/docs/sub/b.txt"), "beta");

    // Carol with openssl, her key taken out of her PKCS#12 file.
    auto key = RunCommand(
        {openssl, "pkcs12", "-in", (dir_ / "carol/keys/carol@example.cn.p12").string(), "-passin",
         "file:" + Pw(), "-nodes", "-nocerts", "-out", (dir_ / "carol.key").string()});
    ASSERT_EQ(key.exitCode, 0) << key.output;
    // cms -decrypt yields the inner ZIP, not the folder; unzip -Z1 then lists its entries one name
    // per line.
    auto opened = RunCommand({openssl, "cms", "-decrypt", "-inform", "DER", "-in",
                              envelope.string(), "-inkey", (dir_ / "carol.key").string(), "-out",
                              (dir_ / "carol.zip").string()});
    ASSERT_EQ(opened.exitCode, 0) << opened.output;
    // Because unzip is only checked here, a missing unzip skips the test after the decryption
    // steps have already passed.
    ORVO_REQUIRE_PROGRAM(unzip, "unzip");
    auto listed = RunCommand({unzip, "-Z1", (dir_ / "carol.zip").string()});
    EXPECT_NE(listed.output.find("docs/sub/b.txt"), std::string::npos) << listed.output;
}

// A start of orvo-cli removes the hidden temporary output that a killed run left behind on a
// file system without unnamed files.
// A key file cut short is refused by name before any password is read; the whole file imports.
TEST_F(CliTest, AKeyFileCutShortIsRefusedBeforeItsPasswordIsRead) {
    // openssl makes a self-signed P-256 certificate with an email subjectAltName and packs it with
    // its key into PKCS#12 under s3cret. Cutting 10 bytes off the end gives the file that must be
    // refused.
    ORVO_REQUIRE_PROGRAM(openssl, "openssl");
    auto made = RunCommand(
        {openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
         "-keyout", (dir_ / "k.pem").string(), "-out", (dir_ / "c.pem").string(), "-days", "30",
         "-subj", "/CN=Erin", "-addext", "subjectAltName=email:erin@example.cn"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    auto exported = RunCommand({openssl, "pkcs12", "-export", "-inkey", (dir_ / "k.pem").string(),
                                "-in", (dir_ / "c.pem").string(), "-out",
                                (dir_ / "erin.p12").string(), "-passout", "pass:s3cret"});
    ASSERT_EQ(exported.exitCode, 0) << exported.output;
    const std::string bytes = ReadFile(dir_ / "erin.p12");
    // substr(0, size - 10) drops the last 10 bytes of the key file.
    const fs::path cut = WriteFile(dir_ / "cut.p12", bytes.substr(0, bytes.size() - 10));

    // The password file does not exist: reading it would be the failure reported otherwise.
    const std::string noPasswords = (dir_ / "no-such-password-file").string();
    auto refused =
        Cli("erin", {"identity", "import", cut.string(), "--password-file", noPasswords});
    // Only a nonzero code is required, but the message must name the cut file.
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_NE(refused.output.find(cut.string() + ": not a readable PKCS#12 key file"),
              std::string::npos)
        << refused.output;
    // The whole file imports with the right password file, and the output shows the address taken
    // from the subjectAltName.
    auto imported =
        Cli("erin", {"identity", "import", (dir_ / "erin.p12").string(), "--password-file", Pw()});
    EXPECT_EQ(imported.exitCode, 0) << imported.output;
    EXPECT_NE(imported.output.find("erin@example.cn"), std::string::npos) << imported.output;
}

// A child creates a named output file, writes 9 bytes and kills itself with SIGKILL, so none of
// its own cleanup runs. The hidden file it leaves in out must be gone after the next start of the
// program.
TEST_F(CliTest, AStartRemovesTheTemporaryOutputOfAKilledRun) {
    MakePerson("alice");
    fs::create_directories(dir_ / "out");
    pid_t child = fork();
    if (child == 0) {
        // The setenv only affects the child, which uses the same data directory as the later run.
        setenv("ORVO_DATA_DIR", (dir_ / "alice").c_str(), 1);
        kavem::OutputFile file;
        if (file.Create((dir_ / "out/big.bin").string(), kavem::OutputFile::Placement::Named) ==
                KAVEM_S_OK &&
            file.Write("plaintext", 9) == KAVEM_S_OK)
            kill(getpid(), SIGKILL);
        // Reached only when Create or Write fails; exit code 3 then fails the WIFSIGNALED
        // assertion.
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    ASSERT_FALSE(fs::is_empty(dir_ / "out"));
    // identity list serves only to start the program; the assertion after it checks that out was
    // emptied.
    auto listed = Cli("alice", {"identity", "list"});
    EXPECT_EQ(listed.exitCode, 0) << listed.output;
    EXPECT_TRUE(fs::is_empty(dir_ / "out"));
}

// Paths are limited by the system, not by the socket's fixed record: a file 1,000 bytes deep
// goes in and comes back out, and openssl opens the envelope too.
TEST_F(CliTest, AFileWithAThousandBytePathIsEncryptedAndDecrypted) {
    ORVO_REQUIRE_PROGRAM(openssl, "openssl");
    MakePerson("alice");
    // MakeLongFolder is asked for 960, and the file name on top of it must take the full path to
    // at least 1,000 bytes, as the next assertion checks.
    const fs::path deep = testsupport::MakeLongFolder(dir_ / "src", 960);
    const fs::path file = deep / "季度报告-quarterly-report-with-a-long-name.txt";
    ASSERT_GE(file.string().size(), 1000u);
    // UTF-8 text plus 5,000 filler bytes, so a byte-exact comparison shows any damage.
    const std::string content = "secret 机密 " + std::string(5000, 'x');
    WriteFile(file, content);
    // The output folder is just as deep, so the envelope's path is long as well.
    const fs::path out = testsupport::MakeLongFolder(dir_ / "out", 1000);

    // With no --to, the envelope opens with alice's own key, as the openssl step shows.
    auto encrypted = Cli("alice", {"encrypt", "--out", out.string(), file.string()});
    ASSERT_EQ(encrypted.exitCode, 0) << encrypted.output;
    const fs::path envelope = out / (file.filename().string() + ".P7M");
    ASSERT_TRUE(fs::exists(envelope));

    auto key = RunCommand(
        {openssl, "pkcs12", "-in", (dir_ / "alice/keys/alice@example.cn.p12").string(), "-passin",
         "file:" + Pw(), "-nodes", "-nocerts", "-out", (dir_ / "alice.key").string()});
    ASSERT_EQ(key.exitCode, 0) << key.output;
    auto opened =
        RunCommand({openssl, "cms", "-decrypt", "-inform", "DER", "-in", envelope.string(),
                    "-inkey", (dir_ / "alice.key").string(), "-out", (dir_ / "peer.txt").string()});
    ASSERT_EQ(opened.exitCode, 0) << opened.output;
    EXPECT_EQ(ReadFile(dir_ / "peer.txt"), content);

    // Decrypting into a third long folder covers long output paths for the program's own
    // decryption too.
    const fs::path plain = testsupport::MakeLongFolder(dir_ / "plain", 1000);
    auto decrypted = Cli(
        "alice", {"decrypt", "--password-file", Pw(), "--out", plain.string(), envelope.string()});
    ASSERT_EQ(decrypted.exitCode, 0) << decrypted.output;
    EXPECT_EQ(ReadFile(plain / file.filename()), content);
}

// Builds 300 envelopes in two runs and decrypts them all in one run; every plaintext must come
// back.
TEST_F(CliTest, DecryptsMoreFilesThanOneRequestHoldsAsSeveralGroups) {
    MakePerson("alice");
    fs::create_directories(dir_ / "out");
    std::vector<std::string> envelopes;
    // Two encryption runs (one request holds at most 260 items), one decryption run for all.
    for (int run = 0; run < 2; ++run) {
        std::vector<std::string> args = {"encrypt", "--out", (dir_ / "out").string()};
        // The indexes run from 0 to 149 in the first run and from 150 to 299 in the second, so
        // each run has 150 files, below the 260 one request holds.
        for (int i = run * 150; i < (run + 1) * 150; ++i) {
            const std::string name = "note" + std::to_string(i) + ".txt";
            WriteFile(dir_ / "src" / name, "note " + std::to_string(i));
            args.push_back((dir_ / "src" / name).string());
            envelopes.push_back((dir_ / "out" / (name + ".P7M")).string());
        }
        auto encrypted = Cli("alice", args);
        ASSERT_EQ(encrypted.exitCode, 0) << encrypted.output;
    }
    fs::create_directories(dir_ / "plain");
    std::vector<std::string> args = {"decrypt", "--password-file", Pw(), "--out",
                                     (dir_ / "plain").string()};
    // All 300 envelopes go to one decrypt run, more than the 260 a single request holds.
    args.insert(args.end(), envelopes.begin(), envelopes.end());
    auto decrypted = Cli("alice", args);
    ASSERT_EQ(decrypted.exitCode, 0) << decrypted.output;
    // ASSERT stops at the first wrong file and names it.
    for (int i = 0; i < 300; ++i) {
        const std::string name = "note" + std::to_string(i) + ".txt";
        ASSERT_EQ(ReadFile(dir_ / "plain" / name), "note " + std::to_string(i)) << name;
    }
}

// A group token must stand for the group's members, and an unknown recipient must fail the item
// without leaving output.
TEST_F(CliTest, AGroupTokenStandsForItsMembersAndAnUnknownRecipientFailsTheItem) {
    for (const char* who : {"alice", "bob"})
        MakePerson(who);
    ASSERT_EQ(Cli("alice", {"cert", "import", (dir_ / "bob.pem").string()}).exitCode, 0);
    {
        // setenv points the in-process ConfigStore at alice's data directory before the group is
        // saved.
        setenv("ORVO_DATA_DIR", (dir_ / "alice").c_str(), 1);
        store::ConfigStore config;
        config.LoadConfig();
        config.AddGroup("team");
        config.AddContact("team", store::Contact{"Bob", "bob@example.cn"});
        ASSERT_EQ(config.SaveConfig(), 0);
    }
    WriteFile(dir_ / "src/plan.txt", "plan");
    fs::create_directories(dir_ / "out");
    // "(组)team" is the group token; the envelope it produces must open for Bob.
    auto grouped = Cli("alice", {"encrypt", "--to", "(组)team", "--out", (dir_ / "out").string(),
                                 (dir_ / "src/plan.txt").string()});
    ASSERT_EQ(grouped.exitCode, 0) << grouped.output;
    fs::create_directories(dir_ / "bob-out");
    auto decrypted = Cli("bob", {"decrypt", "--out", (dir_ / "bob-out").string(),
                                 (dir_ / "out/plan.txt.P7M").string(), "--password-file", Pw()});
    ASSERT_EQ(decrypted.exitCode, 0) << decrypted.output;
    EXPECT_EQ(ReadFile(dir_ / "bob-out/plan.txt"), "plan");

    fs::create_directories(dir_ / "out2");
    // This address has no imported certificate: the run exits with 1, names the address and leaves
    // out2 empty.
    auto unknown = Cli("alice", {"encrypt", "--to", "nobody@example.cn", "--out",
                                 (dir_ / "out2").string(), (dir_ / "src/plan.txt").string()});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_NE(unknown.output.find("nobody@example.cn"), std::string::npos) << unknown.output;
    EXPECT_TRUE(fs::is_empty(dir_ / "out2"));
}

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    friend void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }
};

// Uses the same fixture, so Cli runs with alice's data directory even though she is never created.
class CliUsage : public CliTest, public testing::WithParamInterface<UsageCase> {};

TEST_P(CliUsage, WrongUsageExitsWithTwo) {
    auto result = Cli("alice", GetParam().args);
    EXPECT_EQ(result.exitCode, 2) << result.output;
    // Besides exit code 2, the output must contain a "usage:" text.
    EXPECT_NE(result.output.find("usage:"), std::string::npos);
}

// The cases are no command at all, an unknown command, encrypt without --out, decrypt without
// files, create without --email, an unknown option, and a non-numeric --password-fd.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliUsage,
    testing::Values(UsageCase{"NoCommand", {}}, UsageCase{"Unknown", {"shred", "x"}},
                    UsageCase{"EncryptWithoutOut", {"encrypt", "file"}},
                    UsageCase{"DecryptWithoutFiles", {"decrypt", "--out", "/tmp"}},
                    UsageCase{"CreateWithoutEmail", {"identity", "create"}},
                    UsageCase{"UnknownOption", {"identity", "list", "--fast"}},
                    UsageCase{"BadFd", {"identity", "list", "--password-fd", "x"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
