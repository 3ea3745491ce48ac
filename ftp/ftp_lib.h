#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "ftp/ftp_types.h"
#include "ftp/remote_listing.h"
#include "ftp/thread_command_queue.h"
#include "platform/message.h"

namespace ftp {

// Waits of one session, in milliseconds. The defaults are the program's; tests shorten them.
struct FtpTimeouts {
    int reply = 1000;         // each part of a reply must arrive within this
    int dataSocket = 1000;    // send/receive limit on a transfer's data connection
    int connect = 10000;      // TCP connect of the control connection
    int acceptData = 30000;   // the server must open the data connection within this
    int listingIdle = 30000;  // silence allowed while a listing is received
    int drain = 1000;         // DrainReplies waits this long for a stray reply
    int heartbeat = 5000;     // "TYPE A" after more than this without one
    int poll = 10;            // the request loop's sleep
    int logout = 2000;        // Logout waits this long before it closes the sockets
    int failurePause = 1000;  // pause between the login failure notices
};

// Bytes a listing may have; a longer one is refused.
inline constexpr std::size_t kMaxListingBytes = 64u << 20;

// Socket layer of an FTP session: the control connection, reply reading, the active-mode data
// listener and the data loops with progress and cancel. Every operation runs on one thread (the
// session thread, or a test's thread when no session thread runs).
class CFtpLib {
  public:
    CFtpLib();
    virtual ~CFtpLib();
    CFtpLib(const CFtpLib&) = delete;
    CFtpLib& operator=(const CFtpLib&) = delete;

    // Nothing to start on POSIX; kept so the session's steps read as designed. Always 1.
    int WinsockStart() { return 1; }
    int WinsockStop() { return 1; }

    // Connects the control connection to the host of the address text (anything from a "/" after
    // the first character on is the start directory) on the session's port and reads the welcome
    // reply. Returns the socket, or -1.
    int ConnectServer(const std::string& addressText);
    // Reads one complete reply; its code, or 999 when none could be read. With `text`, the
    // reply's lines are collected there too.
    int ReadReply(int sock, bool log, std::string* text = nullptr);
    // Sends one command line (ending in CR LF) and reads its reply. A failed send is a link
    // failure (999). A line with another line break or a NUL inside is refused unsent (501).
    // With `text`, the reply's lines are collected there.
    int SendCommand(const std::string& line, int sock, bool log, std::string* text = nullptr);
    // Opens the data listener on the control connection's local address and sends PORT.
    int OpenDataListener(int controlSock);
    // Accepts the server's data connection, only from the control connection's peer address.
    int AcceptData(int listenSock);
    // 1 when the socket is readable within the drain wait, else 0.
    int WaitReadable(int sock);
    // Reads and logs replies that are still waiting on the control connection, each awaited for
    // up to the drain wait; with `waitMs` 0 only those already there.
    void DrainReplies();
    void DrainReplies(int waitMs);
    // Data loops. Return the final reply code, 551 on cancel, 0 on a link failure.
    int SendFile(int controlSock, int dataSock, int fileFd);
    int ReceiveFile(int controlSock, int dataSock, int fileFd, std::uint64_t sizeKb);

    // Where the messages go.
    void SetLogSink(platform::WindowId id) { m_LogSink = id; }
    void SetStateSink(platform::WindowId id) { m_StateSink = id; }
    void SetProgressSink(platform::WindowId id) { m_ProgressSink = id; }
    platform::WindowId LogSink() const { return m_LogSink; }
    platform::WindowId StateSink() const { return m_StateSink; }
    platform::WindowId ProgressSink() const { return m_ProgressSink; }

    // The TCP port of the control connection (21 unless the FTP bar set another).
    void SetPort(std::uint16_t port) { m_Port = port; }
    std::uint16_t Port() const { return m_Port; }
    void SetTimeouts(const FtpTimeouts& timeouts) { m_Timeouts = timeouts; }
    const FtpTimeouts& Timeouts() const { return m_Timeouts; }

    int ControlSocket() const { return m_ControlSocket; }
    void SetControlSocket(int sock) { m_ControlSocket = sock; }
    const std::string& LastErrorText() const { return m_LastErrorText; }

  protected:
    void PostLogReply(const std::string& line);
    void PostLogCommand(const std::string& line);
    void PostNotice(const std::string& text);
    void PostProgress(std::uintptr_t wParam, std::intptr_t lParam);
    void PostState(platform::WindowId sink, std::uintptr_t wParam, std::intptr_t lParam = 0);
    // A failed send or data-loop receive: the link is gone.
    void OnLinkFailure();
    // Writes the error text with the current errno; `format` has one %d.
    void SetSocketError(const char* format);
    void SetSocketError(const char* format, int error);
    // Reads one line through its LF; false on error, close or timeout.
    bool ReceiveLine(int sock, std::string& line);
    // Closes and forgets the data socket of the transfer in progress.
    void CloseDataSocket();
    // True once Logout asked the thread to stop at once.
    bool Aborting() const { return m_Abort; }
    // Breaks every blocking call of the session thread; used by Logout.
    void ShutdownSockets();
    // Closes a tracked socket and marks it closed, never racing ShutdownSockets.
    void CloseTracked(std::atomic<int>& sock);

    std::atomic<int> m_ControlSocket{-1};
    std::atomic<int> m_DataSocket{-1};
    std::atomic<int> m_ListenSocket{-1};
    std::string m_LastErrorText;
    std::atomic<platform::WindowId> m_LogSink{0};
    std::atomic<platform::WindowId> m_StateSink{0};
    std::atomic<platform::WindowId> m_ProgressSink{0};
    std::atomic<std::uint16_t> m_Port{21};
    FtpTimeouts m_Timeouts;
    ThreadCommandQueue m_ThreadCommands;
    std::atomic<bool> m_Abort{false};
    std::mutex m_SocketsMutex;
};

}  // namespace ftp
