// orvo-cli upload and download against real servers on 127.0.0.1: pyftpdlib for a user login,
// vsftpd for anonymous ones (it needs root).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "platform/paths.h"
#include "store/config_store.h"
#include "tests/ftp/ftp_peers.h"
#include "tests/support/peers.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::WriteFile;

// Builds size deterministic bytes, where byte i is the low 8 bits of (i*131 + seed) XOR (i >> 7).
// For seed 7, byte 1 is 131+7 = 138. Different seeds give different contents, so a mixed-up file
// does not compare equal.
std::string Bytes(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + seed) ^ (i >> 7));
    return bytes;
}

class CliFtpTest : public testing::Test {
  protected:
    void SetUp() override {
        // The key password for every identity created with --password-file.
        WriteFile(dir_ / "pw", "s3cret\n");
        // The login password for the pyftpdlib account "carrier", which StartPyftpd creates with
        // the same string.
        WriteFile(dir_ / "ftp-pw", "carrier-pw\n");
    }

    // Runs the program as who, with dir_/who as its data directory. input goes to RunCommand for
    // the runs that read passwords from descriptor 0.
    testsupport::CommandResult Cli(const std::string& who, std::vector<std::string> args,
                                   const std::string& input = "") {
        args.insert(args.begin(), {"env", "ORVO_DATA_DIR=" + (dir_ / who).string(),
                                   "ASAN_OPTIONS=detect_leaks=0", ORVO_TEST_CLI});
        return RunCommand(args, input);
    }

    // Creates an EC identity for who, makes it their own address, and exports the certificate to
    // who.pem for others to import. Its assertions return from this helper only.
    void MakePerson(const std::string& who) {
        auto made = Cli(who, {"identity", "create", "--email", who + "@example.cn", "--ec",
                              "--password-file", (dir_ / "pw").string()});
        ASSERT_EQ(made.exitCode, 0) << made.output;
        ASSERT_EQ(Cli(who, {"config", "set-self", who + "@example.cn"}).exitCode, 0);
        auto exported = Cli(who, {"cert", "export", "--email", who + "@example.cn", "--out",
                                  (dir_ / (who + ".pem")).string()});
        ASSERT_EQ(exported.exitCode, 0) << exported.output;
    }

    // Starts pyftpdlib with the carrier account. Without pyftpdlib the test fails under CI and is
    // skipped elsewhere. FAIL, GTEST_SKIP and ASSERT only leave this helper, so callers must check
    // IsSkipped and HasFatalFailure afterwards.
    void StartPyftpd() {
        ORVO_REQUIRE_PROGRAM(python, "/usr/bin/python3");
        if (!ftptest::HavePyftpdlib()) {
            if (testsupport::InCi())
                FAIL() << "pyftpdlib missing under CI";
            GTEST_SKIP() << "pyftpdlib missing";
        }
        ASSERT_TRUE(pyftpd_.Start("carrier", "carrier-pw")) << pyftpd_.error;
    }

    std::string UserUrl() const {
        return "ftp://carrier@127.0.0.1:" + std::to_string(pyftpd_.port) + "/";
    }

    // Nothing staged for an upload may stay in the scratch folders the runs share.
    static bool ScratchEmpty() {
        for (const char* name : {"temp", "zip"}) {
            if (!fs::is_empty(platform::ScratchFolder(name)))
                return false;
        }
        return true;
    }

    testsupport::TempDir dir_;
    ftptest::PyftpdServer pyftpd_;
};

