/*
 * Runs the socket side of an FTP client session: a bounded connect of the control connection with
 * its welcome reply, line-by-line reply reading with a deadline, single-line commands, an
 * active-mode data listener, and the upload and download loops with progress and cancel. Every
 * blocking wait is cut into short slices so abort, cancel and deadlines are checked between them.
 * OpenDataListener sends PORT, AcceptData waits for the server's connection while watching the
 * control connection, and SendFile or ReceiveFile moves the bytes and then reads the final reply
 * through ReadFinalReply, which first takes any final reply AcceptData kept in m_EarlyFinalReply.
 * Tracked sockets are shut down or closed only under m_SocketsMutex.
 */
#include "ftp/ftp_lib.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ftp/ftp_messages.h"
#include "ftp/ftp_state.h"
#include "ftp/reply_parser.h"
#include "ftp/socket_util.h"
#include "platform/router.h"
#include "platform/unique_fd.h"

namespace ftp {
namespace {

// Bytes peeked per step of ReceiveLine; it is also the size of the line buffer there.
constexpr std::size_t kReplyPeekBytes = 1024;
// Only this many bytes of a reply line are kept; the rest is still read from the socket and
// dropped.
constexpr std::size_t kReplyLineKept = 1023;
// A reply line longer than this without an LF fails the read; it also caps the reply text
// collected by ReadReply.
constexpr std::size_t kMaxReplyLineBytes = 64 * 1024;
// A reply that does not end within this many lines counts as unreadable.
constexpr int kMaxReplyLines = 10000;
constexpr std::size_t kUploadChunk = 4096;
// A large file reports progress only every 1001 chunks, so it is sent this many chunks per call.
constexpr std::size_t kThrottledChunksPerSend = 16;
// Bytes asked of one recv in ReceiveFile.
constexpr std::size_t kDownloadChunk = 2048;
// Size of the upload read buffer, and of the download buffer that FileWriter fills before it
// writes.
constexpr std::size_t kFileBuffer = 256 * 1024;
// Uploads larger than this report progress only now and then (see kThrottleChunks).
constexpr long long kThrottleAboveBytes = 10000000;
// The counter of 4096-byte chunks must exceed this before a throttled upload posts progress.
constexpr int kThrottleChunks = 1000;
// Slice in milliseconds of every polled wait and of the data sockets' send and receive timeouts.
constexpr int kWaitSlice = 100;
// Longest error text kept; snprintf truncates anything beyond it.
constexpr std::size_t kLastErrorMax = 4095;

// A command line is sent only when it is one line: CR LF at its end and no line break or NUL
// before, so no name can smuggle a second command onto the control connection.
bool IsSingleCommandLine(const std::string& line) {
    // At least one command character plus CR LF is needed.
    if (line.size() < 3 || line.compare(line.size() - 2, 2, "\r\n") != 0)
        return false;
    // The view has length 3 so the NUL is searched for too; e.g. "NOOP\r\n" finds CR at 4 = 6 - 2
    // and passes, while "A\nB\r\n" finds LF at 1 and is refused.
    return line.find_first_of(std::string_view("\r\n\0", 3)) == line.size() - 2;
}

// The command as it may appear in the log: a password is replaced by one asterisk.
std::string LoggableCommand(const std::string& line) {
    // Matched without regard to case, so "pass secret\r\n" is logged as "pass *\r\n", keeping the
    // keyword as sent.
    if (line.size() >= 5 && strncasecmp(line.c_str(), "PASS ", 5) == 0) {
        return line.substr(0, 5) + "*\r\n";
    }
    return line;
}

std::uintptr_t ClampPercent(long long percent) {
    // Keeps the progress value within 0..100 whatever the division gave.
    return static_cast<std::uintptr_t>(std::clamp<long long>(percent, 0, 100));
}

// Collects received bytes and writes them in large blocks.
class FileWriter {
  public:
    // Reserving once keeps the vector from reallocating as it grows up to the flush size.
    explicit FileWriter(int fd) : fd_(fd) { buffer_.reserve(kFileBuffer); }
    bool Append(const char* data, std::size_t size) {
        buffer_.insert(buffer_.end(), data, data + size);
        // Writes only once the buffer reaches kFileBuffer; with 2048-byte appends that is every
        // 128th call. On a failed flush the bytes stay buffered.
        return buffer_.size() < kFileBuffer || Flush();
    }
    bool Flush() {
        std::size_t done = 0;
        while (done < buffer_.size()) {
            // write may take only part of the buffer, so the loop resumes from `done`.
            ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            // A write of zero bytes counts as failure, so the loop cannot spin without progress.
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        // Cleared only after every byte is written.
        buffer_.clear();
        return true;
    }

  private:
    int fd_;
    std::vector<char> buffer_;
};

// Outcome of one attempt to move bytes on a data connection.
enum class DataStep { Moved, Closed, Failed, TimedOut, Stopped };

bool WouldBlock(int error) {
    // Both are tested because the two codes may have different values on some systems.
    return error == EAGAIN || error == EWOULDBLOCK;
}

// The data loops block in the kernel for at most one slice per call (the data socket's
// SO_SNDTIMEO and SO_RCVTIMEO), so a busy transfer costs one call per chunk and a silent one
// still looks at cancel and at its idle limit every slice.
class IdleLimit {
  public:
    // The silence clock starts at construction, so it also covers the time before the first byte
    // moves.
    explicit IdleLimit(int idleMs) : idleMs_(idleMs), since_(NowMilliseconds()) {}
    void Moved() { since_ = NowMilliseconds(); }
    // Strictly greater: exactly idleMs of silence is still allowed.
    bool Exceeded() const { return NowMilliseconds() - since_ > idleMs_; }

