#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ftptest {

// The server side of one scripted control connection.
class ScriptedConnection {
  public:
    explicit ScriptedConnection(int fd) : fd_(fd) {}
    ~ScriptedConnection();

    void Send(const std::string& raw);
    // Sends the bytes one at a time, `intervalMs` apart, until all are sent, the client is gone
    // or `stop` turns true.
    void Trickle(const std::string& raw, int intervalMs, const std::atomic<bool>& stop);
    // The next command line without its CR LF; "" when the client closed or nothing came.
    std::string ReadCommand(int timeoutMs = 5000);
    // Reads a command and answers it; returns the command.
    std::string Answer(const std::string& reply, int timeoutMs = 5000);
    // Answers the login sequence of the session: welcome, USER, PASS, TYPE I, REST 100, REST 0,
    // SYST (with the given answer), PWD (with "/").
    void ServeLogin(const std::string& systAnswer = "215 UNIX Type: L8",
                    const std::string& welcome = "220 scripted\r\n");
    // Answers "PORT" with 200 and remembers the client's data address.
    void AnswerPort();
    void SetDataAddress(const std::string& host, int port) {
        dataHost_ = host;
        dataPort_ = port;
    }
    // Connects to the client's data address from the given local address; -1 on failure.
    int ConnectData(const std::string& sourceAddress = "127.0.0.1");
    // Closes with a reset instead of an orderly close.
    static void Reset(int fd);
    void Close();
    int fd() const { return fd_; }
    // Every command line received, in order.
    std::vector<std::string> Commands() const;

  private:
    int fd_;
    std::string pending_;
    std::string dataHost_;
    int dataPort_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::string> commands_;
};

// A fake FTP server on 127.0.0.1 for faults real servers do not produce on demand. It accepts
// one control connection and runs the script on it in its own thread.
class ScriptedServer {
  public:
    using Script = std::function<void(ScriptedConnection&)>;
    explicit ScriptedServer(Script script);
    ~ScriptedServer();

    std::uint16_t port() const { return port_; }
    // Waits for the script to end; the commands it received.
    std::vector<std::string> Join();

  private:
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::vector<std::string> commands_;
};

}  // namespace ftptest
