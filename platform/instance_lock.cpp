/*
 * Keeps single-instance locks as flock locks on files in the runtime folder and starts programs
 * detached from the caller. TryAcquire, Acquire and IsHeldElsewhere open the lock file anew on
 * each call. Each InstanceLock therefore owns its own descriptor, and its lock lasts until
 * Release, the destructor, or a move-assignment over it. StartDetachedProcess forks twice and
 * reports an exec failure back through a close-on-exec pipe.
 */
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/paths.h"

extern char** environ;

namespace platform {
namespace {

int OpenLockFile(const std::string& name) {
    std::string path = InstanceLock::LockFilePath(name);
    if (path.empty())
        return -1;
    // O_NOFOLLOW refuses a symbolic link at the lock path; mode 0600 applies only when the file is
    // created.
    return open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

int FlockRetrying(int fd, int operation) {
    int rc;
    do {
        rc = flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

}  // namespace

std::string InstanceLock::LockFilePath(const std::string& name) {
    // Rejecting '/' keeps the file directly in the runtime folder; the name is appended with no
    // separator added.
    if (name.empty() || name.find('/') != std::string::npos)
        return {};
    std::string runtime = RuntimeDirectory();
    return runtime.empty() ? std::string() : runtime + name;
}

LockAttempt InstanceLock::TryAcquire(const std::string& name) {
    LockAttempt attempt;
    int fd = OpenLockFile(name);
    if (fd < 0)
        return attempt;
    if (FlockRetrying(fd, LOCK_EX | LOCK_NB) != 0) {
        // EWOULDBLOCK means another open of the file holds the lock; any other error counts as
        // Failed.
        attempt.state = errno == EWOULDBLOCK ? State::HeldElsewhere : State::Failed;
        close(fd);
        return attempt;
    }
    attempt.state = State::Acquired;
    attempt.lock = InstanceLock(fd);
    return attempt;
}

std::optional<InstanceLock> InstanceLock::Acquire(const std::string& name) {
    int fd = OpenLockFile(name);
    if (fd < 0)
        return std::nullopt;
    if (FlockRetrying(fd, LOCK_EX) != 0) {
        close(fd);
        return std::nullopt;
    }
    return InstanceLock(fd);
}

bool InstanceLock::IsHeldElsewhere(const std::string& name) {
    // The temporary LockAttempt dies here, so a lock taken during the test is released at once.
    return TryAcquire(name).state == State::HeldElsewhere;
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        // The lock this object held is dropped before it takes over the other descriptor.
        Release();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    Release();
}

void InstanceLock::Release() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

int StartDetachedProcess(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty())
        return EINVAL;
    // Everything the children need is prepared before fork: between fork and exec only
    // async-signal-safe calls are made.
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    char** env = environ;

    int report[2];
    // The pipe carries a child's errno to the caller; O_CLOEXEC lets a successful exec close it
    // with nothing written.
    if (pipe2(report, O_CLOEXEC) != 0)
        return errno;
    pid_t middle = fork();
    if (middle < 0) {
        int error = errno;
        close(report[0]);
        close(report[1]);
        return error;
    }
    if (middle == 0) {
        // Intermediate child: a new session, then the program in a grandchild, so the program is
        // re-parented at once and never becomes the caller's zombie.
        close(report[0]);
        // The grandchild inherits this new session, so it is detached from the caller's
        // controlling terminal.
        setsid();
        pid_t program = fork();
        if (program < 0) {
            int error = errno;
            (void)!write(report[1], &error, sizeof error);
            _exit(1);
        }
        if (program == 0) {
            // No inherited descriptor above the standard three survives the exec; the report
            // pipe closes by itself when the exec succeeds.
            constexpr unsigned kCloseRangeCloexec = 4;
            // This flag marks descriptors from 3 up as close-on-exec instead of closing them, so
            // the report pipe still works if execve fails. When the call fails, every descriptor
            // below 4096 except the pipe is closed directly.
            if (syscall(SYS_close_range, 3u, ~0u, kCloseRangeCloexec) != 0) {
                for (int fd = 3; fd < 4096; ++fd) {
                    if (fd != report[1])
                        close(fd);
                }
            }
            execve(args[0], args.data(), env);
            int error = errno;
            (void)!write(report[1], &error, sizeof error);
            _exit(127);
        }
        _exit(0);
    }
    close(report[1]);
    int status = 0;
    // Reaps the intermediate child, which exits right after its own fork.
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got;
    do {
        // Blocks until the grandchild's exec closes the pipe (read gives 0, success) or a child
        // writes its errno. Example: a missing program yields four bytes holding ENOENT.
        got = read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == static_cast<ssize_t>(sizeof error))
        return error != 0 ? error : EIO;
    return 0;
}

}  // namespace platform
