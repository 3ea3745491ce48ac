/*
 * Tests the instance socket. InstanceServer listens on InstanceSocketPath and passes each framed
 * message to a handler, while SendFrame, InstanceReachable and WaitUntilReachable form the client
 * side. A frame is an 8-byte header, holding the tag and then the body length, each as
 * little-endian 32-bit values, followed by the body. SendRaw counts the four bytes 1,0,0,0 as an
 * answer, and dropped or refused frames get none. Recorder wraps a server whose handler stores
 * every frame under a mutex so the test can read them while the server keeps working. Malformed
 * frames, slow senders, rejected peers, a second server, a stale socket file and concurrent
 * senders each get a test.
 */
#include "platform/instance_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using platform::InstanceServer;
using platform::SendResult;

// The body is copied out of the handler's span into an owned vector so it can still be read after
// the handler returns.
struct Received {
    std::uint32_t tag;
    std::vector<std::uint8_t> body;
};

// A server on the real socket path that records what it accepts.
class Recorder {
  public:
    // A default read timeout of 5000 ms is lowered to 300 ms so the slow-sender test finishes
    // quickly, and any other timeout passed in is kept. accept is what the handler returns, which
    // lets a test make the server refuse frames.
    explicit Recorder(InstanceServer::Options options = {}, bool accept = true) {
        if (options.readTimeout == 5000ms)
            options.readTimeout = 300ms;
        // Start returns null when the server cannot start, for example while another server owns
        // the path, and tests check server() for that.
        server_ = InstanceServer::Start(
            [this, accept](std::uint32_t tag, std::span<const std::uint8_t> body) {
                std::lock_guard lock(mutex_);
                received_.push_back({tag, {body.begin(), body.end()}});
                return accept;
            },
            std::move(options), platform::InstanceSocketPath());
    }
    InstanceServer* server() { return server_.get(); }
    // Returns a copy taken under the lock, so the caller can inspect it while the handler keeps
    // appending.
    std::vector<Received> received() {
        std::lock_guard lock(mutex_);
        return received_;
    }

  private:
    std::mutex mutex_;
    std::vector<Received> received_;
    // Declared last so it is destroyed first, which stops the server before the mutex and vector
    // its handler uses go away.
    std::unique_ptr<InstanceServer> server_;
};

// Writes the tag, then the length, each as 4 little-endian bytes; for example Header(1, 0x0102)
// gives 01 00 00 00 02 01 00 00.
std::vector<std::uint8_t> Header(std::uint32_t tag, std::uint32_t length) {
    std::vector<std::uint8_t> bytes(8);
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<std::uint8_t>(tag >> (8 * i));
        bytes[4 + i] = static_cast<std::uint8_t>(length >> (8 * i));
    }
    return bytes;
}

// Writes raw bytes on a fresh connection and reports whether an answer came back.
bool SendRaw(const std::vector<std::uint8_t>& bytes, std::chrono::milliseconds pauseBeforeClose) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = platform::InstanceSocketPath();
    // address was zero-filled, so the copied path stays NUL-terminated as long as it is shorter
    // than sun_path.
    std::memcpy(address.sun_path, path.data(), path.size());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return false;
    }
    if (!bytes.empty())
        (void)!send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    std::this_thread::sleep_for(pauseBeforeClose);
    // Half-closing signals that no more bytes are coming, so a short frame ends in EOF instead of
    // waiting out the server's read timeout.
    shutdown(fd, SHUT_WR);
    std::uint8_t answer[4];
    timeval tv{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // Waits at most 2 s. recv returns fewer than 4 bytes on close or timeout, and that counts as
    // no answer.
    ssize_t got = recv(fd, answer, sizeof answer, MSG_WAITALL);
    close(fd);
    return got == 4 && answer[0] == 1 && answer[1] == 0 && answer[2] == 0 && answer[3] == 0;
}

