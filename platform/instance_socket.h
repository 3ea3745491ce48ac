#pragma once
#include <sys/socket.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace platform {

// The main instance listens on this socket in the private runtime folder once its main window
// exists; a starter that can connect has found the main window.
inline constexpr const char* kInstanceSocketName = "ORVO20-HALCYON.sock";

// Frame tags. A frame is tag (uint32), length (uint32), then `length` bytes; all integers are
// little-endian. The receiver answers a uint32 1 after it has handled an accepted frame and
// closes the connection without an answer when it drops one.
inline constexpr std::uint32_t kFrameRequest = 0;      // the fixed 135,236-byte request record
inline constexpr std::uint32_t kFrameLongRequest = 1;  // a request too long for the fixed record
inline constexpr std::uint32_t kFrameShow = 2;  // bring the main window to the front, no body
inline constexpr std::uint32_t kRequestFrameLength = 135236;
// A long request frame holds 1 to this many bytes (260 items and 260 recipients of the longest
// path, with their lengths).
inline constexpr std::uint32_t kLongRequestFrameMaxLength = 2139708;
inline constexpr std::uint32_t kFrameAnswer = 1;

// Full path of the instance socket; "" when the runtime folder is unusable.
std::string InstanceSocketPath();

// The waits a starter keeps while the main instance comes up: up to `openTries` looks for the
// starting instance with `trySleep` after each, then up to `signalWait` for its main window.
// Tests shorten them; the defaults are the real ones.
struct InstanceWaits {
    int openTries = 3;
    std::chrono::milliseconds trySleep{1000};
    std::chrono::milliseconds signalWait{12000};
    std::chrono::milliseconds pollInterval{50};
};

// True when a connection to the socket succeeds (the main window exists).
bool InstanceReachable(const std::string& socketPath = InstanceSocketPath());
// Polls InstanceReachable until it succeeds or `timeout` has passed.
bool WaitUntilReachable(std::chrono::milliseconds timeout, std::chrono::milliseconds poll,
                        const std::string& socketPath = InstanceSocketPath());

enum class SendResult {
    Delivered,   // the receiver handled the frame and answered
    NotRunning,  // nobody listens on the socket
    Dropped,     // connected, but the receiver closed without the answer (or the wait ran out)
};

// Sends one frame and waits for the answer, like a synchronous window message: the receiver
// answers after it has handled the frame. A negative `answerTimeout` waits without limit.
SendResult SendFrame(std::uint32_t tag, std::span<const std::uint8_t> body,
                     const std::string& socketPath = InstanceSocketPath(),
                     std::chrono::milliseconds answerTimeout = std::chrono::milliseconds(-1));

// Listens on the instance socket and hands every well-formed frame of a trusted peer to the
// handler, one connection at a time on its own thread, so requests are handled one after the
// other while each sender waits. Frames are dropped unless the peer passes the peer check (by
// default: the same user), the tag is known, the length fits the tag and the whole
// body arrives within the read timeout. The handler returns false to drop a frame it refuses.
class InstanceServer {
  public:
    using FrameHandler = std::function<bool(std::uint32_t tag, std::span<const std::uint8_t> body)>;
    // Decides from the peer's credentials whether it may send; the default accepts only peers of
    // the effective user id of this process.
    using PeerCheck = std::function<bool(const ucred& peer)>;

    struct Options {
        std::chrono::milliseconds readTimeout{5000};
        PeerCheck peerCheck;
    };

    // Binds the socket (replacing a stale socket file of a dead instance, refusing when another
    // instance still listens) and starts listening. nullptr on failure.
    static std::unique_ptr<InstanceServer> Start(FrameHandler handler, Options options,
                                                 const std::string& socketPath);
    static std::unique_ptr<InstanceServer> Start(FrameHandler handler);

    // Stops listening, waits for the frame being handled and removes the socket file.
    ~InstanceServer();
    InstanceServer(const InstanceServer&) = delete;
    InstanceServer& operator=(const InstanceServer&) = delete;

    const std::string& socketPath() const { return path_; }
    // Frames dropped so far (bad peer, tag, length or body).
    int droppedFrames() const { return dropped_.load(); }

  private:
    InstanceServer(int listenFd, int wakeFd, std::string path, FrameHandler handler,
                   Options options);
    void Run();
    void Serve(int connection);

    int listenFd_;
    int wakeFd_;
    std::string path_;
    FrameHandler handler_;
    Options options_;
    std::atomic<int> dropped_{0};
    dev_t boundDevice_ = 0;
    ino_t boundInode_ = 0;
    std::thread thread_;
};

}  // namespace platform