  private:
    int idleMs_;
    long long since_;
};

// Sends all bytes on a data connection; a peer that takes nothing for `idleMs` fails it.
template <typename Stop>
DataStep SendData(int fd, const char* data, std::size_t size, int idleMs, const Stop& stop) {
    // Each call gets its own limit, so silence is counted per chunk sent, not across the transfer.
    IdleLimit idle(idleMs);
    while (size > 0) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising
        // SIGPIPE.
        ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent > 0) {
            data += sent;
            size -= static_cast<std::size_t>(sent);
            idle.Moved();
            continue;
        }
        // Only an interrupted or timed-out send is retried; every other error, or a zero return,
        // fails the step.
        if (sent == 0 || (errno != EINTR && !WouldBlock(errno)))
            return DataStep::Failed;
        // Stop is looked at only when a send made no progress; a busy transfer relies on its
        // caller checking between chunks.
        if (stop())
            return DataStep::Stopped;
        if (idle.Exceeded()) {
            // errno is set so the caller's SetSocketError reports a timeout.
            errno = ETIMEDOUT;
            return DataStep::TimedOut;
        }
    }
    return DataStep::Moved;
}

// Receives what comes (up to `size` bytes) into `data`; `received` is set on Moved. A peer
// that sends nothing for `idleMs` fails it.
template <typename Stop>
DataStep ReceiveData(int fd, char* data, std::size_t size, int idleMs, const Stop& stop,
                     std::size_t& received) {
    IdleLimit idle(idleMs);
    for (;;) {
        ssize_t n = ::recv(fd, data, size, 0);
        if (n > 0) {
            received = static_cast<std::size_t>(n);
            return DataStep::Moved;
        }
        // A zero return is the peer's orderly close, which ends a download normally.
        if (n == 0)
            return DataStep::Closed;
        if (errno != EINTR && !WouldBlock(errno))
            return DataStep::Failed;
        if (stop())
            return DataStep::Stopped;
        if (idle.Exceeded()) {
            errno = ETIMEDOUT;
            return DataStep::TimedOut;
        }
    }
}

}  // namespace

FtpTimeouts FtpTimeouts::WaitingFor(int milliseconds) {
    // Only the four waits for the server change; connect, listing, drain, cleanup and the rest
    // keep their defaults.
    FtpTimeouts t;
    t.reply = milliseconds;
    t.dataSocket = milliseconds;
    t.acceptData = milliseconds;
    t.listingIdle = milliseconds;
    return t;
}

CFtpLib::CFtpLib() = default;

CFtpLib::~CFtpLib() {
    // Each goes through CloseTracked, so the destructor never races ShutdownSockets on the mutex.
    CloseTracked(m_DataSocket);
    CloseTracked(m_ListenSocket);
    CloseTracked(m_ControlSocket);
}

void CFtpLib::SetSocketError(const char* format) {
    // Reads errno, so it must be called straight after the failing call, before anything else can
    // change errno.
    SetSocketError(format, errno);
}

