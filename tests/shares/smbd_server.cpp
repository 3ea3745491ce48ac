/*
 * Runs a private smbd for the tests. Start builds a work-folder tree, writes smb.conf for a
 * loopback port, registers the test user through smbpasswd, and spawns smbd in the foreground.
 * Both run with libnss_wrapper preloaded, so the user and group come from files in the work
 * folder. ChildProcess owns the spawned process. Stop ends it together with the samba-dcerpcd
 * helper it may leave behind, and KillAbruptly sends SIGKILL to smbd and its children to make the
 * server vanish. The /proc readers find children and tell when processes that this one cannot wait
 * for have ended.
 */
#include "tests/shares/smbd_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/peers.h"

extern char** environ;

namespace sharetest {
namespace fs = std::filesystem;

namespace {

constexpr const char* kNssWrapper = "/usr/lib/x86_64-linux-gnu/libnss_wrapper.so";
constexpr const char* kSmbd = "/usr/sbin/smbd";

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string ProcessName(pid_t pid) {
    // The command name without its trailing newline. It is empty once the process is gone.
    std::string name = ReadAll("/proc/" + std::to_string(pid) + "/comm");
    while (!name.empty() && name.back() == '\n')
        name.pop_back();
    return name;
}

struct ProcessStatus {
    char state = 0;  // 0 when the process is gone
    pid_t parent = -1;
};

// The command name in stat may hold spaces or parentheses, so parsing starts after the last ')'
// and reads the state letter and parent pid. A missing or short file leaves state 0 and parent -1.
ProcessStatus StatusOf(pid_t pid) {
    std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    ProcessStatus status;
    if (close == std::string::npos || close + 2 > stat.size())
        return status;
    std::istringstream rest(stat.substr(close + 2));
    rest >> status.state >> status.parent;
    return status;
}

pid_t ParentOf(pid_t pid) {
    return StatusOf(pid).parent;
}

// Gone, or a zombie waiting for a parent that may never reap it.
bool Ended(pid_t pid) {
    const char state = StatusOf(pid).state;
    return state == 0 || state == 'Z' || state == 'X';
}

std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    // Scans every numeric /proc entry and keeps those whose parent is the given pid. An entry that
    // vanishes during the scan reads as parent -1 and is skipped.
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        pid_t pid = std::stoi(name);
        if (ParentOf(pid) == parent)
            children.push_back(pid);
    }
    return children;
}

}  // namespace

bool ChildProcess::Spawn(const std::vector<std::string>& argv, const std::string& logFile,
                         const std::string& inputFile) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdin comes from inputFile or /dev/null, stdout goes to the log, truncated and created with
    // mode 0600, and stderr is joined onto stdout.
    posix_spawn_file_actions_addopen(
        &actions, 0, inputFile.empty() ? "/dev/null" : inputFile.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // posix_spawn does no PATH search, so args[0] must be a full path. The child inherits this
    // process's environment.
    int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        pid_ = -1;
    return rc == 0;
}

