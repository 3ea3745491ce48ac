/*
 * Starts and stops the FTP servers the tests connect to: a pyftpdlib server run through a launcher
 * script, and vsftpd with a generated configuration. ServerProcess spawns a program with stdin
 * from /dev/null and both output streams written to a log file. It stops the program with SIGTERM
 * and falls back to SIGKILL. Each server's Start prepares a root in its temporary work folder,
 * spawns the process, learns or picks the port, and waits for a listener. Failures are reported
 * through `error`, with the server log attached when the server never came up.
 */
#include "tests/ftp/ftp_peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/peers.h"

// posix_spawn takes the environment explicitly, so the current one is passed through.
extern char** environ;

namespace ftptest {
namespace fs = std::filesystem;

ServerProcess::~ServerProcess() {
    Stop();
}

bool ServerProcess::Spawn(const std::vector<std::string>& argv, const std::string& logFile) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // File actions run in order, so the dup must follow the open: descriptor 2 then shares the log
    // opened as descriptor 1.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // args[0] is used directly as the program path, because posix_spawn does not search PATH.
    int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Resetting pid_ on failure makes Stop and the destructor skip this process.
    if (rc != 0)
        pid_ = -1;
    return rc == 0;
}

void ServerProcess::Stop() {
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    // Up to 100 polls 20 ms apart give the server about two seconds to exit after SIGTERM before
    // it is killed.
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    // The blocking wait reaps the killed child so no zombie remains.
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

std::string DebianPython() {
    return testsupport::FindProgram("/usr/bin/python3");
}

bool HavePyftpdlib() {
    std::string python = DebianPython();
    if (python.empty())
        return false;
    // pyftpdlib counts as present only when the interpreter imports it with exit code 0.
    return testsupport::RunCommand({python, "-c", "import pyftpdlib"}).exitCode == 0;
}

bool PyftpdServer::Start(const std::string& user, const std::string& password, bool anonymous) {
    root = work / "root";
    fs::create_directories(root);
    const std::string portFile = (work / "port").string();
    std::vector<std::string> argv = {DebianPython(), ORVO_FTP_TEST_DIR "/pyftpd_launcher.py",
                                     "--root",       root.string(),
                                     "--port-file",  portFile};
    if (!user.empty()) {
        argv.insert(argv.end(), {"--user", user, "--password", password});
    }
    if (anonymous)
        argv.push_back("--anonymous");
    if (!process.Spawn(argv, (work / "server.log").string())) {
        error = "cannot start python";
        return false;
    }
    // The port is only known from the port file, so this waits up to 500 × 20 ms, about ten
    // seconds, for the file to appear.
    for (int i = 0; i < 500 && !fs::exists(portFile); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream in(portFile);
    int value = 0;
    // A missing, unreadable or non-positive port means the server did not start, and its log
    // becomes the error text.
    if (!(in >> value) || value <= 0) {
        std::ifstream log(work / "server.log");
        std::stringstream text;
        text << log.rdbuf();
        error = "pyftpdlib did not start: " + text.str();
        return false;
    }
    port = static_cast<std::uint16_t>(value);
    return WaitForListener(port, 5000);
}

void VsftpdServer::GiveToServer(const fs::path& path) const {
    passwd* ftpUser = getpwnam("ftp");
    // Without an ftp system user, ownership is left unchanged.
    if (!ftpUser)
        return;
    std::error_code ignored;
    // The path and, for a folder, everything below it go to the ftp user; chown results and
    // directory walk errors are ignored.
    chown(path.c_str(), ftpUser->pw_uid, ftpUser->pw_gid);
    if (fs::is_directory(path)) {
        for (auto& entry : fs::recursive_directory_iterator(path, ignored)) {
            chown(entry.path().c_str(), ftpUser->pw_uid, ftpUser->pw_gid);
        }
    }
}

bool VsftpdServer::Start() {
    const std::string program = testsupport::FindProgram("vsftpd");
    // vsftpd is looked up by name first and then at its usual sbin path.
    if (program.empty() && testsupport::FindProgram("/usr/sbin/vsftpd").empty()) {
        error = "vsftpd missing";
        return false;
    }
    const std::string binary = program.empty() ? "/usr/sbin/vsftpd" : program;
    // The test's private folder is 0700; vsftpd checks its paths as root before it chroots.
    root = work / "root";
    const fs::path empty = work / "empty";
    fs::create_directories(root / "pub");
    fs::create_directories(empty);
    // Mode 0755 on both folders lets the server's checks pass even though the work folder itself
    // is private.
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(empty, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    GiveToServer(root / "pub");
    // Up to five attempts, each with a freshly picked port, in case the port is taken between
    // picking it and listening on it.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port = PickFreePort();
        const fs::path config = work / "vsftpd.conf";
        std::ofstream out(config);
        // background=NO keeps vsftpd in the foreground, so the pid from Spawn is the server itself
        // and Stop can end it.
        out << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\n"
            << "listen_port=" << port << "\n"
            << "background=NO\nconnect_from_port_20=NO\nport_enable=YES\npasv_enable=NO\n"
            << "anonymous_enable=YES\nlocal_enable=NO\nno_anon_password=YES\n"
            << "anon_root=" << root.string() << "\n"
            << "write_enable=YES\nanon_upload_enable=YES\nanon_mkdir_write_enable=YES\n"
            << "anon_other_write_enable=YES\nanon_umask=022\n"
            << "secure_chroot_dir=" << empty.string() << "\n"
            << "seccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\n"
            << "xferlog_enable=NO\nvsftpd_log_file=" << (work / "vsftpd.log").string() << "\n";
        // The file is closed before spawning so the server reads the complete configuration.
        out.close();
        if (!process.Spawn({binary, config.string()}, (work / "server.log").string())) {
            error = "cannot start vsftpd";
            return false;
        }
        if (WaitForListener(port, 3000))
            return true;
        // A server that never listened is stopped before the next attempt spawns another and
        // truncates the log.
        process.Stop();
    }
    // After five failures, the last attempt's log explains why.
    std::ifstream log(work / "server.log");
    std::stringstream text;
    text << log.rdbuf();
    error = "vsftpd did not start: " + text.str();
    return false;
}

}  // namespace ftptest