void CFtpLib::SetSocketError(const char* format, int error) {
    char text[kLastErrorMax + 1];
    // The format is a literal with one %d; the result is cut at kLastErrorMax bytes.
    std::snprintf(text, sizeof text, format, error);
    m_LastErrorText = text;
}

void CFtpLib::PostLogReply(const std::string& line) {
    // Reply lines are indented by 24 spaces in the log to stand apart from commands.
    platform::PostMessage(m_LogSink, kWmFtpLogReply, 0, 0,
                          platform::MakePayload<std::string>(std::string(24, ' ') + line));
}

void CFtpLib::PostLogCommand(const std::string& line) {
    platform::PostMessage(m_LogSink, kWmFtpLogCommand, 0, 0,
                          platform::MakePayload<std::string>("COMMAND >   " + line));
}

void CFtpLib::PostNotice(const std::string& text) {
    std::string notice = ">        " + text;
    if (notice.size() < 2 || notice.compare(notice.size() - 2, 2, "\r\n") != 0)
        notice += "\r\n";
    platform::PostMessage(m_LogSink, kWmFtpNotice, kNoticeText, 0,
                          platform::MakePayload<std::string>(std::move(notice)));
}

void CFtpLib::PostProgress(std::uintptr_t percentOrCode, std::intptr_t bytesPerSecond) {
    platform::PostMessage(m_ProgressSink, kWmFtpProgress, percentOrCode, bytesPerSecond);
}

void CFtpLib::PostState(platform::WindowId sink, std::uintptr_t state, FtpStateDetail detail) {
    platform::PostMessage(sink, kWmFtpState, state, detail);
}

void CFtpLib::OnLinkFailure() {
    // Marks the session idle and queues a quit for the session thread on every call, even when no
    // notice is posted.
    FtpState& state = GlobalFtpState();
    state.FtpIdle = true;
    m_ThreadCommands.Post(ThreadCommand{kCmdQuit, {}, nullptr});
    // One report per lost link, however many operations notice it; none for the sockets a
    // logout closes.
    if (!state.LinkHealthy.exchange(false) || m_Abort)
        return;
    // Posts a text notice and then the link-failed notice code, once per lost link.
    PostNotice("与FTP服务器的连接已断开");
    platform::PostMessage(m_LogSink, kWmFtpNotice, kNoticeLinkFailed);
}