TEST(InstanceSocket, RequestFrameIsDeliveredAndAnswered) {
    Recorder recorder;
    ASSERT_NE(recorder.server(), nullptr);
    EXPECT_TRUE(platform::InstanceReachable());
    std::vector<std::uint8_t> body(platform::kRequestFrameLength, 0x5a);
    EXPECT_EQ(platform::SendFrame(platform::kFrameRequest, body), SendResult::Delivered);
    EXPECT_EQ(platform::SendFrame(platform::kFrameShow, {}), SendResult::Delivered);
    auto received = recorder.received();
    // Reading right after the sends relies on SendFrame reporting Delivered only once the server
    // has answered, by which point the handler has run.
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].tag, platform::kFrameRequest);
    EXPECT_EQ(received[0].body, body);
    EXPECT_EQ(received[1].tag, platform::kFrameShow);
    EXPECT_TRUE(received[1].body.empty());
}

TEST(InstanceSocket, NobodyListening) {
    EXPECT_FALSE(platform::InstanceReachable());
    EXPECT_EQ(platform::SendFrame(platform::kFrameShow, {}), SendResult::NotRunning);
    EXPECT_FALSE(platform::WaitUntilReachable(100ms, 20ms));
}

struct BadFrame {
    const char* name;
    std::vector<std::uint8_t> bytes;
};

// Appends zeros zero bytes, giving a header a body of a chosen size.
std::vector<std::uint8_t> Concat(std::vector<std::uint8_t> a, std::size_t zeros) {
    a.resize(a.size() + zeros, 0);
    return a;
}

void PrintTo(const BadFrame& c, std::ostream* os) {
    *os << c.name;
}

class MalformedFrameTest : public testing::TestWithParam<BadFrame> {};

TEST_P(MalformedFrameTest, IsDroppedWithoutAnswer) {
    Recorder recorder;
    ASSERT_NE(recorder.server(), nullptr);
    // A bad frame must get no answer and never reach the handler. The good frame that follows
    // shows the server kept running, and droppedFrames counts exactly the one bad frame.
    EXPECT_FALSE(SendRaw(GetParam().bytes, 0ms));
    EXPECT_TRUE(recorder.received().empty());
    // The server goes on serving well-formed frames after a bad one.
    EXPECT_EQ(platform::SendFrame(platform::kFrameShow, {}), SendResult::Delivered);
    EXPECT_EQ(recorder.server()->droppedFrames(), 1);
}

