/*
 * Runs the keyring tool in fresh processes against a private session bus, with or without a Secret
 * Service on it. Remembered share logins and saved FTP passwords must persist in the keyring
 * across processes and never appear in clear in any file. Without a keyring, they must fall back
 * to the running process or to a private configuration file. PrivateSession owns the bus, the
 * keyring daemon and their folders. Tool and FtpTool run each command inside that session's
 * environment.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/shares/smbd_server.h"
#include "tests/support/peers.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using sharetest::ChildProcess;

// Non-ASCII characters make sure the password passes through standard input and the keyring byte
// for byte.
const std::string kPassword = "Pässwort-秘密-42";

// A private session bus (no service activation) and, when asked, gnome-keyring's Secret
// Service on it with a login keyring unlocked by a test password. Both stopped by pid.
class PrivateSession {
  public:
    // Starts the bus and, if withKeyring, the keyring daemon, waiting until each can be reached.
    // On failure it fills error and returns false, and processes already started are stopped with
    // the session.
    bool Start(bool withKeyring, std::string& error) {
        for (const char* dir : {"runtime", "home", "data"})
            fs::create_directories(work_ / dir);
        fs::permissions(work_ / "runtime", fs::perms::owner_all);
        const fs::path socket = work_ / "bus";
        std::ofstream config(work_ / "bus.conf");
        // The bus listens only on a socket in the work folder and authenticates by EXTERNAL. Its
        // policy lets any client own any name and send anywhere, so the keyring daemon can claim
        // the Secret Service name.
        config
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
               "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            << "<busconfig><type>session</type><listen>unix:path=" << socket.string()
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
               "<allow own=\"*\"/></policy></busconfig>\n";
        config.close();
        address_ = "unix:path=" + socket.string();
        if (!bus_.Spawn({"/usr/bin/dbus-daemon", "--nofork", "--nopidfile",
                         "--config-file=" + (work_ / "bus.conf").string()},
                        (work_ / "bus.log").string())) {
            error = "cannot start dbus-daemon";
            return false;
        }
        if (!WaitFor([&] { return fs::exists(socket); })) {
            error = "dbus-daemon did not listen";
            return false;
        }
        if (!withKeyring)
            return true;
        testsupport::WriteFile(work_ / "unlock", "keyring-unlock-pw");
        // The daemon runs with --unlock and the unlock file, and --components=secrets limits it to
        // the Secret Service.
        if (!keyring_.Spawn(Env({"/usr/bin/gnome-keyring-daemon", "--foreground", "--unlock",
                                 "--components=secrets"}),
                            (work_ / "keyring.log").string(), (work_ / "unlock").string())) {
            error = "cannot start gnome-keyring-daemon";
            return false;
        }
        // The daemon counts as ready only once it owns the Secret Service name on the bus; on a
        // timeout, its log goes into the error.
        if (!WaitFor([&] { return SecretServiceOwned(); })) {
            error = "the Secret Service did not appear: " +
                    testsupport::ReadFile(work_ / "keyring.log");
            return false;
        }
        return true;
    }

    // `argv` run with this session's bus, runtime and data folders.
    std::vector<std::string> Env(std::vector<std::string> argv) const {
        // These variables point every run at this session's bus and at folders inside work_, so
        // the user's own keyring and home are never touched.
        std::vector<std::string> full = {
            "/usr/bin/env",
            "DBUS_SESSION_BUS_ADDRESS=" + address_,
            "XDG_RUNTIME_DIR=" + (work_ / "runtime").string(),
            "HOME=" + (work_ / "home").string(),
            "XDG_DATA_HOME=" + (work_ / "data").string(),
        };
        full.insert(full.end(), argv.begin(), argv.end());
        return full;
    }

    // True when some file below the keyring's data folder contains `text`.
    bool StoredInClear(const std::string& text) const {
        // The search covers all of work_, logs and home included, so a password written into any
        // file there is caught.
        for (const auto& entry : fs::recursive_directory_iterator(work_.path())) {
            if (entry.is_regular_file() &&
                testsupport::ReadFile(entry.path()).find(text) != std::string::npos)
                return true;
        }
        return false;
    }

    bool HasKeyringFile() const { return fs::exists(work_ / "data" / "keyrings"); }

  private:
    template <typename Condition>
    static bool WaitFor(Condition condition) {
        // 250 tries 20 ms apart give about five seconds before giving up.
        for (int i = 0; i < 250; ++i) {
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    bool SecretServiceOwned() const {
        // Asks the bus daemon whether any connection owns org.freedesktop.secrets. dbus-send
        // prints the answer, so the reply text is searched for boolean true.
        auto result = testsupport::RunCommand(
            {"/usr/bin/dbus-send", "--bus=" + address_, "--print-reply",
             "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"});
        return result.exitCode == 0 && result.output.find("boolean true") != std::string::npos;
    }

    testsupport::TempDir work_;
    std::string address_;
    // Declared after work_: stopped before the folders are removed.
    ChildProcess bus_;
    ChildProcess keyring_;
};

// Each session program must be present before a keyring test runs.
#define ORVO_REQUIRE_KEYRING_PEERS()                                       \
    ORVO_REQUIRE_PROGRAM(busProgram, "/usr/bin/dbus-daemon");              \
    ORVO_REQUIRE_PROGRAM(keyringProgram, "/usr/bin/gnome-keyring-daemon"); \
    ORVO_REQUIRE_PROGRAM(sendProgram, "/usr/bin/dbus-send")

testsupport::CommandResult Tool(const PrivateSession& session, const std::string& command,
                                const std::string& input = "") {
    return testsupport::RunCommand(
        session.Env({ORVO_KEYRING_TOOL, command, "smb", "127.0.0.1:4445", "orvotest"}), input);
}

TEST(CredentialStoreTest, RememberedPasswordComesBackFromTheSecretServiceInANewProcess) {
    ORVO_REQUIRE_KEYRING_PEERS();
    PrivateSession session;
    std::string error;
    ASSERT_TRUE(session.Start(true, error)) << error;

    // Printing keyring means the password reached the Secret Service rather than staying in the
    // process.
    auto stored = Tool(session, "remember", kPassword + "\n");
    ASSERT_EQ(stored.exitCode, 0) << stored.output;
    EXPECT_EQ(stored.output, "keyring\n");
    auto recalled = Tool(session, "recall");
    ASSERT_EQ(recalled.exitCode, 0) << recalled.output;
    EXPECT_EQ(recalled.output, kPassword + "\n");
    EXPECT_TRUE(session.HasKeyringFile());
    EXPECT_FALSE(session.StoredInClear(kPassword));

    // After forget, a new process recalls nothing, so the keyring entry is gone.
    EXPECT_EQ(Tool(session, "forget").exitCode, 0);
    EXPECT_EQ(Tool(session, "recall").exitCode, 1);
}

// The share list asks the keyring for any login remembered for a server before it asks the user.
TEST(CredentialStoreTest, ALoginRememberedForAServerIsFoundWithoutItsUserName) {
    ORVO_REQUIRE_KEYRING_PEERS();
    PrivateSession session;
    std::string error;
    ASSERT_TRUE(session.Start(true, error)) << error;

    // Nothing is remembered yet, so the lookup must fail before the remember below.
    EXPECT_EQ(Tool(session, "recall-any").exitCode, 1);
    auto stored = Tool(session, "remember", kPassword + "\n");
    ASSERT_EQ(stored.exitCode, 0) << stored.output;
    EXPECT_EQ(stored.output, "keyring\n");
    // The user given here differs from the remembered one. recall-any ignores it and prints the
    // stored user, orvotest, with the password.
    auto found = testsupport::RunCommand(
        session.Env({ORVO_KEYRING_TOOL, "recall-any", "smb", "127.0.0.1:4445", "someone-else"}));
    ASSERT_EQ(found.exitCode, 0) << found.output;
    EXPECT_EQ(found.output, "orvotest\n" + kPassword + "\n");
    // Another server's logins are not offered.
    auto other = testsupport::RunCommand(
        session.Env({ORVO_KEYRING_TOOL, "recall-any", "smb", "127.0.0.1:4446", "orvotest"}));
    EXPECT_EQ(other.exitCode, 1);
}

TEST(CredentialStoreTest, WithoutASecretServiceThePasswordLivesOnlyInTheRunningProgram) {
    ORVO_REQUIRE_KEYRING_PEERS();
    PrivateSession session;
    std::string error;
    ASSERT_TRUE(session.Start(false, error)) << error;

    // Without a Secret Service, roundtrip still recalls the password within its own process, but a
    // separate recall run afterwards finds nothing.
    auto roundTrip = Tool(session, "roundtrip", kPassword + "\n");
    ASSERT_EQ(roundTrip.exitCode, 0) << roundTrip.output;
    EXPECT_EQ(roundTrip.output, "session\n" + kPassword + "\n");
    EXPECT_EQ(Tool(session, "recall").exitCode, 1);
    EXPECT_FALSE(session.StoredInClear(kPassword));

    // No session bus at all.
    auto noBus = testsupport::RunCommand(
        {"/usr/bin/env", "-u", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR=/nonexistent",
         ORVO_KEYRING_TOOL, "roundtrip", "smb", "nas", "u"},
        kPassword + "\n");
    // With no bus address and an unusable runtime folder, the store still falls back to the
    // running process.
    EXPECT_EQ(noBus.output, "session\n" + kPassword + "\n");
}

// The keyring tool on the configuration in `dataDir`, in the session's environment.
testsupport::CommandResult FtpTool(const PrivateSession& session, const fs::path& dataDir,
                                   std::vector<std::string> args, const std::string& input = "") {
    // ORVO_DATA_DIR points the tool at the configuration in dataDir. The session's variables still
    // decide whether a keyring can be reached.
    args.insert(args.begin(),
                {"/usr/bin/env", "ORVO_DATA_DIR=" + dataDir.string(), ORVO_KEYRING_TOOL});
    return testsupport::RunCommand(session.Env(args), input);
}

std::string ConfigFileText(const fs::path& dataDir) {
    return testsupport::ReadFile(dataDir / "latelyLinkMans.xml");
}

const std::string kFtpPassword = "ftp-Pass-秘密-7";

TEST(FtpPasswordKeyringTest, SavedAccountsKeepTheirPasswordInTheKeyringAndOldOnesMoveThere) {
    ORVO_REQUIRE_KEYRING_PEERS();
    PrivateSession session;
    std::string error;
    ASSERT_TRUE(session.Start(true, error)) << error;
    testsupport::TempDir data;

    // A new account: the file keeps the password empty, a new process reads it back.
    auto saved = FtpTool(session, data.path(), {"ftp-save", "office", "ftp.example.cn", "backup"},
                         kFtpPassword + "\n");
    ASSERT_EQ(saved.exitCode, 0) << saved.output;
    // The file keeps the user name but not the password, which lives only in the keyring.
    EXPECT_EQ(ConfigFileText(data.path()).find(kFtpPassword), std::string::npos);
    EXPECT_NE(ConfigFileText(data.path()).find("backup"), std::string::npos);
    auto read = FtpTool(session, data.path(), {"ftp-password", "office"});
    EXPECT_EQ(read.output, kFtpPassword + "\n");
    EXPECT_FALSE(session.StoredInClear(kFtpPassword));

    // An account of an older file, password in clear: it works as it is, and the next save
    // moves the password into the keyring.
    auto plain = FtpTool(session, data.path(), {"ftp-save-plain", "home", "nas.local", "me"},
                         "old-clear-pw\n");
    // ftp-save-plain installs no keyring keeper, so the password lands in the file in clear, as in
    // older files.
    ASSERT_EQ(plain.exitCode, 0) << plain.output;
    ASSERT_NE(ConfigFileText(data.path()).find("old-clear-pw"), std::string::npos);
    EXPECT_EQ(FtpTool(session, data.path(), {"ftp-password", "home"}).output, "old-clear-pw\n");
    // A resave with the keeper installed moves the clear password into the keyring and out of the
    // file, and the other account keeps its keyring password.
    ASSERT_EQ(FtpTool(session, data.path(), {"ftp-resave"}).exitCode, 0);
    EXPECT_EQ(ConfigFileText(data.path()).find("old-clear-pw"), std::string::npos);
    EXPECT_EQ(FtpTool(session, data.path(), {"ftp-password", "home"}).output, "old-clear-pw\n");
    EXPECT_EQ(FtpTool(session, data.path(), {"ftp-password", "office"}).output,
              kFtpPassword + "\n");

    // A changed password replaces the kept one.
    ASSERT_EQ(FtpTool(session, data.path(), {"ftp-save", "office", "ftp.example.cn", "backup"},
                      "changed-pw\n")
                  .exitCode,
              0);
    // After a save with a new password, a new process reads the new one.
    EXPECT_EQ(FtpTool(session, data.path(), {"ftp-password", "office"}).output, "changed-pw\n");

    // A cleared password stays cleared: the keyring forgets it, a new process finds none, and the
    // other account keeps its own.
    ASSERT_EQ(FtpTool(session, data.path(), {"ftp-clear", "office"}).exitCode, 0);
    // Exit code 1 means the account is missing or its password is empty. Here the account stays,
    // but the keyring no longer holds its password.
    EXPECT_EQ(FtpTool(session, data.path(), {"ftp-password", "office"}).exitCode, 1);
    EXPECT_EQ(FtpTool(session, data.path(), {"ftp-password", "home"}).output, "old-clear-pw\n");
}

TEST(FtpPasswordKeyringTest, WithoutAKeyringThePasswordStaysInThePrivateConfigurationFile) {
    ORVO_REQUIRE_KEYRING_PEERS();
    PrivateSession session;
    std::string error;
    ASSERT_TRUE(session.Start(false, error)) << error;
    testsupport::TempDir data;

    auto saved = FtpTool(session, data.path(), {"ftp-save", "office", "ftp.example.cn", "backup"},
                         kFtpPassword + "\n");
    ASSERT_EQ(saved.exitCode, 0) << saved.output;
    // Without a keyring the password is kept in clear, so the file must carry no group or other
    // permission bit.
    EXPECT_NE(ConfigFileText(data.path()).find(kFtpPassword), std::string::npos);
    const auto perms = fs::status(data.path() / "latelyLinkMans.xml").permissions();
    EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
    EXPECT_EQ(FtpTool(session, data.path(), {"ftp-password", "office"}).output,
              kFtpPassword + "\n");
    // A save without a keyring keeps it there.
    ASSERT_EQ(FtpTool(session, data.path(), {"ftp-resave"}).exitCode, 0);
    // A resave without a keyring leaves the password in the file, where the next process finds it.
    EXPECT_EQ(FtpTool(session, data.path(), {"ftp-password", "office"}).output,
              kFtpPassword + "\n");
}

}  // namespace