void CFtpLib::BreakControl() {
    {
        // Under the mutex so the descriptor cannot be closed and reused between load and shutdown.
        std::lock_guard lock(m_SocketsMutex);
        const int fd = m_ControlSocket.load();
        if (fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
    }
    // Only the first break of a connection reports; later callers return here.
    if (m_ControlBroken.exchange(true))
        return;
    // A broken connection counts as a link failure only while logged in, so a failed welcome
    // during connect is not reported that way.
    if (m_LinkUp)
        OnLinkFailure();
}

bool CFtpLib::StopRequested() const {
    // Abort always stops a wait; cancel of a transfer stops it only inside an ObserveCancelScope.
    return m_Abort || (m_ObserveCancel && GlobalFtpState().TransferCancel);
}

std::string CFtpLib::LastReplyLine() const {
    std::lock_guard lock(m_ReplyLineMutex);
    return m_LastReplyLine;
}

void CFtpLib::CloseTracked(std::atomic<int>& sock) {
    std::lock_guard lock(m_SocketsMutex);
    // Swapped to -1 before the close, so neither a second close nor ShutdownSockets can act on a
    // number the system may already have reused.
    int fd = sock.exchange(-1);
    if (fd >= 0)
        ::close(fd);
}

void CFtpLib::CloseDataSocket() {
    CloseTracked(m_DataSocket);
}

void CFtpLib::ShutdownSockets() {
    // Shuts down without closing: each blocked call returns and the sockets' owners still close
    // them.
    std::lock_guard lock(m_SocketsMutex);
    for (std::atomic<int>* sock : {&m_DataSocket, &m_ListenSocket, &m_ControlSocket}) {
        int fd = sock->load();
        if (fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
    }
}

int CFtpLib::ConnectServer(const std::string& addressText) {
    std::string host = addressText;
    // A slash at position 0 does not cut the text, so "host/pub" gives "host" but "/pub" is kept
    // whole.
    std::size_t slash = host.find('/');
    if (slash != std::string::npos && slash > 0)
        host.resize(slash);
    while (!host.empty() && (host.back() == ' ' || host.back() == '\t'))
        host.pop_back();
    while (!host.empty() && (host.front() == ' ' || host.front() == '\t'))
        host.erase(0, 1);

    addrinfo hints{};
    // IPv4 only, which the copy into a sockaddr_in below relies on.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // Failure reason, broken flag and early reply are reset for each attempt.
    m_ConnectFailure = LoginFailure::None;
    m_ControlBroken = false;
    m_EarlyFinalReply = 0;
    // An empty host fails as EAI_NONAME without calling the resolver.
    int rc = host.empty() ? EAI_NONAME : getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0 || found == nullptr) {
        // rc is a resolver code, not an errno value.
        SetSocketError(" %d error while get server ip addr!", rc);
        m_ConnectFailure = LoginFailure::UnknownHost;
        return -1;
    }
    sockaddr_in address{};
    // Only the first resolved address is tried.
    std::memcpy(&address, found->ai_addr, sizeof address);
    freeaddrinfo(found);
    address.sin_port = htons(m_Port);

    // UniqueFd closes the socket on every early return below.
    platform::UniqueFd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!sock.valid()) {
        SetSocketError(" %d error while create connect socket!");
        m_ConnectFailure = LoginFailure::Other;
        return -1;
    }
    int flags = fcntl(sock.get(), F_GETFL);
    // Non-blocking so the connect can be awaited in slices that also check abort.
    fcntl(sock.get(), F_SETFL, flags | O_NONBLOCK);
    int error = 0;
    if (::connect(sock.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            // Preset so leaving the loop at the deadline, or on abort, is reported as a timeout.
            error = ETIMEDOUT;
            for (long long deadline = NowMilliseconds() + m_Timeouts.connect;
                 NowMilliseconds() < deadline && !m_Abort;) {
                int ready = PollFor(sock.get(), POLLOUT, kWaitSlice);
                if (ready < 0) {
                    error = errno;
                    break;
                }
                if (ready > 0) {
                    socklen_t length = sizeof error;
                    // SO_ERROR holds the connect's result; 0 means connected.
                    getsockopt(sock.get(), SOL_SOCKET, SO_ERROR, &error, &length);
                    break;
                }
            }
        }
    }
    if (error != 0) {
        SetSocketError("%d error while connect server !", error);
        // E.g. ECONNREFUSED gives Refused, EHOSTUNREACH gives NoAnswer, anything unlisted gives
        // Other.
        m_ConnectFailure = error == ECONNREFUSED ? LoginFailure::Refused
                           : error == ETIMEDOUT || error == EHOSTUNREACH || error == ENETUNREACH
                               ? LoginFailure::NoAnswer
                               : LoginFailure::Other;
        return -1;
    }
    // Back to the original blocking flags for the rest of the session.
    fcntl(sock.get(), F_SETFL, flags);
    int fd = sock.Release();
    // Stored before the welcome is read, so a welcome that never comes whole breaks this control
    // connection through ReadReply.
    m_ControlSocket = fd;
    // The welcome may come late; one that never comes whole, or a refusal, ends the attempt.
    const int welcome = ReadReply(fd, true);
    // No reply, or a transient-negative or worse welcome, ends the attempt; a closed connection is
    // told apart from silence.
    if (welcome == kNoReply || welcome >= kReplyTransientNegative) {
        m_ConnectFailure = welcome != kNoReply                     ? LoginFailure::ServerRefused
                           : m_LastReadOutcome == LineRead::Closed ? LoginFailure::Closed
                                                                   : LoginFailure::NoAnswer;
        CloseTracked(m_ControlSocket);
        return -1;
    }
    return fd;
}

