#pragma once
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "ftp/ftp_object.h"
#include "platform/event.h"
#include "tests/ftp/recording_target.h"

namespace ftptest {

// Short waits so fault tests stay fast.
inline ftp::FtpTimeouts FastTimeouts() {
    ftp::FtpTimeouts t;
    t.reply = 300;
    t.dataSocket = 1000;
    t.connect = 2000;
    t.acceptData = 1500;
    t.listingIdle = 500;
    t.drain = 20;
    t.cleanup = 500;
    t.heartbeat = 5000;
    t.logout = 300;
    t.failurePause = 10;
    return t;
}

// A session that is not started, with its sinks recorded, for calling the lower layers directly.
struct SessionUnderTest {
    platform::Event batchDone{platform::Event::Reset::Manual};
    RecordingSink log;
    RecordingSink state;
    RecordingSink progress;
    ftp::CFtpObject session{batchDone};

    SessionUnderTest() {
        session.SetLogSink(log->id());
        session.SetStateSink(state->id());
        session.SetProgressSink(progress->id());
        session.SetTimeouts(FastTimeouts());
    }
};

// A connected socket pair: the session gets one end, the test plays the server on the other.
struct SocketPair {
    int client = -1;
    int server = -1;
    SocketPair() {
        int fds[2];
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
        client = fds[0];
        server = fds[1];
    }
    ~SocketPair() {
        if (server >= 0)
            close(server);
    }
    void Write(const std::string& bytes) const {
        ssize_t n = write(server, bytes.data(), bytes.size());
        (void)n;
    }
    std::string ReadAll() const {
        std::string text;
        char buffer[4096];
        for (;;) {
            ssize_t n = recv(server, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0)
                break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }
};

}  // namespace ftptest