TEST_F(CliFtpTest, EncryptedUploadAndDownloadRoundTripAndOpenWithOpenssl) {
    ORVO_REQUIRE_PROGRAM(openssl, "openssl");
    StartPyftpd();
    // A skip or fatal failure inside StartPyftpd does not end this test on its own, hence the
    // check.
    if (IsSkipped() || HasFatalFailure())
        return;
    for (const char* who : {"alice", "bob"})
        MakePerson(who);
    ASSERT_EQ(Cli("alice", {"cert", "import", (dir_ / "bob.pem").string()}).exitCode, 0);
    {
        // setenv points the in-process ConfigStore at alice's data directory; the Cli runs get
        // theirs through env anyway.
        setenv("ORVO_DATA_DIR", (dir_ / "alice").c_str(), 1);
        store::ConfigStore config;
        config.LoadConfig();
        // The group "team" holds Bob, so "(组)team" in --to stands for him.
        config.AddGroup("team");
        config.AddContact("team", store::Contact{"Bob", "bob@example.cn"});
        ASSERT_EQ(config.SaveConfig(), 0);
    }
    const std::string report = Bytes(400000, 1);
    WriteFile(dir_ / "src/report.doc", report);
    WriteFile(dir_ / "src/docs/a.txt", "alpha");
    WriteFile(dir_ / "src/docs/sub/b.txt", "beta");

    // One file and one folder go up for the group. The folder goes up as docs.ZIP inside an
    // envelope, and the expected lines do not follow the order of the arguments.
    auto up = Cli("alice", {"upload", "--ftp", UserUrl(), "--to", "(组)team", "--password-file",
                            (dir_ / "ftp-pw").string(), (dir_ / "src/report.doc").string(),
                            (dir_ / "src/docs").string()});
    ASSERT_EQ(up.exitCode, 0) << up.output;
    EXPECT_EQ(up.output, "docs.ZIP.P7M\nreport.doc.P7M\n");
    // After a successful upload, nothing staged may be left behind.
    EXPECT_TRUE(ScratchEmpty());
    // A second upload of the same file finds its name taken on the server.
    auto again = Cli("alice", {"upload", "--ftp", UserUrl(), "--password-file",
                               (dir_ / "ftp-pw").string(), (dir_ / "src/report.doc").string()});
    // The run still exits with 0: the taken name only makes the copy go up under a prefixed name.
    ASSERT_EQ(again.exitCode, 0) << again.output;
    EXPECT_EQ(again.output, "(复件1)report.doc.P7M\n");
    // Packed: one envelope named after the last item.
    auto packed = Cli("alice", {"upload", "--ftp", UserUrl(), "--pack", "--password-file",
                                (dir_ / "ftp-pw").string(), (dir_ / "src/docs").string(),
                                (dir_ / "src/report.doc").string()});
    ASSERT_EQ(packed.exitCode, 0) << packed.output;
    // The packed set ends in lowercase zip, unlike the uppercase ZIP used for a single folder.
    EXPECT_EQ(packed.output, "report.doc.zip.P7M\n");

    // Bob: the FTP password first, then his key's password, both on one descriptor.
    fs::create_directories(dir_ / "bob-out");
    // Standard input holds three lines, the FTP password followed by the key password twice, all
    // read through --password-fd 0.
    auto down = Cli("bob",
                    {"download", "--ftp", UserUrl(), "--out", (dir_ / "bob-out").string(),
                     "--password-fd", "0", "report.doc.P7M", "docs.ZIP.P7M"},
                    "carrier-pw\ns3cret\ns3cret\n");
    ASSERT_EQ(down.exitCode, 0) << down.output;
    EXPECT_EQ(ReadFile(dir_ / "bob-out/report.doc"), report);
    EXPECT_EQ(ReadFile(dir_ / "bob-out/docs/sub/b.txt"), "beta");  // one level deep
    EXPECT_FALSE(fs::exists(dir_ / "bob-out/docs.ZIP"));           // unpacked and removed

    // The downloaded envelope opens with openssl and bob's key as well.
    auto key =
        RunCommand({openssl, "pkcs12", "-in", (dir_ / "bob/keys/bob@example.cn.p12").string(),
                    "-passin", "file:" + (dir_ / "pw").string(), "-nodes", "-nocerts", "-out",
                    (dir_ / "bob.key").string()});
    // pkcs12 with -nodes -nocerts wrote bob's private key without encryption to bob.key, which cms
    // -decrypt then takes as -inkey.
    ASSERT_EQ(key.exitCode, 0) << key.output;
    // The envelope is DER-encoded CMS, so openssl opens it with bob's key alone and must return
    // the same 400,000 bytes.
    auto opened =
        RunCommand({openssl, "cms", "-decrypt", "-inform", "DER", "-in",
                    (dir_ / "bob-out/report.doc.P7M").string(), "-inkey",
                    (dir_ / "bob.key").string(), "-out", (dir_ / "by-openssl.doc").string()});
    ASSERT_EQ(opened.exitCode, 0) << opened.output;
    EXPECT_EQ(ReadFile(dir_ / "by-openssl.doc"), report);
}

TEST_F(CliFtpTest, PlainUploadAndDownloadThroughAnAnonymousAccount) {
    // vsftpd is only run as root here; without root the test is skipped, not failed.
    ORVO_REQUIRE_PROGRAM(vsftpd, "/usr/sbin/vsftpd");
    if (geteuid() != 0)
        GTEST_SKIP() << "vsftpd needs root";
    ftptest::VsftpdServer server;
    ASSERT_TRUE(server.Start()) << server.error;
    {
        setenv("ORVO_DATA_DIR", (dir_ / "alice").c_str(), 1);
        // Alice has no identity in this test, so her data directory must be created before the
        // config can be saved.
        platform::EnsureDataDirectory();
        store::ConfigStore config;
        config.LoadConfig();
        config.AddFtpAccount(store::FtpAccountEntry{"", "本机", "127.0.0.1/pub",
                                                    std::to_string(server.port), "", "", true});
        ASSERT_EQ(config.SaveConfig(), 0);
    }
    const std::string bytes = Bytes(2500000, 7);
    WriteFile(dir_ / "src/data.bin", bytes);
    // --plain uploads the bytes as they are, and no password file is given for this account.
    auto up = Cli("alice",
                  {"upload", "--ftp-account", "本机", "--plain", (dir_ / "src/data.bin").string()});
    ASSERT_EQ(up.exitCode, 0) << up.output;
    EXPECT_EQ(up.output, "data.bin\n");
    // The 2,500,000 bytes arrive unchanged under pub in the server's root folder.
    EXPECT_EQ(ReadFile(server.root / "pub/data.bin"), bytes);

    // A file that is not encrypted stays as it was downloaded; a taken name gets the prefix.
    WriteFile(dir_ / "back/data.bin", "older");
    // The URL names no user, so this run logs in anonymously and reads from /pub.
    const std::string url = "ftp://127.0.0.1:" + std::to_string(server.port) + "/pub";
    auto down =
        Cli("alice", {"download", "--ftp", url, "--out", (dir_ / "back").string(), "data.bin"});
    ASSERT_EQ(down.exitCode, 0) << down.output;
    EXPECT_EQ(ReadFile(dir_ / "back/(复件1)data.bin"), bytes);
    EXPECT_EQ(ReadFile(dir_ / "back/data.bin"), "older");
}