// Peeks first and then reads exactly up to the LF, so bytes of the next reply stay in the socket
// for the next call.
CFtpLib::LineRead CFtpLib::ReceiveLine(int sock, std::string& line, long long deadline) {
    line.clear();
    char buffer[kReplyPeekBytes];
    std::size_t consumed = 0;
    for (;;) {
        // Checked every slice; inside a CleanupScope only abort ends the read.
        if (m_Abort || (m_ReplyCancellable && StopRequested())) {
            SetSocketError(" %d error while recv server reply!", ECANCELED);
            return LineRead::Cancelled;
        }
        const long long left = deadline - NowMilliseconds();
        if (left <= 0) {
            SetSocketError(" %d error while recv server reply!", ETIMEDOUT);
            return LineRead::TimedOut;
        }
        // Never waits past the deadline or one slice, whichever comes first.
        int ready = PollFor(sock, POLLIN, static_cast<int>(std::min<long long>(left, kWaitSlice)));
        if (ready < 0) {
            SetSocketError(" %d error while recv server reply!");
            return LineRead::Failed;
        }
        // An empty slice just goes round to recheck cancel and the deadline.
        if (ready == 0)
            continue;
        ssize_t peeked = ::recv(sock, buffer, sizeof buffer, MSG_PEEK | MSG_DONTWAIT);
        // Readiness may be spurious; the peek then fails with EAGAIN and the wait resumes.
        if (peeked < 0 && (errno == EINTR || WouldBlock(errno)))
            continue;
        // A peek of zero bytes means the server closed the connection.
        if (peeked <= 0) {
            SetSocketError(" %d error while recv server reply!", peeked == 0 ? ECONNRESET : errno);
            return peeked == 0 ? LineRead::Closed : LineRead::Failed;
        }
        const void* lf = std::memchr(buffer, '\n', static_cast<std::size_t>(peeked));
        // E.g. peeking "220 ok\r\n230..." finds LF at offset 7, so take is 8 and the 230 line
        // stays queued.
        std::size_t take = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - buffer) + 1
                              : static_cast<std::size_t>(peeked);
        std::size_t got = 0;
        // recv may return fewer bytes than were peeked, so it is repeated until `take` bytes are
        // consumed.
        while (got < take) {
            ssize_t n = ::recv(sock, buffer + got, take - got, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                SetSocketError(" %d error while recv server reply!", n == 0 ? ECONNRESET : errno);
                return n == 0 ? LineRead::Closed : LineRead::Failed;
            }
            got += static_cast<std::size_t>(n);
        }
        // Only the first kReplyLineKept bytes are stored; longer lines are consumed but cut.
        if (line.size() < kReplyLineKept) {
            line.append(buffer, std::min(take, kReplyLineKept - line.size()));
        }
        consumed += take;
        if (lf)
            return LineRead::Ok;
        // Lines are read in peeks of up to 1024 bytes; more than 64 KiB without an LF fails.
        if (consumed > kMaxReplyLineBytes) {
            SetSocketError(" %d error while recv server reply!", EMSGSIZE);
            return LineRead::Failed;
        }
    }
}

int CFtpLib::ReadReply(int sock, bool log, std::string* text) {
    ReplyParser parser;
    if (text)
        text->clear();
    // A CleanupScope sets m_ReplyWait; -1 means the session's reply timeout.
    const int wait = m_ReplyWait >= 0 ? m_ReplyWait : m_Timeouts.reply;
    // One deadline covers the whole reply, not each line.
    const long long deadline = NowMilliseconds() + wait;
    LineRead outcome = LineRead::Failed;
    for (int lines = 0; lines < kMaxReplyLines; ++lines) {
        std::string line;
        outcome = ReceiveLine(sock, line, deadline);
        if (outcome != LineRead::Ok)
            break;
        if (log)
            PostLogReply(line);
        // The collected text may pass the cap by at most one kept line.
        if (text && text->size() < kMaxReplyLineBytes)
            *text += line;
        // The parser decides when the reply is complete; its code is the result.
        if (parser.AddLine(line) == ReplyParser::Step::Done) {
            // Line breaks are stripped so LastReplyLine returns bare text.
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
            // LastReplyLine takes the same mutex to read the line.
            std::lock_guard lock(m_ReplyLineMutex);
            m_LastReplyLine = std::move(line);
            return parser.code();
        }
        // After kMaxReplyLines complete lines without a final one, the loop ends with outcome Ok
        // and the reply counts as not read.
        if (lines + 1 == kMaxReplyLines)
            SetSocketError(" %d error while recv server reply!", EMSGSIZE);
    }
    m_LastReadOutcome = outcome;
    // Whatever was not read of this reply would be taken for the answer to the next command.
    if (sock == m_ControlSocket)
        BreakControl();
    // A cancel during logout reports no reply rather than a cancel.
    return outcome == LineRead::Cancelled && !m_Abort ? kCancelled : kNoReply;
}

