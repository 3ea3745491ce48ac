// A stand-in for the main program in tests: it runs the real start-up role logic and, as the
// main instance, records every request it receives in a log file instead of opening windows.
//
// Environment: ORVO_STANDIN_LOG (log file, required), ORVO_STANDIN_WAITS ("tries,sleep,wait" in
// ms for role 2), ORVO_STANDIN_DECRYPT_DIR (DecryptDir for role 2), ORVO_STANDIN_DELAY (ms before
// the main window "exists"), ORVO_STANDIN_HOLD (ms each request takes), ORVO_STANDIN_EXPECT
// (requests before the main instance ends, default 1), ORVO_STANDIN_TIMEOUT (ms, default 20000).
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "engine/crypt_request.h"
#include "engine/request_record.h"
#include "engine/startup_role.h"

namespace {

// An unset variable and an empty one both give the fallback.
std::string Env(const char* name, const std::string& fallback = "") {
    const char* value = std::getenv(name);
    return value ? std::string(value) : fallback;
}

// Text that is not a number yields 0 from strtol, so "abc" gives 0 rather than the fallback.
long EnvNumber(const char* name, long fallback) {
    std::string text = Env(name);
    return text.empty() ? fallback : std::strtol(text.c_str(), nullptr, 10);
}

// Monotonic time in microseconds, written on each begin and end line of a request.
long long NowMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One line per write, so lines of several processes never mix.
void Log(const std::string& line) {
    std::string path = Env("ORVO_STANDIN_LOG");
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    std::string text = line + "\n";
    (void)!write(fd, text.data(), text.size());
    close(fd);
}

platform::InstanceWaits WaitsFromEnv() {
    platform::InstanceWaits waits;
    std::string text = Env("ORVO_STANDIN_WAITS");
    if (!text.empty()) {
        long tries = 0, sleepMs = 0, waitMs = 0;
        // All three numbers must parse, otherwise the InstanceWaits defaults stay. For example,
        // "3,100,5000" gives 3 tries, 100 ms between tries and a 5000 ms signal wait. pollInterval
        // is never set here.
        if (std::sscanf(text.c_str(), "%ld,%ld,%ld", &tries, &sleepMs, &waitMs) == 3) {
            waits.openTries = static_cast<int>(tries);
            waits.trySleep = std::chrono::milliseconds(sleepMs);
            waits.signalWait = std::chrono::milliseconds(waitMs);
        }
    }
    return waits;
}

// Example: one item "/a", TargetText "/dec" and ToBox 0 give "kind=3 count=1 items=/a target=/dec
// tobox=0". The tests search for these fields.
std::string Describe(const engine::CryptRequest& request) {
    std::string items;
    for (int i = 0; i < request.ItemCount(); ++i) {
        if (i > 0)
            items += ";";
        items += request.ItemText(i);
    }
    return "kind=" + std::to_string(request.Kind) +
           " count=" + std::to_string(request.ItemCount()) + " items=" + items +
           " target=" + request.TargetText() + " tobox=" + std::to_string(request.ToBox);
}

int RunMain() {
    auto claim = engine::ClaimSingleInstance();
    // Another process is already main. The tests expect exit code 3 and a line saying whether its
    // window was raised.
    if (!claim.isMainInstance) {
        Log("second raised=" + std::to_string(claim.raisedRunningWindow ? 1 : 0));
        return 3;
    }
    Log("main pid=" + std::to_string(getpid()));
    // Until SignalMainWindowCreated runs, no server listens, which stands in for a main window
    // that does not exist yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(EnvNumber("ORVO_STANDIN_DELAY", 0)));

    const long expect = EnvNumber("ORVO_STANDIN_EXPECT", 1);
    const auto hold = std::chrono::milliseconds(EnvNumber("ORVO_STANDIN_HOLD", 0));
    std::mutex mutex;
    std::condition_variable changed;
    long received = 0;
    // Show frames are only logged. Other frames are decoded, and one that does not decode is
    // refused with false. The hold sleep between begin and end would make the lines of two
    // requests handled at the same time interleave.
    auto server =
        engine::SignalMainWindowCreated([&](std::uint32_t tag, std::span<const std::uint8_t> body) {
            if (tag == platform::kFrameShow) {
                Log("show");
                return true;
            }
            auto request = engine::DecodeRequestFrame(tag, body);
            if (!request)
                return false;
            Log("begin " + std::to_string(NowMicros()) + " " + Describe(*request));
            std::this_thread::sleep_for(hold);
            Log("end " + std::to_string(NowMicros()));
            std::lock_guard lock(mutex);
            ++received;
            changed.notify_all();
            return true;
        });
    if (!server) {
        Log("listen failed");
        return 4;
    }
    Log("listening");
    std::unique_lock lock(mutex);
    // The predicate also covers requests counted before the wait starts. The wait ends at
    // ORVO_STANDIN_EXPECT requests or at the timeout, whichever comes first.
    changed.wait_for(lock, std::chrono::milliseconds(EnvNumber("ORVO_STANDIN_TIMEOUT", 20000)),
                     [&] { return received >= expect; });
    // The mutex is released before the server goes away, so a handler still in progress is not
    // blocked on it.
    lock.unlock();
    server.reset();
    Log("exit received=" + std::to_string(received));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Each argument gets a leading "|", so a single "/FROMSHELL" logs "args=|/FROMSHELL". A
    // trailing "|" would mean a further argument.
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string joined;
    for (const auto& arg : args)
        joined += "|" + arg;
    Log("start pid=" + std::to_string(getpid()) + " args=" + joined);
    auto role = engine::DecideRole(args);
    // In the open-file role the file is passed to a main instance and this process ends with 0 or
    // 1. Every other role runs as a main instance.
    if (role.iRunType == engine::kRunTypeOpenFile) {
        std::string decryptDir = Env("ORVO_STANDIN_DECRYPT_DIR");
        int rc = engine::HandOverFile(
            role.fileArgument, [decryptDir] { return decryptDir; }, WaitsFromEnv());
        Log("handover rc=" + std::to_string(rc) + " file=" + role.fileArgument);
        return rc == 0 ? 0 : 1;
    }
    return RunMain();
}