// ShortRecord and LongRecord are one byte either side of 135236, the length that TruncatedBody and
// the slow-sender test declare. TruncatedBody declares that length but sends only 1000 bytes
// before half-closing.
INSTANTIATE_TEST_SUITE_P(
    InstanceSocket, MalformedFrameTest,
    testing::Values(BadFrame{"Empty", {}}, BadFrame{"HalfHeader", {0, 0, 0, 0}},
                    BadFrame{"ShortRecord", Concat(Header(0, 135235), 135235)},
                    BadFrame{"LongRecord", Concat(Header(0, 135237), 135237)},
                    BadFrame{"EmptyRecord", Header(0, 0)},
                    BadFrame{"HugeLength", Header(0, 0xffffffffu)},
                    BadFrame{"TruncatedBody", Concat(Header(0, 135236), 1000)},
                    BadFrame{"ShowWithBody", Concat(Header(platform::kFrameShow, 4), 4)},
                    BadFrame{"UnknownTag", Concat(Header(7, 135236), 135236)},
                    BadFrame{"EmptyLongRequest", Header(1, 0)},
                    BadFrame{"LongRequestBeyondItsBound", Header(1, 2139709)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InstanceSocket, SlowSenderIsCutOffAfterTheReadTimeout) {
    Recorder recorder;  // 300 ms read timeout
    ASSERT_NE(recorder.server(), nullptr);
    // Declares a full body but sends only 10 bytes, then keeps the connection open 800 ms, well
    // past the 300 ms timeout, so the server must give up before the half-close.
    auto bytes = Concat(Header(0, 135236), 10);
    EXPECT_FALSE(SendRaw(bytes, 800ms));
    EXPECT_TRUE(recorder.received().empty());
    EXPECT_EQ(recorder.server()->droppedFrames(), 1);
}

TEST(InstanceSocket, PeerOfAnotherUserIsDropped) {
    std::atomic<int> checkedUid{-1};
    InstanceServer::Options options;
    // peerCheck receives the connecting process's credentials, and returning false makes the
    // server drop the connection. The recorded uid shows the check saw the real peer, which is
    // this test process.
    options.peerCheck = [&](const ucred& peer) {
        checkedUid = static_cast<int>(peer.uid);
        return false;  // as if the peer were another user
    };
    Recorder recorder(options);
    ASSERT_NE(recorder.server(), nullptr);
    EXPECT_EQ(platform::SendFrame(platform::kFrameShow, {}), SendResult::Dropped);
    EXPECT_TRUE(recorder.received().empty());
    EXPECT_EQ(checkedUid.load(), static_cast<int>(geteuid()));
}

TEST(InstanceSocket, RefusedFrameGetsNoAnswer) {
    // The handler sees the frame but returns false, so the frame is recorded once while the sender
    // still gets Dropped.
    Recorder recorder({}, /*accept=*/false);
    ASSERT_NE(recorder.server(), nullptr);
    EXPECT_EQ(platform::SendFrame(platform::kFrameShow, {}), SendResult::Dropped);
    EXPECT_EQ(recorder.received().size(), 1u);
}

TEST(InstanceSocket, SecondServerIsRefusedAndStaleSocketIsReplaced) {
    {
        Recorder first;
        ASSERT_NE(first.server(), nullptr);
        // Starting while the first server is listening must fail rather than take over the path.
        Recorder second;
        EXPECT_EQ(second.server(), nullptr);
    }
    // The first server removed its socket file.
    struct stat st {};
    EXPECT_NE(lstat(platform::InstanceSocketPath().c_str(), &st), 0);

    // A socket file left by a dead instance: bound, never listened on.
    std::string path = platform::InstanceSocketPath();
    // Bound but never listened on, so a connect to this file is refused, and Start must treat the
    // file as stale and replace it.
    int stale = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(stale);
    Recorder replacement;
    ASSERT_NE(replacement.server(), nullptr);
    EXPECT_EQ(platform::SendFrame(platform::kFrameShow, {}), SendResult::Delivered);
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    // The socket file must carry no group or other permission bits.
    EXPECT_EQ(st.st_mode & 0077, 0u);
}

TEST(InstanceSocket, ConcurrentSendersAreServedOneAfterTheOther) {
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> handled{0};
    // No Recorder here because the handler itself measures overlap. inside counts handlers running
    // at once, and each one sleeps 50 ms, so any parallel handling would show up as an overlap.
    auto server = InstanceServer::Start(
        [&](std::uint32_t, std::span<const std::uint8_t>) {
            if (inside.fetch_add(1) != 0)
                ++overlaps;
            std::this_thread::sleep_for(50ms);
            inside.fetch_sub(1);
            ++handled;
            return true;
        },
        {}, platform::InstanceSocketPath());
    ASSERT_NE(server, nullptr);
    std::vector<std::thread> senders;
    std::atomic<int> delivered{0};
    for (int i = 0; i < 4; ++i) {
        senders.emplace_back([&] {
            if (platform::SendFrame(platform::kFrameShow, {}) == SendResult::Delivered)
                ++delivered;
        });
    }
    for (auto& t : senders)
        t.join();
    EXPECT_EQ(delivered.load(), 4);
    EXPECT_EQ(handled.load(), 4);
    EXPECT_EQ(overlaps.load(), 0);
}

}  // namespace
