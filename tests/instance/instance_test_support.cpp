/*
 * Helpers shared by the instance tests for processes, log files and environment variables.
 * SpawnChild starts a program with the current environment, and WaitChild reaps it within a
 * deadline, killing it if the deadline passes. StopProcess only sends SIGTERM and does not wait.
 * The log helpers reread the whole file on each call, so WaitForLines can poll a file that another
 * process is still writing. ScopedEnv sets or unsets a variable and restores its prior state when
 * destroyed.
 */
#include "tests/instance/instance_test_support.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace instancetest {

// The path comes from a macro defined at build time.
std::string StandinPath() {
    return ORVO_STANDIN_PATH;
}

std::filesystem::path WriteProgramConf(const std::string& exeName) {
    const char* home = std::getenv("XDG_CONFIG_HOME");
    // Without XDG_CONFIG_HOME, the path points into /nonexistent instead of a real user folder.
    // The section line before ExeName matches the layout the parser is tested against.
    std::filesystem::path file =
        std::filesystem::path(home ? home : "/nonexistent") / "ZUDEDUZI" / "DudaZoreRuruduz.conf";
    return testsupport::WriteFile(file, "[ZUDEDUZI]\nExeName=" + exeName + "\n");
}

// args points into the caller's strings, which outlive the call. posix_spawn does no PATH search,
// so argv[0] must be a path; a failed spawn returns -1.
pid_t SpawnChild(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return -1;
    return pid;
}

// Returns the exit code, or 128 plus the signal number for a killed child (SIGKILL gives 137), or
// -1 on a waitpid error or timeout.
int WaitChild(pid_t pid, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (done < 0)
            return -1;
        if (std::chrono::steady_clock::now() >= deadline) {
            // On timeout, kills the child and blocks until it is reaped, so no zombie is left
            // behind.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void StopProcess(pid_t pid) {
    // Signal 0 only tests whether the pid still exists.
    if (pid > 0 && kill(pid, 0) == 0)
        kill(pid, SIGTERM);
}

std::vector<std::string> ReadLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    // A file that cannot be opened makes getline fail at once, so the result is an empty list.
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

std::vector<std::string> LinesStartingWith(const std::filesystem::path& path,
                                           const std::string& prefix) {
    std::vector<std::string> found;
    for (auto& line : ReadLines(path)) {
        // rfind at position 0 is a starts-with test.
        if (line.rfind(prefix, 0) == 0)
            found.push_back(line);
    }
    return found;
}

bool WaitForLines(const std::filesystem::path& path, const std::string& prefix, int count,
                  std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (static_cast<int>(LinesStartingWith(path, prefix).size()) >= count)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

pid_t MainPidFromLog(const std::filesystem::path& path) {
    auto lines = LinesStartingWith(path, "main pid=");
    if (lines.empty())
        return -1;
    // "main pid=" is 9 characters, so +9 points at the number. strtol stops at the first
    // non-digit, and the first matching line wins.
    return static_cast<pid_t>(std::strtol(lines.front().c_str() + 9, nullptr, 10));
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
    // setenv may invalidate the pointer getenv returns, so the old value is copied into previous_
    // before anything changes.
    const char* old = std::getenv(name_.c_str());
    if (old) {
        hadValue_ = true;
        previous_ = old;
    }
    if (value)
        setenv(name_.c_str(), value->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

// When two ScopedEnv objects cover the same variable, they must be destroyed in reverse order of
// creation to end in the original state.
ScopedEnv::~ScopedEnv() {
    if (hadValue_)
        setenv(name_.c_str(), previous_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

}  // namespace instancetest