bool ChildProcess::Running() {
    if (pid_ <= 0)
        return false;
    // A WNOHANG wait that returns the pid means the child has exited and has now been reaped.
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

void ChildProcess::Stop() {
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    // After SIGTERM it polls up to 100 times at 20 ms, about 2 s, before sending SIGKILL and
    // waiting without a limit.
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

void StopForeignProcess(pid_t pid) {
    // The pid is not our child, so waitpid cannot reap it and Ended polls /proc instead. If kill
    // fails, the process is already gone or out of reach.
    if (pid <= 0 || kill(pid, SIGTERM) != 0)
        return;
    for (int i = 0; i < 100; ++i) {
        if (Ended(pid))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
}

void UsePrivateHome() {
    // Both are static, so the folder lives, and HOME stays changed, for the rest of the process,
    // and setenv runs only on the first call.
    static testsupport::TempDir home;
    static const bool set = setenv("HOME", home.str().c_str(), 1) == 0;
    (void)set;
}

std::string SmbdServer::UrlRoot() const {
    return "smb://127.0.0.1:" + std::to_string(port_);
}

std::string SmbdServer::UncRoot() const {
    return "\\\\127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> SmbdServer::WithWrapperEnvironment(std::vector<std::string> argv) const {
    // env prefixes the command so that it runs with nss_wrapper preloaded, its passwd and group
    // files, and HOME inside the work folder.
    std::vector<std::string> full = {
        "/usr/bin/env",
        std::string("LD_PRELOAD=") + kNssWrapper,
        "NSS_WRAPPER_PASSWD=" + (work_ / "passwd").string(),
        "NSS_WRAPPER_GROUP=" + (work_ / "group").string(),
        "HOME=" + (work_ / "home").string(),
    };
    full.insert(full.end(), argv.begin(), argv.end());
    return full;
}

std::string SmbdServer::LogText() const {
    return ReadAll(work_ / "smbd.log");
}

bool SmbdServer::WriteConfig(const std::string& extraGlobal) {
    const fs::path& w = work_.path();
    std::ofstream conf(config_);
    conf << "[global]\n"
         << "smb ports = " << port_ << "\n"
         << "interfaces = 127.0.0.1\nbind interfaces only = yes\ndisable netbios = yes\n"
         << "private dir = " << (w / "private").string() << "\n"
         << "lock directory = " << (w / "lock").string() << "\n"
         << "state directory = " << (w / "state").string() << "\n"
         << "cache directory = " << (w / "cache").string() << "\n"
         << "pid directory = " << (w / "pid").string() << "\n"
         << "ncalrpc dir = " << (w / "ncalrpc").string() << "\n"
         << "log file = " << (w / "log" / "log.%m").string() << "\n"
         << "passdb backend = tdbsam:" << (w / "private" / "passdb.tdb").string() << "\n"
         << "map to guest = Never\nguest account = orvoguest\n"
         << "load printers = no\nprinting = bsd\nprintcap name = /dev/null\n"
         << (extraGlobal.empty() ? std::string("server min protocol = SMB2_02\n")
                                 : extraGlobal + "\n")
         << "[" << kUserShare << "]\npath = " << userShare_.string() << "\n"
         << "read only = no\nvalid users = " << kUser << "\n"
         << "[" << kGuestShare << "]\npath = " << guestShare_.string() << "\n"
         << "read only = no\nguest ok = yes\n";
    return static_cast<bool>(conf);
}

bool SmbdServer::AddUser() {
    const std::string uid = std::to_string(getuid());
    const std::string gid = std::to_string(getgid());
    const std::string home = (work_ / "home").string();
    std::ofstream passwd(work_ / "passwd");
    // Under root a root entry is kept so that uid 0 still resolves. Both test users map to the
    // running uid and gid, so files smbd creates belong to the test's own user.
    if (getuid() == 0)
        passwd << "root:x:0:0:root:/root:/bin/sh\n";
    passwd << kUser << ":x:" << uid << ":" << gid << ":test:" << home << ":/bin/false\n"
           << "orvoguest:x:" << uid << ":" << gid << ":guest:" << home << ":/bin/false\n";
    std::ofstream group(work_ / "group");
    group << (getgid() == 0 ? "root" : "orvotest") << ":x:" << gid << ":\n";
    passwd.close();
    group.close();
    // smbpasswd -s reads the new password twice from stdin.
    const std::string password = std::string(kPassword) + "\n" + kPassword + "\n";
    auto result = testsupport::RunCommand(
        WithWrapperEnvironment({"/usr/bin/smbpasswd", "-c", config_.string(), "-a", "-s", kUser}),
        password);
    if (result.exitCode != 0) {
        error_ = "smbpasswd failed: " + result.output;
        return false;
    }
    return true;
}

bool SmbdServer::Start(const std::string& extraGlobal) {
    if (access(kNssWrapper, R_OK) != 0) {
        error_ = "libnss-wrapper missing";
        return false;
    }
    const fs::path& w = work_.path();
    for (const char* dir :
         {"private", "lock", "state", "cache", "pid", "ncalrpc", "log", "home", "data", "open"}) {
        fs::create_directories(w / dir);
    }
    userShare_ = w / "data";
    guestShare_ = w / "open";
    config_ = w / "smb.conf";
    // Up to five attempts are made, each on a fresh free port. If smbd is not listening within 5 s
    // it is stopped and another port is tried. The user is added only on the first attempt, since
    // the passdb path stays the same.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = PickFreePort();
        if (!WriteConfig(extraGlobal)) {
            error_ = "cannot write smb.conf";
            return false;
        }
        if (attempt == 0 && !AddUser())
            return false;
        if (!smbd_.Spawn(WithWrapperEnvironment({kSmbd, "--foreground", "--debug-stdout",
                                                 "--configfile=" + config_.string()}),
                         (w / "smbd.log").string())) {
            error_ = "cannot start smbd";
            return false;
        }
        if (WaitForListener(port_, 5000))
            return true;
        smbd_.Stop();
    }
    error_ = "smbd did not start: " + LogText();
    return false;
}

void SmbdServer::Stop() {
    if (!smbd_.Running())
        return;
    smbd_.Stop();
    // Share enumeration starts samba-dcerpcd, which outlives smbd for a while.
    std::ifstream pidFile(work_ / "pid" / "samba-dcerpcd.pid");
    pid_t helper = -1;
    // The pid is used only if its process is still named samba-dcerpcd, so a reused pid belonging
    // to some other process is not signalled.
    if (pidFile >> helper && ProcessName(helper) == "samba-dcerpcd")
        StopForeignProcess(helper);
}

void SmbdServer::KillAbruptly() {
    const pid_t parent = smbd_.pid();
    if (parent <= 0)
        return;
    // Children are killed while smbd is still their parent, because once the parent dies they are
    // reparented and ChildrenOf would no longer find them. Stop then reaps smbd and ends
    // samba-dcerpcd.
    for (pid_t child : ChildrenOf(parent))
        kill(child, SIGKILL);
    kill(parent, SIGKILL);
    Stop();
}

}  // namespace sharetest
