/*
 * Connects starters to the main instance over a Unix stream socket in the runtime folder. Clients
 * use Connect either to test reachability or through SendFrame, which writes an 8-byte
 * little-endian header and the body, then waits for a 4-byte answer. InstanceServer binds the
 * socket, and one thread in Run polls it together with an eventfd that the destructor writes to
 * stop it. Serve checks the peer, reads and validates one frame within a single deadline, calls
 * the handler and answers. The dropped counter is shared between that thread and droppedFrames().
 */
#include "platform/instance_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/paths.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

bool MakeAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The path must leave room for the terminating NUL, so a path as long as sun_path is refused.
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

// A connected stream socket to `path`, or -1.
int Connect(const std::string& path) {
    sockaddr_un address;
    if (!MakeAddress(path, address))
        return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int rc;
    do {
        // Retried on EINTR; any other failure, such as no listener, gives -1.
        rc = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Waits until `fd` is readable. A negative timeout waits without limit.
bool WaitReadable(int fd, Clock::time_point deadline, bool unlimited) {
    for (;;) {
        int timeoutMs = -1;
        if (!unlimited) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // The rest is truncated to whole milliseconds: with 0.7 ms left this counts as 0 and
            // ends the wait.
            if (left.count() <= 0)
                return false;
            timeoutMs = static_cast<int>(left.count());
        }
        pollfd entry{fd, POLLIN, 0};
        int rc = poll(&entry, 1, timeoutMs);
        if (rc > 0)
            return true;
        if (rc == 0)
            return false;
        // After EINTR the loop recomputes the time left before polling again.
        if (errno != EINTR)
            return false;
    }
}

// Reads exactly `size` bytes before the deadline.
bool ReadFull(int fd, void* buffer, std::size_t size, Clock::time_point deadline, bool unlimited) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        if (!WaitReadable(fd, deadline, unlimited))
            return false;
        ssize_t got = recv(fd, out + done, size - done, 0);
        if (got < 0 && errno == EINTR)
            continue;
        // recv returning 0 means the peer closed before all bytes arrived.
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

bool WriteFull(int fd, const void* buffer, std::size_t size) {
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
        ssize_t put = send(fd, in + done, size - done, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

void PutUint32(std::uint8_t* out, std::uint32_t value) {
    // Low byte first: 0x01020304 is written as 04 03 02 01; GetUint32 reads the bytes back in
    // reverse order.
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t GetUint32(const std::uint8_t* in) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | in[i];
    return value;
}

bool LengthFitsTag(std::uint32_t tag, std::uint32_t length) {
    switch (tag) {
        case kFrameRequest:
            return length == kRequestFrameLength;
        case kFrameLongRequest:
            // Only Show may have an empty body, and unknown tags never fit.
            return length > 0 && length <= kLongRequestFrameMaxLength;
        case kFrameShow:
            return length == 0;
        default:
            return false;
    }
}

}  // namespace

std::string InstanceSocketPath() {
    std::string runtime = RuntimeDirectory();
    // The socket name is appended with no separator added.
    return runtime.empty() ? std::string() : runtime + kInstanceSocketName;
}

bool InstanceReachable(const std::string& socketPath) {
    int fd = Connect(socketPath);
    if (fd < 0)
        return false;
    // The server sees a connection with no header; its read fails and the frame counts as dropped.
    close(fd);
    return true;
}

bool WaitUntilReachable(std::chrono::milliseconds timeout, std::chrono::milliseconds poll,
                        const std::string& socketPath) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        if (InstanceReachable(socketPath))
            return true;
        auto now = Clock::now();
        if (now >= deadline)
            return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        // Never sleeps past the deadline, so the last try happens close to it.
        std::this_thread::sleep_for(std::min(poll, left));
    }
}

SendResult SendFrame(std::uint32_t tag, std::span<const std::uint8_t> body,
                     const std::string& socketPath, std::chrono::milliseconds answerTimeout) {
    int fd = Connect(socketPath);
    if (fd < 0)
        return SendResult::NotRunning;
    std::uint8_t header[8];
    PutUint32(header, tag);
    // The body size is cast to 32 bits; the receiver accepts only lengths far below that range.
    PutUint32(header + 4, static_cast<std::uint32_t>(body.size()));
    bool sent = WriteFull(fd, header, sizeof header) &&
                (body.empty() || WriteFull(fd, body.data(), body.size()));
    std::uint8_t answer[4];
    // The answer is awaited only after the whole frame was written. A negative timeout sets the
    // unlimited flag, so the deadline is then ignored. Any value other than kFrameAnswer counts as
    // Dropped.
    bool answered = sent &&
                    ReadFull(fd, answer, sizeof answer, Clock::now() + answerTimeout,
                             answerTimeout.count() < 0) &&
                    GetUint32(answer) == kFrameAnswer;
    close(fd);
    return answered ? SendResult::Delivered : SendResult::Dropped;
}

