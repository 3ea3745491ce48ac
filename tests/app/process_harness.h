// Running the real programs as processes: the program orvo (offscreen) with its test driver,
// orvomenu and orvo-cli, a private D-Bus session bus with a recording notification service,
// and waits on files instead of fixed sleeps.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/peers.h"

namespace proctest {

using namespace std::chrono_literals;

// A started program, stopped by its pid when the object goes. Its output goes to `log` when one
// is given.
class Process {
  public:
    explicit Process(const std::vector<std::string>& argv, const std::string& log = {});
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool running();
    pid_t pid() const { return pid_; }
    // Waits for the end; the exit code, or nullopt when it did not end in time (it is then
    // stopped).
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout);

  private:
    pid_t pid_ = -1;
    bool exited_ = false;
};

// Runs a command that must end within `timeout`; exit code -1 when it did not (it is stopped).
testsupport::CommandResult RunWithin(const std::vector<std::string>& argv,
                                     std::chrono::milliseconds timeout);

// Polls `done` every 20 ms until it holds or the timeout passes.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 30s);

// The lines of a text file (none when it does not exist).
std::vector<std::string> Lines(const std::filesystem::path& file);

// Sets an environment variable for its lifetime.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};

// A private session bus (dbus-daemon on a socket in `folder`), with or without a recording
// org.freedesktop.Notifications service; every Notify call becomes a line "summary<TAB>body" of
// Notifications(). Sets DBUS_SESSION_BUS_ADDRESS while it lives.
class SessionBus {
  public:
    explicit SessionBus(const std::filesystem::path& folder, bool withNotificationService = true);
    ~SessionBus();
    bool ready() const { return ready_; }
    std::vector<std::string> Notifications() const;

  private:
    std::filesystem::path folder_;
    std::optional<Process> daemon_;
    std::optional<Process> recorder_;
    std::optional<ScopedEnv> address_;
    bool ready_ = false;
};

}  // namespace proctest
