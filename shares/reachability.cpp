/*
 * Tests whether a TCP server accepts connections within a time limit. ProbeTcp resolves the host
 * and tries each address in turn through TryConnect, which connects without blocking and waits
 * with poll. All attempts share one deadline, and each socket is closed right after its test.
 */
#include "shares/reachability.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace shares {
namespace {

using platform::vfs::VfsError;
using platform::vfs::VfsStatus;

// Frees the getaddrinfo result on every return path of ProbeTcp.
struct AddressList {
    addrinfo* head = nullptr;
    ~AddressList() {
        if (head)
            freeaddrinfo(head);
    }
};

// One non-blocking connect bounded by `timeoutMs`.
VfsStatus TryConnect(const addrinfo& address, int timeoutMs) {
    int fd = socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                    address.ai_protocol);
    if (fd < 0)
        return platform::vfs::FromErrno(errno);
    VfsStatus status;
    // A non-blocking connect usually fails with EINPROGRESS; any other errno is the final answer.
    if (connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            status = platform::vfs::FromErrno(errno);
        } else {
            pollfd waiting{fd, POLLOUT, 0};
            int ready;
            do {
                // A signal that interrupts poll makes it retry with the same timeoutMs.
                ready = poll(&waiting, 1, timeoutMs);
            } while (ready < 0 && errno == EINTR);
            if (ready == 0) {
                status = VfsStatus::Fail(VfsError::kTimedOut, ETIMEDOUT);
            } else {
                int error = 0;
                socklen_t length = sizeof error;
                // Once the socket is writable, SO_ERROR tells whether the connection succeeded or
                // why it failed.
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
                status = platform::vfs::FromErrno(error);
            }
        }
    }
    close(fd);
    // Permission and I/O errors from the socket calls are reported as unreachable, keeping their
    // errno.
    if (status.code == VfsError::kAccessDenied || status.code == VfsError::kIo)
        status = VfsStatus::Fail(VfsError::kUnreachable, status.sysErrno);
    return status;
}

}  // namespace

VfsStatus ProbeTcp(const std::string& host, std::uint16_t port, int timeoutMs) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    AddressList addresses;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &addresses.head) != 0 ||
        !addresses.head) {
        return VfsStatus::Fail(VfsError::kUnreachable, EHOSTUNREACH);
    }
    // One deadline covers all addresses. With 3000 ms and a first address that uses all of it, the
    // next pass finds no time left and returns kTimedOut instead of trying further.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    VfsStatus last = VfsStatus::Fail(VfsError::kUnreachable, EHOSTUNREACH);
    for (addrinfo* address = addresses.head; address; address = address->ai_next) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0)
            return VfsStatus::Fail(VfsError::kTimedOut, ETIMEDOUT);
        last = TryConnect(*address, static_cast<int>(left));
        if (last.ok())
            return last;
    }
    // The failure of the last address tried.
    return last;
}

}  // namespace shares