int CFtpLib::ReadFinalReply(int sock) {
    // A final reply AcceptData kept is used once and cleared.
    if (m_EarlyFinalReply != 0) {
        const int code = m_EarlyFinalReply;
        m_EarlyFinalReply = 0;
        return code;
    }
    for (;;) {
        const int code = ReadReply(sock, true);
        // Preliminary replies are skipped; every other code, including no reply and cancel, is
        // returned.
        if (code < kReplyPreliminary || code >= kReplyCompletion)
            return code;
    }
}

int CFtpLib::SendCommand(const std::string& line, int sock, bool log, std::string* text) {
    // Checked before anything is sent, so a refused line never reaches the server.
    if (!IsSingleCommandLine(line)) {
        m_LastErrorText = " refused a command line with an embedded line break";
        return kRefusedCommand;
    }
    // Nothing more is sent on a control connection already out of step.
    if (m_ControlBroken && sock == m_ControlSocket) {
        m_LastErrorText = " the control connection is closed";
        return kNoReply;
    }
    // A failed send leaves the link unusable and is treated as lost.
    if (!SendAll(sock, line.data(), line.size())) {
        SetSocketError(" %d error while Send ftp command !");
        OnLinkFailure();
        return kNoReply;
    }
    // Logged after a successful send and before the reply is read, so the log shows the command
    // before its reply.
    if (log)
        PostLogCommand(LoggableCommand(line));
    return ReadReply(sock, log, text);
}

int CFtpLib::OpenDataListener(int controlSock) {
    sockaddr_in local{};
    // The control connection's local address is the one the server already reaches, so the
    // listener is bound there.
    if (!LocalAddress(controlSock, local)) {
        SetSocketError("%d error when get control socket name!");
        return -1;
    }
    platform::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener.valid()) {
        SetSocketError("%d error when create listen socket !");
        return -1;
    }
    sockaddr_in bindAddress = local;
    // Port 0 lets the system pick a free port, read back below.
    bindAddress.sin_port = 0;
    if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&bindAddress), sizeof bindAddress) !=
        0) {
        SetSocketError("%d error when bind the listen socket !");
        return -1;
    }
    // Backlog 1: only the server's one data connection is expected.
    if (::listen(listener.get(), 1) != 0) {
        SetSocketError("%d error when listening ");
        return -1;
    }
    sockaddr_in bound{};
    if (!LocalAddress(listener.get(), bound)) {
        SetSocketError("%d error when get listen socket name!");
        return -1;
    }
    // s_addr is in network order, so ip[0] is the first octet.
    const auto* ip = reinterpret_cast<const unsigned char*>(&local.sin_addr.s_addr);
    unsigned port = ntohs(bound.sin_port);
    char line[80];
    // Each field is one byte; e.g. port 50000 is sent as 195,80 since 195 * 256 + 80 = 50000.
    std::snprintf(line, sizeof line, "PORT %u,%u,%u,%u,%u,%u\r\n", ip[0], ip[1], ip[2], ip[3],
                  port >> 8, port & 0xff);
    int code = SendCommand(line, controlSock, true);
    // Any reply other than completion fails, and UniqueFd closes the listener.
    if (code != kReplyCompletion) {
        SetSocketError("%d error when Send ftp command !", code);
        return -1;
    }
    return listener.Release();
}

