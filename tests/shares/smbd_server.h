#pragma once
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

#include "tests/support/peers.h"

namespace sharetest {

// A child process started by a test and stopped by its pid.
class ChildProcess {
  public:
    ChildProcess() = default;
    ~ChildProcess() { Stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv with standard input from `inputFile` ("" for /dev/null) and output to `logFile`.
    bool Spawn(const std::vector<std::string>& argv, const std::string& logFile,
               const std::string& inputFile = "");
    // SIGTERM, then SIGKILL when it does not end within two seconds.
    void Stop();
    pid_t pid() const { return pid_; }
    bool Running();

  private:
    pid_t pid_ = -1;
};

// Ends a process that is not our child (a daemon's helper) by its pid, waiting until it is gone.
void StopForeignProcess(pid_t pid);

using testsupport::PickFreePort;
using testsupport::WaitForListener;

// Gives the test process a private HOME (libsmbclient keeps its state there). Idempotent.
void UsePrivateHome();

// An smbd on 127.0.0.1 with a private configuration: share "data" for the user kUser (password
// kPassword), share "open" for guests. The user exists only for smbd, through libnss-wrapper.
class SmbdServer {
  public:
    static constexpr const char* kUser = "orvotest";
    static constexpr const char* kPassword = "Secret-4-share";
    static constexpr const char* kUserShare = "data";
    static constexpr const char* kGuestShare = "open";

    SmbdServer() = default;
    ~SmbdServer() { Stop(); }
    SmbdServer(const SmbdServer&) = delete;
    SmbdServer& operator=(const SmbdServer&) = delete;

    // Starts smbd; false with `error` set when it cannot. `extraGlobal` lines go into the
    // [global] section (protocol or encryption settings of a test).
    bool Start(const std::string& extraGlobal = "");
    // Stops smbd and the RPC daemon it started, by their pids.
    void Stop();
    // Kills smbd and its connection processes at once, as a crashed server or a pulled cable.
    void KillAbruptly();

    std::uint16_t port() const { return port_; }
    std::string error() const { return error_; }
    const std::filesystem::path& userShareDir() const { return userShare_; }
    const std::filesystem::path& guestShareDir() const { return guestShare_; }
    // "smb://127.0.0.1:PORT" and "\\127.0.0.1:PORT".
    std::string UrlRoot() const;
    std::string UncRoot() const;

  private:
    bool WriteConfig(const std::string& extraGlobal);
    bool AddUser();
    std::vector<std::string> WithWrapperEnvironment(std::vector<std::string> argv) const;
    std::string LogText() const;

    testsupport::TempDir work_;
    std::filesystem::path userShare_;
    std::filesystem::path guestShare_;
    std::filesystem::path config_;
    ChildProcess smbd_;
    std::uint16_t port_ = 0;
    std::string error_;
};

}  // namespace sharetest

// Starts `server` (with extra [global] lines, if given); skips the test when smbd is missing,
// fails under CI or when it cannot start.
#define ORVO_START_SMBD_WITH(server, extraGlobal)                     \
    do {                                                              \
        if (::testsupport::FindProgram("/usr/sbin/smbd").empty()) {   \
            if (::testsupport::InCi())                                \
                FAIL() << "smbd missing under CI";                    \
            GTEST_SKIP() << "smbd missing";                           \
        }                                                             \
        ASSERT_TRUE((server).Start(extraGlobal)) << (server).error(); \
    } while (false)

#define ORVO_START_SMBD(server) ORVO_START_SMBD_WITH(server, "")
