/*
 * Replaces fsync for the whole test binary so that tests can see which paths get synced and can
 * make a sync fail. SetObserver stores one callback under a mutex. Each fsync copies that callback
 * under the same mutex, resolves the descriptor to a path through /proc/self/fd, and then either
 * fails with the callback's errno or makes the real system call.
 */
#include "tests/pipeline/fsync_probe.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

namespace fsyncprobe {
namespace {

std::mutex& Lock() {
    static std::mutex lock;
    return lock;
}

std::function<int(const std::string&)>& Observer() {
    static std::function<int(const std::string&)> observer;
    return observer;
}

std::string PathOf(int fd) {
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    char buffer[4096];
    ssize_t n = readlink(link.c_str(), buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

void SetObserver(std::function<int(const std::string& path)> observer) {
    std::lock_guard lock(Lock());
    Observer() = std::move(observer);
}

}  // namespace fsyncprobe

// Takes the place of the C library's fsync for this binary.
extern "C" int fsync(int fd) {
    // The observer is copied out so that the callback runs without the lock held.
    std::function<int(const std::string&)> observer;
    {
        std::lock_guard lock(fsyncprobe::Lock());
        observer = fsyncprobe::Observer();
    }
    if (observer) {
        if (int error = observer(fsyncprobe::PathOf(fd)); error != 0) {
            errno = error;
            return -1;
        }
    }
    // Going through syscall makes the real sync, because calling fsync by name here would reach
    // this function again.
    return static_cast<int>(syscall(SYS_fsync, fd));
}
