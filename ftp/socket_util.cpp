/*
 * Thin wrappers over POSIX socket calls for the FTP connection: per-socket timeouts, waiting for
 * readiness, sending a whole buffer, reading the IPv4 address of either end, and a monotonic
 * millisecond clock for deadlines.
 */
#include "ftp/socket_util.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace ftp {

void SetSocketTimeouts(int fd, int milliseconds) {
    timeval tv{};
    // Example: 2500 ms gives 2 s and 500000 µs; tv_usec has to stay below one million.
    tv.tv_sec = milliseconds / 1000;
    tv.tv_usec = (milliseconds % 1000) * 1000;
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

int PollFor(int fd, short events, int milliseconds) {
    pollfd entry{fd, events, 0};
    for (;;) {
        int n = ::poll(&entry, 1, milliseconds);
        // An interrupted poll starts again with the full timeout, so the total wait can exceed
        // `milliseconds`.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        return n > 0 ? 1 : 0;
    }
}

bool SendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that would end
        // the process.
        ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        // A return of 0 also counts as failure, so the loop cannot spin without progress.
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool PeerAddress(int fd, sockaddr_in& address) {
    socklen_t length = sizeof address;
    // An address of any other family returns false, even though the call itself succeeded.
    return getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
           address.sin_family == AF_INET;
}

bool LocalAddress(int fd, sockaddr_in& address) {
    socklen_t length = sizeof address;
    return getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
           address.sin_family == AF_INET;
}

long long NowMilliseconds() {
    using namespace std::chrono;
    // steady_clock does not jump when the wall clock is changed; its epoch is arbitrary, so only
    // differences between readings mean anything.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace ftp
