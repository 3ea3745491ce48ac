/*
 * Starts real programs with posix_spawn, optionally sending their stdout and stderr to one
 * appended log file, and tracks each child by pid until it has been reaped. The running and
 * WaitForExit checks poll with WNOHANG and set exited_, so the destructor signals only a child
 * that has not been reaped yet. It sends SIGTERM, waits up to five seconds, then sends SIGKILL.
 * RunWithin, ScopedEnv and SessionBus build on Process. SessionBus writes a bus config, starts
 * dbus-daemon, waits for its socket, and exports the bus address. Only after that does it start
 * the notification recorder, which inherits that address.
 */
#include "tests/app/process_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "tests/support/temp_dir.h"

// The child gets this environment, so variables set through ScopedEnv before a spawn reach the
// program.
extern char** environ;

namespace proctest {

Process::Process(const std::vector<std::string>& argv, const std::string& log) {
    // These pointers point into the caller's strings, which stay alive for the whole constructor
    // and so for the posix_spawn call.
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    // posix_spawn needs a null-terminated argument array.
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!log.empty()) {
        // The log is opened as fd 1 first and then copied onto fd 2, so both streams append to the
        // same file. Without a log, the child keeps the test's own stdout and stderr.
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    // posix_spawn does not search PATH, so argv[0] must be a path. On failure pid_ stays -1, which
    // makes running false, makes WaitForExit return nullopt and makes the destructor do nothing.
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

Process::~Process() {
    if (pid_ > 0 && !exited_) {
        kill(pid_, SIGTERM);
        if (!WaitForExit(5s)) {
            kill(pid_, SIGKILL);
            // After SIGKILL a blocking waitpid reaps the child, so it does not stay a zombie.
            waitpid(pid_, nullptr, 0);
        }
    }
}

bool Process::running() {
    if (pid_ <= 0 || exited_)
        return false;
    int status = 0;
    // A WNOHANG wait returns 0 while the child runs. A match means the child was reaped here, and
    // its status is not kept.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return false;
    }
    return true;
}

std::optional<int> Process::WaitForExit(std::chrono::milliseconds timeout) {
    if (pid_ <= 0)
        return std::nullopt;
    // The deadline uses the steady clock, and the check comes after each poll. With a zero timeout
    // the child is still polled once before nullopt.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!exited_) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            // A child ended by a signal reports -1 instead of an exit code.
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

testsupport::CommandResult RunWithin(const std::vector<std::string>& argv,
                                     std::chrono::milliseconds timeout) {
    testsupport::TempDir scratch;
    const std::string log = (scratch / "output").string();
    testsupport::CommandResult result;
    {
        Process process(argv, log);
        const std::optional<int> code = process.WaitForExit(timeout);
        result.exitCode = code.value_or(-1);
        if (!code)
            result.output = "did not end within the time limit\n";
    }
    result.output += testsupport::ReadFile(log);
    return result;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // done is tested before each sleep, so a condition that already holds returns true at once.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::vector<std::string> Lines(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The old value is copied before setenv can replace it. No old value means the destructor
    // unsets the variable.
    if (const char* old = std::getenv(name))
        old_ = old;
    setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (old_)
        setenv(name_.c_str(), old_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

SessionBus::SessionBus(const std::filesystem::path& folder, bool withNotificationService)
    : folder_(folder) {
    const std::string daemon = testsupport::FindProgram("dbus-daemon");
    // Without dbus-daemon the object stays not ready and sets no address.
    if (daemon.empty())
        return;
    std::filesystem::create_directories(folder_);
    const std::filesystem::path socket = folder_ / "bus";
    // No service folders: nothing on this bus but what the test starts.
    testsupport::WriteFile(folder_ / "bus.conf",
                           "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                           "Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:path=" +
                               socket.string() +
                               "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                               "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                               "<allow own=\"*\"/></policy>"
                               "</busconfig>\n");
    // With --nofork the spawned pid is the daemon itself, so destroying the Process stops the bus.
    daemon_.emplace(std::vector<std::string>{daemon, "--nofork", "--nopidfile",
                                             "--config-file=" + (folder_ / "bus.conf").string()},
                    (folder_ / "daemon.log").string());
    // The socket file appearing is taken as the bus being ready. After ten seconds without it,
    // ready_ stays false.
    if (!WaitUntil([&] { return std::filesystem::exists(socket); }, 10s))
        return;
    address_.emplace("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socket.string());
    if (!withNotificationService) {
        ready_ = true;
        return;
    }
    // The recorder is started after the address is set, so it inherits it through environ. It
    // reports readiness by creating the recorder-ready file.
    recorder_.emplace(
        std::vector<std::string>{ORVO_NOTIFICATION_RECORDER, (folder_ / "notifications").string(),
                                 (folder_ / "recorder-ready").string()},
        (folder_ / "recorder.log").string());
    ready_ = WaitUntil([&] { return std::filesystem::exists(folder_ / "recorder-ready"); }, 10s);
}

SessionBus::~SessionBus() {
    // The recorder is stopped while its bus still runs. The address is restored afterwards, when
    // the members are destroyed.
    recorder_.reset();
    daemon_.reset();
}

std::vector<std::string> SessionBus::Notifications() const {
    // Empty until the recorder has written the notifications file.
    return Lines(folder_ / "notifications");
}

}  // namespace proctest
