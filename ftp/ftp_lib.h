#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "ftp/ftp_messages.h"
#include "ftp/ftp_types.h"
#include "ftp/remote_listing.h"
#include "ftp/thread_command_queue.h"
#include "platform/message.h"

namespace ftp {

// Waits of one session, in milliseconds. The defaults are the program's; tests shorten them.
// The session thread keeps its short rhythm (every blocking wait is cut into slices that look
// at cancel and abort); these are how long a slow but healthy server is given.
struct FtpTimeouts {
    int reply = 30000;        // a whole reply, from the first byte awaited to its last line
    int dataSocket = 30000;   // silence allowed on a transfer's data connection
    int connect = 10000;      // TCP connect of the control connection
    int acceptData = 30000;   // the server must open the data connection within this
    int listingIdle = 30000;  // silence allowed while a listing is received
    int listing = 300000;     // a whole listing
    int drain = 1000;         // DrainReplies waits this long for a stray reply
    int cleanup = 5000;       // after a cancel: the transfer's last reply and the DELE
    int heartbeat = 5000;     // "TYPE A" after more than this without one
    int poll = 10;            // the request loop's sleep
    int logout = 2000;        // Logout waits this long before it closes the sockets
    int failurePause = 1000;  // pause between the login failure notices

    // The defaults with every wait for the server (reply, data, data connection, listing
    // silence) set to `milliseconds`.
    static FtpTimeouts WaitingFor(int milliseconds);
};

// Why a connection or login did not succeed.
enum class LoginFailure {
    None,
    UnknownHost,    // the name does not resolve
    Refused,        // nothing listens on the port
    NoAnswer,       // no TCP answer, or no FTP reply within the wait
    Closed,         // the server closed the connection
    Rejected,       // USER or PASS refused
    ServerRefused,  // a negative welcome or an unusable answer during the login
    Other,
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
    // Reads one complete reply within the reply wait; its code, or 999 when none could be read,
    // or 551 when a transfer of the running batch was cancelled meanwhile. With `text`, the
    // reply's lines are collected there too. A reply that does not come whole on the control
    // connection leaves it out of step with its commands: the connection is closed then.
    int ReadReply(int sock, bool log, std::string* text = nullptr);
    // Sends one command line (ending in CR LF) and reads its reply. A failed send is a link
    // failure (999). A line with another line break or a NUL inside is refused unsent (501).
    // With `text`, the reply's lines are collected there.
    int SendCommand(const std::string& line, int sock, bool log, std::string* text = nullptr);
    // Opens the data listener on the control connection's local address and sends PORT.
    int OpenDataListener(int controlSock);
    // Accepts the server's data connection, only from the control connection's peer address;
    // a connection from anywhere else is dropped and the wait goes on until its deadline.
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
    // True once the control connection was closed for falling out of step with its commands.
    bool ControlBroken() const { return m_ControlBroken; }
    // Why the last ConnectServer failed, and the server's reply line when it gave one.
    LoginFailure ConnectFailure() const { return m_ConnectFailure; }
    void SetControlSocket(int sock) { m_ControlSocket = sock; }
    const std::string& LastErrorText() const { return m_LastErrorText; }
    // The last line of the last reply read, without its line break.
    std::string LastReplyLine() const;

  protected:
    void PostLogReply(const std::string& line);
    void PostLogCommand(const std::string& line);
    void PostNotice(const std::string& text);
    // A percentage of the current file with the speed in bytes per second, or an FtpProgress code.
    void PostProgress(std::uintptr_t percentOrCode, std::intptr_t bytesPerSecond = 0);
    // An FtpBusy to the state window, an FtpLogState to the log window.
    void PostState(platform::WindowId sink, std::uintptr_t state,
                   FtpStateDetail detail = kStateOrdinary);
    // A failed send or data-loop receive: the link is gone.
    void OnLinkFailure();
    // Writes the error text with the current errno; `format` has one %d.
    void SetSocketError(const char* format);
    void SetSocketError(const char* format, int error);
    enum class LineRead { Ok, Failed, Closed, TimedOut, Cancelled };
    // Reads one line through its LF before the deadline (steady milliseconds).
    LineRead ReceiveLine(int sock, std::string& line, long long deadline);
    // True when a wait should stop: Logout asked for it, or a transfer of the running batch was
    // cancelled while cancel is observed.
    bool StopRequested() const;
    // The final reply of a transfer or listing: a 2xx that came early, else the next reply
    // after any preliminary 1xx ones.
    int ReadFinalReply(int sock);
    // Closes the control connection for good (it is out of step); a logged-in session reports
    // the link as failed.
    void BreakControl();
    // Within its scope the waits of the session end when the user cancels the transfer.
    class ObserveCancelScope {
      public:
        explicit ObserveCancelScope(CFtpLib& lib)
            : lib_(lib), previous_(lib.m_ObserveCancel.exchange(true)) {}
        ~ObserveCancelScope() { lib_.m_ObserveCancel = previous_; }
        ObserveCancelScope(const ObserveCancelScope&) = delete;
        ObserveCancelScope& operator=(const ObserveCancelScope&) = delete;

      private:
        CFtpLib& lib_;
        bool previous_;
    };
    // Within its scope replies are awaited for at most `waitMs` and do not end on cancel: the
    // few commands that tidy up after a cancel.
    class CleanupScope {
      public:
        CleanupScope(CFtpLib& lib, int waitMs)
            : lib_(lib), wait_(lib.m_ReplyWait), cancellable_(lib.m_ReplyCancellable) {
            lib.m_ReplyWait = waitMs;
            lib.m_ReplyCancellable = false;
        }
        ~CleanupScope() {
            lib_.m_ReplyWait = wait_;
            lib_.m_ReplyCancellable = cancellable_;
        }
        CleanupScope(const CleanupScope&) = delete;
        CleanupScope& operator=(const CleanupScope&) = delete;

      private:
        CFtpLib& lib_;
        int wait_;
        bool cancellable_;
    };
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
    // The control connection was closed for being out of step; nothing more is sent on it.
    std::atomic<bool> m_ControlBroken{false};
    // Set while the session is logged in: a broken control connection is then a link failure.
    std::atomic<bool> m_LinkUp{false};
    // Set while a batch runs: the batch's waits end when the user cancels.
    std::atomic<bool> m_ObserveCancel{false};
    // How long ReadReply waits, and whether it ends on cancel; the cleanup after a cancel
    // changes both for its few commands.
    int m_ReplyWait = -1;
    bool m_ReplyCancellable = true;
    // A positive final reply that arrived while the data connection was awaited.
    int m_EarlyFinalReply = 0;
    LineRead m_LastReadOutcome = LineRead::Ok;
    LoginFailure m_ConnectFailure = LoginFailure::None;
    mutable std::mutex m_ReplyLineMutex;
    std::string m_LastReplyLine;
};

}  // namespace ftp
