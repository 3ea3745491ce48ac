/*
 * Runs a fake FTP server for tests: ScriptedServer listens on a kernel-chosen loopback port,
 * accepts a single client on its own thread and hands that socket to a script as a
 * ScriptedConnection. The script reads CR LF command lines, sends canned replies and connects back
 * to the data address taken from PORT. Every command read is recorded, and the server copies that
 * record when the script returns, so Join yields it once the thread has ended.
 */
#include "tests/ftp/scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace ftptest {

ScriptedConnection::~ScriptedConnection() {
    Close();
}

void ScriptedConnection::Close() {
    if (fd_ >= 0)
        close(fd_);
    // Resetting to -1 makes later Close calls, the destructor and every fd_ < 0 check treat the
    // connection as gone.
    fd_ = -1;
}

void ScriptedConnection::Send(const std::string& raw) {
    if (fd_ < 0)
        return;
    const char* data = raw.data();
    std::size_t left = raw.size();
    while (left > 0) {
        // Loops because send may take only part of the buffer; MSG_NOSIGNAL makes a write to a
        // departed client fail instead of raising SIGPIPE, and the rest is then dropped.
        ssize_t n = send(fd_, data, left, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

void ScriptedConnection::Trickle(const std::string& raw, int intervalMs,
                                 const std::atomic<bool>& stop) {
    for (char c : raw) {
        if (stop || fd_ < 0 || send(fd_, &c, 1, MSG_NOSIGNAL) != 1)
            return;
        // Sleeping in 10 ms slices notices stop quickly; the wait rounds up to a multiple of 10,
        // so intervalMs 25 waits 30 ms.
        for (int waited = 0; waited < intervalMs && !stop; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string ScriptedConnection::ReadCommand(int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Whole lines are served from pending_ first, since one recv may hold part of a line or
        // several: with pending_ "USER a\r\nPA" this returns "USER a" and keeps "PA".
        std::size_t lf = pending_.find('\n');
        if (lf != std::string::npos) {
            std::string line = pending_.substr(0, lf);
            pending_.erase(0, lf + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            std::lock_guard lock(mutex_);
            commands_.push_back(line);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        end - std::chrono::steady_clock::now())
                        .count();
        // A timeout, poll failure or closed peer all return "", the same value an empty command
        // line would give.
        if (left <= 0 || fd_ < 0)
            return {};
        pollfd entry{fd_, POLLIN, 0};
        if (poll(&entry, 1, static_cast<int>(left)) <= 0)
            return {};
        char buffer[4096];
        ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0)
            return {};
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string ScriptedConnection::Answer(const std::string& reply, int timeoutMs) {
    std::string command = ReadCommand(timeoutMs);
    if (!command.empty())
        Send(reply);
    return command;
}

void ScriptedConnection::ServeLogin(const std::string& systAnswer, const std::string& welcome) {
    // Each Answer replies to whatever command comes next without checking it, so the client must
    // send its login commands in the order the header lists.
    Send(welcome);
    Answer("331 password please\r\n");
    Answer("230 logged in\r\n");
    Answer("200 binary\r\n");
    Answer("350 restarting\r\n");
    Answer("350 restarting\r\n");
    Answer(systAnswer + "\r\n");
    Answer("257 \"/\" is current\r\n");
}

void ScriptedConnection::AnswerPort() {
    std::string command = ReadCommand();
    unsigned a, b, c, d, p1, p2;
    if (std::sscanf(command.c_str(), "PORT %u,%u,%u,%u,%u,%u", &a, &b, &c, &d, &p1, &p2) == 6) {
        dataHost_ = std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c) + "." +
                    std::to_string(d);
        dataPort_ = static_cast<int>(p1 * 256 + p2);
        Send("200 PORT ok\r\n");
    } else {
        Send("500 bad PORT\r\n");
    }
}

int ScriptedConnection::ConnectData(const std::string& sourceAddress) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    // Binding the source first fixes the peer address the client sees on the data connection.
    inet_pton(AF_INET, sourceAddress.c_str(), &source.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
        close(fd);
        return -1;
    }
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<std::uint16_t>(dataPort_));
    inet_pton(AF_INET, dataHost_.c_str(), &target.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void ScriptedConnection::Reset(int fd) {
    // SO_LINGER on with zero seconds is what makes close send a reset.
    linger option{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &option, sizeof option);
    close(fd);
}

std::vector<std::string> ScriptedConnection::Commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

ScriptedServer::ScriptedServer(Script script) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 in the zeroed address lets the kernel pick a free port, which getsockname then reads
    // back.
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 4);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, script = std::move(script)] {
        pollfd entry{listener_, POLLIN, 0};
        // If no client arrives within 10 seconds or accept fails, the script never runs and Join
        // returns an empty list.
        if (poll(&entry, 1, 10000) <= 0)
            return;
        int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        ScriptedConnection connection(fd);
        script(connection);
        commands_ = connection.Commands();
    });
}

std::vector<std::string> ScriptedServer::Join() {
    if (thread_.joinable())
        thread_.join();
    return commands_;
}

ScriptedServer::~ScriptedServer() {
    // Shutting the listener down wakes a script thread still waiting in poll on Linux, so the join
    // need not sit out the 10 seconds.
    if (listener_ >= 0)
        shutdown(listener_, SHUT_RDWR);
    Join();
    if (listener_ >= 0)
        close(listener_);
}

}  // namespace ftptest