int CFtpLib::AcceptData(int listenSock) {
    sockaddr_in expected{};
    // The data connection must come from the control connection's peer; when that address cannot
    // be read, every connection is dropped.
    const bool knowPeer = PeerAddress(m_ControlSocket, expected);
    const long long deadline = NowMilliseconds() + m_Timeouts.acceptData;
    // Cleared so only a reply of this wait can count as the transfer's final reply.
    m_EarlyFinalReply = 0;
    for (;;) {
        if (StopRequested()) {
            SetSocketError("%d error when accept data connect !", ECANCELED);
            return -1;
        }
        long long left = deadline - NowMilliseconds();
        if (left <= 0) {
            SetSocketError("%d error when accept data connect !", ETIMEDOUT);
            return -1;
        }
        // A broken control connection is no longer watched.
        const int control = m_ControlBroken ? -1 : m_ControlSocket.load();
        pollfd watch[2] = {{listenSock, POLLIN, 0}, {control, POLLIN, 0}};
        // With no control socket only the listener entry is polled.
        int ready = ::poll(watch, control >= 0 ? 2 : 1,
                           static_cast<int>(std::min<long long>(left, kWaitSlice)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            SetSocketError("%d error when accept data connect !");
            return -1;
        }
        if (ready == 0)
            continue;
        if (!(watch[0].revents & POLLIN)) {
            // The server answered instead of connecting: a refusal ends the wait at once, a
            // preliminary reply is passed over, and a final one is kept for the transfer.
            if (control >= 0 && (watch[1].revents & (POLLIN | POLLHUP | POLLERR))) {
                int code = ReadReply(control, true);
                // Negative replies and codes below the preliminary range, which include no reply
                // and cancel, end the wait.
                if (code >= kReplyTransientNegative || code < kReplyPreliminary) {
                    SetSocketError("%d error when accept data connect !", code);
                    return -1;
                }
                // A later final reply overwrites an earlier one.
                if (code >= kReplyCompletion)
                    m_EarlyFinalReply = code;
            }
            continue;
        }
        sockaddr_in from{};
        socklen_t length = sizeof from;
        platform::UniqueFd data(
            ::accept4(listenSock, reinterpret_cast<sockaddr*>(&from), &length, SOCK_CLOEXEC));
        if (!data.valid()) {
            // ECONNABORTED means a pending connection was reset before accept; the wait goes on.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            SetSocketError("%d error when accept data connect !");
            return -1;
        }
        // Only the address is compared, not the port.
        if (!knowPeer || from.sin_family != AF_INET ||
            from.sin_addr.s_addr != expected.sin_addr.s_addr) {
            // Someone else reached the announced port: drop it and wait for the server.
            char who[INET_ADDRSTRLEN] = "?";
            inet_ntop(AF_INET, &from.sin_addr, who, sizeof who);
            // The notice names the rejected address.
            PostNotice(std::string("拒绝来自 ") + who + " 的数据连接");
            continue;
        }
        return data.Release();
    }
}

int CFtpLib::WaitReadable(int sock) {
    // Returns poll's count, 1 for the one socket, or 0 on timeout and on error.
    int ready = PollFor(sock, POLLIN, m_Timeouts.drain);
    if (ready < 0) {
        SetSocketError(" %d error while select function read !");
        return 0;
    }
    return ready;
}

void CFtpLib::DrainReplies() {
    DrainReplies(m_Timeouts.drain);
}

void CFtpLib::DrainReplies(int waitMs) {
    // Taken once; the loop ends only through the breaks.
    const int sock = m_ControlSocket;
    while (sock >= 0) {
        int ready = PollFor(sock, POLLIN, waitMs);
        if (ready < 0)
            SetSocketError(" %d error while select function read !");
        // Stops once nothing arrives within the wait or poll fails.
        if (ready != 1)
            break;
        // A failed read has broken the control connection, so draining stops.
        if (ReadReply(sock, true) == kNoReply)
            break;
    }
}

int CFtpLib::SendFile(int controlSock, int dataSock, int fileFd) {
    // Stored so ShutdownSockets and CloseDataSocket can reach it.
    m_DataSocket = dataSock;
    // Slice timeouts make a blocked send return, so SendData can check stop and the idle limit.
    SetSocketTimeouts(dataSock, kWaitSlice);
    const long long start = NowMilliseconds();
    struct stat info {};
    // When fstat fails total is 0 and no percentage is posted.
    long long total = fstat(fileFd, &info) == 0 ? static_cast<long long>(info.st_size) : 0;
    // Counting starts at the current file offset, so bytes before it already count as sent; a
    // failed lseek counts as 0.
    long long sent = std::max<long long>(0, lseek(fileFd, 0, SEEK_CUR));
    const bool throttled = total > kThrottleAboveBytes;
    int counter = 0;
    long long speed = 0;
    bool linkFailed = false;
    bool readFailed = false;
    auto stop = [this] { return GlobalFtpState().TransferCancel || m_Abort; };
    std::vector<char> buffer(kFileBuffer);
    std::size_t filled = 0;
    std::size_t offset = 0;
    for (;;) {
        if (GlobalFtpState().TransferCancel || m_Abort) {
            CloseDataSocket();
            return kCancelled;
        }
        // The file is read again only after the whole buffer was sent.
        if (offset == filled) {
            ssize_t n = ::read(fileFd, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                readFailed = true;
            // End of file or a read error ends the loop; the final reply is still read, but a read
            // error returns 0.
            if (n <= 0)
                break;
            filled = static_cast<std::size_t>(n);
            offset = 0;
        }
        std::size_t chunk = std::min(
            throttled ? kUploadChunk * kThrottledChunksPerSend : kUploadChunk, filled - offset);
        const DataStep step =
            SendData(dataSock, buffer.data() + offset, chunk, m_Timeouts.dataSocket, stop);
        if (step == DataStep::Stopped) {
            CloseDataSocket();
            return kCancelled;
        }
        if (step != DataStep::Moved) {
            SetSocketError(" %d error while send data!");
            OnLinkFailure();
            linkFailed = true;
            break;
        }
        offset += chunk;
        sent += static_cast<long long>(chunk);
        long long elapsed = NowMilliseconds() - start;
        speed = elapsed > 0 ? sent * 1000 / elapsed : 0;
        bool report = !throttled;
        if (throttled) {
            // A 65536-byte send adds 16, so progress is posted on every 63rd full send, when the
            // counter reaches 1008.
            counter += static_cast<int>((chunk + kUploadChunk - 1) / kUploadChunk);
            if (counter > kThrottleChunks) {
                counter = 0;
                report = true;
            }
        }
        // total > 0 guards the division.
        if (report && total > 0)
            PostProgress(ClampPercent(sent * 100 / total), speed);
    }
    PostProgress(kProgressFull, speed);
    // The data connection is closed before the final reply, since closing it tells the server the
    // file has ended.
    CloseDataSocket();
    // After a link failure no final reply is awaited.
    if (linkFailed)
        return 0;
    int code = ReadFinalReply(controlSock);
    return readFailed ? 0 : code;
}

// sizeKb is the expected size in KiB, used only for percentages.
int CFtpLib::ReceiveFile(int controlSock, int dataSock, int fileFd, std::uint64_t sizeKb) {
    m_DataSocket = dataSock;
    SetSocketTimeouts(dataSock, kWaitSlice);
    const long long start = NowMilliseconds();
    long long lastPercent = 0;
    long long received = 0;
    long long speed = 0;
    bool linkFailed = false;
    bool writeFailed = false;
    // Received bytes are collected and written in 256 KiB blocks.
    FileWriter writer(fileFd);
    char chunk[kDownloadChunk];
    auto stop = [this] { return GlobalFtpState().TransferCancel || m_Abort; };
    for (;;) {
        if (stop()) {
            CloseDataSocket();
            return kCancelled;
        }
        std::size_t n = 0;
        const DataStep step =
            ReceiveData(dataSock, chunk, sizeof chunk, m_Timeouts.dataSocket, stop, n);
        if (step == DataStep::Stopped) {
            CloseDataSocket();
            return kCancelled;
        }
        if (step == DataStep::Closed)
            break;
        if (step != DataStep::Moved) {
            SetSocketError(" %d error while recv data!");
            OnLinkFailure();
            linkFailed = true;
            break;
        }
        if (!writer.Append(chunk, n)) {
            writeFailed = true;
            break;
        }
        received += static_cast<long long>(n);
        long long percent =
            sizeKb == 0 ? 100
                        : static_cast<long long>(static_cast<double>(received) /
                                                 (static_cast<double>(sizeKb) * 1024.0 / 100.0));
        percent = std::min<long long>(percent, 100);
        long long elapsed = NowMilliseconds() - start;
        speed = elapsed > 0 ? received * 1000 / elapsed : 0;
        // Posted only when the percentage rises, so at most about 100 posts per file.
        if (percent > lastPercent) {
            lastPercent = percent;
            PostProgress(ClampPercent(percent), speed);
        }
    }
    // Bytes still buffered are written only when nothing failed.
    if (!linkFailed && !writeFailed && !writer.Flush())
        writeFailed = true;
    // Full progress is posted unless 100 was already sent.
    if (lastPercent != 100)
        PostProgress(kProgressFull, speed);
    // Closed before the final reply, as in SendFile.
    CloseDataSocket();
    if (linkFailed)
        return 0;
    int code = ReadFinalReply(controlSock);
    // A failed write still reads the final reply but returns 0.
    return writeFailed ? 0 : code;
}

}  // namespace ftp