std::unique_ptr<InstanceServer> InstanceServer::Start(FrameHandler handler) {
    return Start(std::move(handler), Options{}, InstanceSocketPath());
}

std::unique_ptr<InstanceServer> InstanceServer::Start(FrameHandler handler, Options options,
                                                      const std::string& socketPath) {
    sockaddr_un address;
    if (!handler || !MakeAddress(socketPath, address))
        return nullptr;
    // A socket file that nobody answers on is left over from an instance that died.
    if (InstanceReachable(socketPath))
        return nullptr;
    struct stat st {};
    if (lstat(socketPath.c_str(), &st) == 0) {
        // Only an existing socket file is replaced; any other file type at the path makes Start
        // fail.
        if (!S_ISSOCK(st.st_mode) || unlink(socketPath.c_str()) != 0)
            return nullptr;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    // Mask 0077 makes the socket file owner-only; umask is process-wide, so it is restored right
    // after bind.
    mode_t previous = umask(0077);
    int bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    umask(previous);
    if (bound != 0 || listen(fd, 16) != 0) {
        close(fd);
        return nullptr;
    }
    // Written by the destructor to wake Run's poll; nonblocking, so that write never waits.
    int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        close(fd);
        unlink(socketPath.c_str());
        return nullptr;
    }
    if (!options.peerCheck) {
        // The default accepts only peers running as this process's effective user id.
        options.peerCheck = [](const ucred& peer) { return peer.uid == geteuid(); };
    }
    return std::unique_ptr<InstanceServer>(
        new InstanceServer(fd, wake, socketPath, std::move(handler), std::move(options)));
}

InstanceServer::InstanceServer(int listenFd, int wakeFd, std::string path, FrameHandler handler,
                               Options options)
    : listenFd_(listenFd),
      wakeFd_(wakeFd),
      path_(std::move(path)),
      handler_(std::move(handler)),
      options_(std::move(options)) {
    struct stat st {};
    if (lstat(path_.c_str(), &st) == 0) {
        // The bound file's identity lets the destructor tell whether the path has since been
        // replaced.
        boundDevice_ = st.st_dev;
        boundInode_ = st.st_ino;
    }
    // Started last, so Run sees every member initialized.
    thread_ = std::thread([this] { Run(); });
}

InstanceServer::~InstanceServer() {
    std::uint64_t one = 1;
    (void)!write(wakeFd_, &one, sizeof one);
    if (thread_.joinable())
        thread_.join();
    // Remove the socket file only while it is still the one this server bound.
    struct stat onDisk {};
    // Another process may have replaced the path since; only an unchanged device and inode pair
    // means the file is still this server's.
    bool ours = lstat(path_.c_str(), &onDisk) == 0 && S_ISSOCK(onDisk.st_mode) &&
                onDisk.st_dev == boundDevice_ && onDisk.st_ino == boundInode_;
    close(listenFd_);
    close(wakeFd_);
    if (ours)
        unlink(path_.c_str());
}

void InstanceServer::Run() {
    for (;;) {
        pollfd entries[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        int rc = poll(entries, 2, -1);
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Checked before the listening socket, so once stop is requested a pending connection is
        // not served.
        if (entries[1].revents != 0)
            return;
        if ((entries[0].revents & POLLIN) == 0)
            continue;
        // A failed accept is ignored and the loop polls again.
        int connection = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        Serve(connection);
        close(connection);
    }
}

void InstanceServer::Serve(int connection) {
    ucred peer{};
    socklen_t size = sizeof peer;
    // SO_PEERCRED gives the peer's credentials as of its connect.
    if (getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
        !options_.peerCheck(peer)) {
        ++dropped_;
        return;
    }
    // One deadline covers header and body, so a sender has readTimeout in total, not per read.
    auto deadline = Clock::now() + options_.readTimeout;
    std::uint8_t header[8];
    if (!ReadFull(connection, header, sizeof header, deadline, false)) {
        ++dropped_;
        return;
    }
    std::uint32_t tag = GetUint32(header);
    std::uint32_t length = GetUint32(header + 4);
    if (!LengthFitsTag(tag, length)) {
        ++dropped_;
        return;
    }
    // Allocated only after LengthFitsTag passed, so at most kLongRequestFrameMaxLength bytes.
    std::vector<std::uint8_t> body(length);
    if (length > 0 && !ReadFull(connection, body.data(), body.size(), deadline, false)) {
        ++dropped_;
        return;
    }
    if (!handler_(tag, body)) {
        ++dropped_;
        return;
    }
    std::uint8_t answer[4];
    PutUint32(answer, kFrameAnswer);
    // The write result is ignored; a sender that misses the answer reports Dropped itself.
    WriteFull(connection, answer, sizeof answer);
}

}  // namespace platform