// A wrong login, a missing remote file and a missing remote folder must each end with exit code 1
// and a message naming the cause, with nothing written on either side.
TEST_F(CliFtpTest, AWrongPasswordOrAMissingNameFailsWithAClearMessage) {
    StartPyftpd();
    if (IsSkipped() || HasFatalFailure())
        return;
    MakePerson("alice");
    WriteFile(dir_ / "wrong", "guess\n");
    WriteFile(dir_ / "src/report.doc", "report");
    auto refused = Cli("alice", {"upload", "--ftp", UserUrl(), "--password-file",
                                 (dir_ / "wrong").string(), (dir_ / "src/report.doc").string()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.output.find("cannot log in to 127.0.0.1:" + std::to_string(pyftpd_.port) +
                                  " as carrier"),
              std::string::npos)
        << refused.output;
    // The server's 530 reply is passed through in the message.
    EXPECT_NE(refused.output.find("530"), std::string::npos) << refused.output;
    // The failed login stored nothing in the server's root.
    EXPECT_TRUE(fs::is_empty(pyftpd_.root));
    // Output staged for the failed upload was removed as well.
    EXPECT_TRUE(ScratchEmpty());

    fs::create_directories(dir_ / "out");
    auto missing =
        Cli("alice", {"download", "--ftp", UserUrl(), "--password-file", (dir_ / "ftp-pw").string(),
                      "--out", (dir_ / "out").string(), "nothing.P7M"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.output.find("nothing.P7M: no such file"), std::string::npos)
        << missing.output;
    // Nothing is created locally for a file the server does not have.
    EXPECT_TRUE(fs::is_empty(dir_ / "out"));

    auto noFolder = Cli("alice", {"upload", "--ftp", UserUrl() + "no/such/dir", "--password-file",
                                  (dir_ / "ftp-pw").string(), (dir_ / "src/report.doc").string()});
    EXPECT_EQ(noFolder.exitCode, 1);
    // The message shows the URL path no/such/dir with a leading slash.
    EXPECT_NE(noFolder.output.find("no folder /no/such/dir"), std::string::npos) << noFolder.output;
    EXPECT_TRUE(fs::is_empty(pyftpd_.root));
}

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    // PrintTo makes gtest show the case name instead of a byte dump of the struct.
    friend void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }
};

class CliFtpUsage : public CliFtpTest, public testing::WithParamInterface<UsageCase> {};

TEST_P(CliFtpUsage, WrongUsageExitsWithTwo) {
    // No identity is made here, so each case must fail on its arguments alone.
    auto result = Cli("alice", GetParam().args);
    EXPECT_EQ(result.exitCode, 2) << result.output;
}

// Each case breaks one rule: no server, two servers, --plain with recipients, a download without
// --out or without names, a scheme other than ftp, a password inside the URL, a port above 65535,
// or an account missing from the config.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliFtpUsage,
    testing::Values(
        UsageCase{"NoServer", {"upload", "file"}},
        UsageCase{"TwoServers", {"upload", "--ftp", "ftp://h/", "--ftp-account", "a", "file"}},
        UsageCase{"PlainWithRecipients",
                  {"upload", "--ftp", "ftp://h/", "--plain", "--to", "x", "f"}},
        UsageCase{"DownloadWithoutOut", {"download", "--ftp", "ftp://h/", "name"}},
        UsageCase{"DownloadWithoutNames", {"download", "--ftp", "ftp://h/", "--out", "/tmp"}},
        UsageCase{"NotAnFtpUrl", {"upload", "--plain", "--ftp", "http://h/", "file"}},
        UsageCase{"PasswordInTheUrl", {"upload", "--plain", "--ftp", "ftp://u:p@h/", "file"}},
        UsageCase{"BadPort", {"upload", "--plain", "--ftp", "ftp://h:70000/", "file"}},
        UsageCase{"UnknownAccount", {"upload", "--plain", "--ftp-account", "none", "file"}}),
    [](const testing::TestParamInfo<UsageCase>& info) { return info.param.name; });

}  // namespace
