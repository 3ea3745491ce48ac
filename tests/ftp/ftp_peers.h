#pragma once
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

#include "tests/support/peers.h"

namespace ftptest {

// A server process started by a test and stopped by its pid when the object dies.
class ServerProcess {
  public:
    ServerProcess() = default;
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts argv with standard output and error sent to `logFile`; false when it cannot start.
    bool Spawn(const std::vector<std::string>& argv, const std::string& logFile);
    void Stop();
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
};

using testsupport::PickFreePort;
using testsupport::WaitForListener;

// pyftpdlib via /usr/bin/python3, serving `root` to one user (and optionally anonymous).
struct PyftpdServer {
    testsupport::TempDir work;
    std::filesystem::path root;
    ServerProcess process;
    std::uint16_t port = 0;
    std::string error;

    bool Start(const std::string& user, const std::string& password, bool anonymous = false);
};

// vsftpd with a private configuration: anonymous logins as the "ftp" system user, uploads,
// folders, renames and deletes allowed below root/ (root/ itself belongs to root; its contents
// to "ftp"). Works when the tests run as root: no seccomp sandbox, no network namespaces.
struct VsftpdServer {
    testsupport::TempDir work;
    std::filesystem::path root;  // the anonymous root; "pub" below it is writable
    ServerProcess process;
    std::uint16_t port = 0;
    std::string error;

    bool Start();
    // Makes files written by the test readable and writable for the server's user.
    void GiveToServer(const std::filesystem::path& path) const;
};

// Full path of the Debian interpreter that has pyftpdlib, "" when missing.
std::string DebianPython();
bool HavePyftpdlib();

}  // namespace ftptest
