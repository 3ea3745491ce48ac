#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace instancetest {

// Path of the stand-in main program built for the tests.
std::string StandinPath();

// Writes the program configuration file into $XDG_CONFIG_HOME with the given ExeName.
std::filesystem::path WriteProgramConf(const std::string& exeName);

// Starts argv as a child of the test; -1 when it cannot be started.
pid_t SpawnChild(const std::vector<std::string>& argv);
// Waits for a child; its exit code, or -1 when it did not end in time (it is then killed).
int WaitChild(pid_t pid, std::chrono::milliseconds timeout);
// Ends a process by its pid (SIGTERM) when it still runs.
void StopProcess(pid_t pid);

// Lines of a log file (empty when it does not exist).
std::vector<std::string> ReadLines(const std::filesystem::path& path);
// Waits until a line starting with `prefix` has appeared `count` times; true when it did.
bool WaitForLines(const std::filesystem::path& path, const std::string& prefix, int count,
                  std::chrono::milliseconds timeout);
// Lines starting with `prefix`.
std::vector<std::string> LinesStartingWith(const std::filesystem::path& path,
                                           const std::string& prefix);
// The pid a stand-in main instance wrote as "main pid=N", or -1.
pid_t MainPidFromLog(const std::filesystem::path& path);

// Sets (or, with nullopt, removes) an environment variable for the lifetime of the object and
// restores it afterwards.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    bool hadValue_ = false;
    std::string previous_;
};

}  // namespace instancetest
