#pragma once
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Exists while the main instance runs; its prior existence tells a newcomer that one runs.
inline constexpr const char* kMainInstanceLockName = "DUDAZORERURUDUZ";
// Serialises processes that hand a file over to the main instance, one at a time.
inline constexpr const char* kHandOverLockName = "G_CLIPBOARDEVENT";

// An exclusive flock on a lock file of the given name in the private runtime folder. The lock
// lives as long as the object (or the process): the kernel drops it when the process ends, so a
// crashed instance never leaves a stale lock. The descriptor is close-on-exec, so started
// programs never inherit it.
struct LockAttempt;

class InstanceLock {
  public:
    enum class State { Acquired, HeldElsewhere, Failed };

    // Takes the lock without waiting.
    static LockAttempt TryAcquire(const std::string& name);
    // Waits without limit until the lock is free and takes it; nullopt when the lock file
    // cannot be opened.
    static std::optional<InstanceLock> Acquire(const std::string& name);
    // True when another holder (another process, or another InstanceLock of this process) has
    // the lock now. Takes and drops the lock when it is free.
    static bool IsHeldElsewhere(const std::string& name);

    // Full path of the lock file; "" when the runtime folder is unusable.
    static std::string LockFilePath(const std::string& name);

    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

    // Drops the lock now.
    void Release();

  private:
    explicit InstanceLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

struct LockAttempt {
    InstanceLock::State state = InstanceLock::State::Failed;
    std::optional<InstanceLock> lock;  // set when state is Acquired
};

// Starts `argv` (argv[0] is the program's path, taken as given, no PATH search) as a detached
// process in its own session, inheriting no descriptor but the standard three; it is not a
// child of the caller, so the caller never has to reap it. 0 on success, else the errno of the
// failure (for example ENOENT when the program does not exist).
int StartDetachedProcess(const std::vector<std::string>& argv);

}  // namespace platform
