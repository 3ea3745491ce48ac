/*
 * Command layer built on CFtpLib. Each operation formats a command with Command, sends it on the
 * control socket through SendCommand and judges the numeric reply against the reply constants.
 * Login, the resume probe, SYST and PWD fill session state (server type, resume flag, current
 * remote directory) that later listings and transfers read. ListDir and TransferFile open a data
 * listener, send LIST, STOR or RETR, accept the data connection and then read the final control
 * reply. After a failed or cancelled exchange they read or drain the reply that is still owed, so
 * the next command does not take it as its own answer.
 */
#include "ftp/ftp_function.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include "ftp/ftp_messages.h"
#include "ftp/ftp_state.h"
#include "ftp/local_names.h"
#include "ftp/socket_util.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/router.h"
#include "platform/unique_fd.h"

namespace ftp {
namespace {

// Each recv takes at most this many bytes; the buffer is one byte larger and is zeroed before
// every read.
constexpr std::size_t kListingChunk = 63;
// SYST answers are cut to this many characters before they are searched.
constexpr std::size_t kAnswerKept = 259;
// Each poll in ListDir waits at most this long, so stop requests and both time limits are
// rechecked at least this often.
constexpr int kWaitSlice = 100;

// True for codes from 1 up to just below kReplyTransientNegative; zero and negative values count
// as failure.
bool Positive(int code) {
    return code >= 1 && code < kReplyTransientNegative;
}

// Example: ("CWD", "/pub") gives "CWD /pub\r\n". An empty argument keeps the space, as in "PASS
// \r\n".
std::string Command(const char* verb, const std::string& argument) {
    return std::string(verb) + " " + argument + "\r\n";
}

// Keeps the first line together with its newline, so "257 \"/a\"\r\nmore" gives "257 \"/a\"\r\n";
// text without a newline comes back whole.
std::string FirstLine(const std::string& text) {
    std::size_t lf = text.find('\n');
    return lf == std::string::npos ? text : text.substr(0, lf + 1);
}

// Closes a tracked socket of the session when the scope ends.
class TrackedClose {
  public:
    TrackedClose(std::function<void()> close) : close_(std::move(close)) {}
    // The closer runs on every exit from the scope, so a tracked socket is also closed on each
    // early return.
    ~TrackedClose() { close_(); }

  private:
    std::function<void()> close_;
};

}  // namespace

CFtpFunction::CFtpFunction() = default;
CFtpFunction::~CFtpFunction() = default;

std::string CFtpFunction::CurrentRemoteDir() const {
    // Returns a copy taken under m_DirMutex, so a caller never reads the string while
    // SetCurrentRemoteDir replaces it.
    std::lock_guard lock(m_DirMutex);
    return m_CurrentRemoteDir;
}

void CFtpFunction::SetCurrentRemoteDir(std::string dir) {
    std::lock_guard lock(m_DirMutex);
    m_CurrentRemoteDir = std::move(dir);
}

void CFtpFunction::ShowSocketFailure() {
    platform::ShowMessageBox(m_LastErrorText);
}

bool CFtpFunction::LoginUser(int sock, const std::string& user, const std::string& password) {
    // A USER reply at or above kReplyTransientNegative stops the login before the password is
    // sent.
    if (SendCommand(Command("USER", user), sock, true) >= kReplyTransientNegative)
        return false;
    return SendCommand(Command("PASS", password), sock, true) < kReplyTransientNegative;
}

bool CFtpFunction::LoginAnonymous(int sock, bool sendPassword) {
    if (SendCommand(Command("USER", "anonymous"), sock, true) >= kReplyTransientNegative)
        return false;
    // With sendPassword false, only USER is sent, and its acceptance counts as a login.
    if (sendPassword && SendCommand(Command("PASS", ""), sock, true) >= kReplyTransientNegative)
        return false;
    return true;
}

bool CFtpFunction::ProbeResume() {
    const int sock = m_ControlSocket;
    if (SendCommand("TYPE I\r\n", sock, true) != kReplyCompletion)
        return false;
    int code = SendCommand("REST 100\r\n", sock, true);
    if (code >= kReplyTransientNegative)
        return false;
    // kReplyPendingFurther means the server took the offset, so resume is marked supported. Any
    // other code below kReplyTransientNegative marks it unsupported. Both cases post a notice.
    if (code == kReplyPendingFurther) {
        m_ResumeSupported = true;
        PostNotice("站点支持断点续传");
    } else {
        m_ResumeSupported = false;
        PostNotice("站点不支持断点续传");
    }
    // REST 0 cancels the offset of 100 just set, so the next transfer does not start at byte 100.
    return SendCommand("REST 0\r\n", sock, true) < kReplyTransientNegative;
}

bool CFtpFunction::QuerySystem() {
    std::string answer;
    int code = SendCommand("SYST\r\n", m_ControlSocket, true, &answer);
    // Only kNoReply is shown to the user, using m_LastErrorText; other non-positive codes fail
    // without a message.
    if (code == kNoReply) {
        ShowSocketFailure();
        return false;
    }
    if (!Positive(code))
        return false;
    answer = answer.substr(0, kAnswerKept);
    // "UNIX" is tested first, so an answer containing both names gives Unix, and so does an answer
    // containing neither.
    if (answer.find("UNIX") != std::string::npos) {
        m_ServerType = kServerUnix;
    } else if (answer.find("Windows_NT") != std::string::npos) {
        m_ServerType = kServerWindowsNt;
    } else {
        m_ServerType = kServerUnix;
    }
    m_Account.serverType = m_ServerType;
    return true;
}

bool CFtpFunction::QueryCurrentDir() {
    std::string text;
    int code = SendCommand("PWD\r\n", m_ControlSocket, true, &text);
    if (code == kNoReply) {
        ShowSocketFailure();
        return false;
    }
    if (!Positive(code))
        return false;
    // Only the first reply line is searched. For 257 "/pub/x" is current, the directory becomes
    // /pub/x. Without two quotes on that line it becomes empty, yet the method still returns true.
    std::string line = FirstLine(text);
    std::string dir;
    std::size_t first = line.find('"');
    std::size_t second = first == std::string::npos ? first : line.find('"', first + 1);
    if (second != std::string::npos)
        dir = line.substr(first + 1, second - first - 1);
    SetCurrentRemoteDir(std::move(dir));
    return true;
}

bool CFtpFunction::ChangeDir(const std::string& path) {
    return SendCommand(Command("CWD", path), m_ControlSocket, true) < kReplyTransientNegative;
}

bool CFtpFunction::MakeDir(const std::string& name) {
    return SendCommand(Command("MKD", name), m_ControlSocket, true) < kReplyTransientNegative;
}

bool CFtpFunction::RemoveDir(const std::string& name) {
    return SendCommand(Command("RMD", name), m_ControlSocket, true) <= kReplyTransientNegative;
}

bool CFtpFunction::DeleteRemoteFile(const std::string& name) {
    return SendCommand(Command("DELE", name), m_ControlSocket, true) <= kReplyTransientNegative;
}

bool CFtpFunction::EnterStartDir() {
    std::string address = m_Account.serverAddress;
    // Backslashes become slashes and blanks are trimmed. The path part starts at the first slash,
    // but not at position 0. So "host/pub/in" gives "/pub/in", while "/pub" or "host" give nothing
    // and the account's start directory is used instead. If that is empty too, no command is sent
    // and true is returned.
    std::replace(address.begin(), address.end(), '\\', '/');
    std::size_t begin = address.find_first_not_of(" \t");
    address = begin == std::string::npos ? std::string() : address.substr(begin);
    while (!address.empty() && (address.back() == ' ' || address.back() == '\t')) {
        address.pop_back();
    }
    std::string startDir;
    std::size_t slash = address.find('/');
    if (slash != std::string::npos && slash > 0)
        startDir = address.substr(slash);
    if (startDir.empty())
        startDir = m_Account.startDirectory;
    if (startDir.empty())
        return true;
    return SendCommand(Command("CWD", startDir), m_ControlSocket, true) < kReplyTransientNegative;
}

void CFtpFunction::ParseListing(std::string_view text, bool handOver) {
    // Entries are parsed in the style given by m_ServerType from SYST. When handed over, they are
    // posted to m_StateSink with kWmFtpListReady. Otherwise they replace any listing head kept
    // before, and TakeListingHead takes them from there.
    auto list = std::make_unique<RemoteList>(ParseListingText(text, m_ServerType));
    if (handOver) {
        platform::PostMessage(m_StateSink, kWmFtpListReady, 0, 0,
                              std::make_unique<platform::PayloadOf<RemoteList>>(std::move(*list)));
    } else {
        m_ListingHead = std::move(list);
    }
}

bool CFtpFunction::ListDir(bool handOver) {
    const int sock = m_ControlSocket;
    if (!Positive(SendCommand("TYPE A\r\n", sock, true)))
        return false;
    // The listener is kept in m_ListenSocket and guarded right away, so a refused LIST also closes
    // it.
    m_ListenSocket = OpenDataListener(sock);
    TrackedClose closeListener([this] { CloseTracked(m_ListenSocket); });
    if (m_ListenSocket < 0)
        return false;
    if (!Positive(SendCommand("LIST\r\n", sock, true)))
        return false;
    // The data connection is accepted only after LIST got a positive reply.
    m_DataSocket = AcceptData(m_ListenSocket);
    TrackedClose closeData([this] { CloseDataSocket(); });
    if (m_DataSocket < 0)
        return false;
    PostNotice("接收文件目录列表.....");

    std::string text;
    bool failed = false;
    // Two limits apply. m_Timeouts.listing counts from the start and is never extended.
    // m_Timeouts.listingIdle restarts whenever bytes arrive. A slow but steady listing therefore
    // still stops at the overall deadline.
    long long idleSince = NowMilliseconds();
    const long long deadline = idleSince + m_Timeouts.listing;
    char buffer[kListingChunk + 1];
    for (;;) {
        if (StopRequested()) {
            SetSocketError(" %d error while recv server reply!", ECANCELED);
            failed = true;
            break;
        }
        if (NowMilliseconds() > deadline) {
            SetSocketError(" %d error while recv server reply!", ETIMEDOUT);
            failed = true;
            break;
        }
        int ready = PollFor(m_DataSocket, POLLIN, kWaitSlice);
        if (ready < 0) {
            SetSocketError(" %d error while recv server reply!");
            failed = true;
            break;
        }
        if (ready == 0) {
            if (NowMilliseconds() - idleSince > m_Timeouts.listingIdle) {
                SetSocketError(" %d error while recv server reply!", ETIMEDOUT);
                failed = true;
                break;
            }
            continue;
        }
        std::memset(buffer, 0, sizeof buffer);
        ssize_t n = ::recv(m_DataSocket, buffer, kListingChunk, 0);
        // An interrupted recv is retried and does not count as an error.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            SetSocketError(" %d error while recv server reply!");
            failed = true;
            break;
        }
        // A read of zero bytes means the server closed the data connection, which ends the
        // listing.
        if (n == 0)
            break;
        idleSince = NowMilliseconds();
        text.append(buffer, static_cast<std::size_t>(n));
        // The cap is checked after appending, so the text may exceed kMaxListingBytes by up to one
        // chunk before the listing fails.
        if (text.size() > kMaxListingBytes) {
            SetSocketError(" %d error while recv server reply!", EMSGSIZE);
            failed = true;
            break;
        }
    }
    CloseDataSocket();
    if (failed) {
        // The server still owes the listing's final reply; without it the next command would
        // read that reply as its own answer.
        CleanupScope cleanup(*this, m_Timeouts.cleanup);
        // When the control connection is already broken, no reply is awaited.
        if (!m_ControlBroken)
            ReadFinalReply(sock);
        return false;
    }
    const int final = ReadFinalReply(sock);
    // Only a final code from kReplyCompletion up to just below kReplyIntermediate lets the text be
    // parsed; any other code discards it.
    if (final < kReplyCompletion || final >= kReplyIntermediate)
        return false;
    ParseListing(text, handOver);
    PostNotice("接收完毕");
    return true;
}

bool CFtpFunction::TransferOne(FtpTransferItem& item) {
    // The transfer mode is reset before every single-file transfer.
    item.transferMode = 0;
    return TransferFile(item);
}

bool CFtpFunction::TransferFile(FtpTransferItem& item) {
    const bool upload = item.direction == TransferDirection::Upload;
    const std::string path = platform::JoinPath(item.localDirectory, item.localName);
    ObserveCancelScope observe(*this);
    platform::UniqueFd source;
    PartialDownload target;
    const bool opened =
        upload ? (source.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), source.valid())
               : target.Open(item.localDirectory, item.localName);
    if (!opened) {
        std::string reason = std::strerror(errno);
        m_LastErrorText = path + ":" + reason;
        if (upload)
            platform::ShowMessageBox(m_LastErrorText);
        return false;
    }
    const int file = upload ? source.get() : target.fd();
    const int sock = m_ControlSocket;
    if (item.account.resumeSupported) {
        // A download always starts a new local file, so only an upload can continue at an offset.
        const std::uint64_t offset = upload ? item.resumeOffset : 0;
        // REST is sent only when the account allows resume, and the file is seeked only when REST
        // gets kReplyPendingFurther. Example: an upload with resumeOffset 4096 sends REST 4096 and
        // then seeks to byte 4096. A download always sends REST 0.
        if (SendCommand("REST " + std::to_string(offset) + "\r\n", sock, true) ==
            kReplyPendingFurther) {
            ::lseek(file, static_cast<off_t>(offset), SEEK_SET);
        }
    }
    // Until the transfer command was accepted nothing exists on the server to remove; an
    // unfinished download goes with `target`.
    if (SendCommand("TYPE I\r\n", sock, true) >= kReplyTransientNegative)
        return false;
    m_ListenSocket = OpenDataListener(sock);
    // This guard closes the listener on the early return below and on any other exit.
    TrackedClose closeListener([this] { CloseTracked(m_ListenSocket); });
    if (m_ListenSocket < 0)
        return false;
    const int accepted =
        SendCommand(Command(upload ? "STOR" : "RETR", item.remoteName), sock, true);
    int result = accepted;
    // The data connection is accepted only when STOR or RETR got a code below
    // kReplyTransientNegative; otherwise result keeps the refusal code.
    if (accepted < kReplyTransientNegative) {
        int data = AcceptData(m_ListenSocket);
        if (data < 0) {
            // A failed accept is recorded as kCancelled when a stop was requested, and as
            // kNoDataConnection otherwise.
            result = StopRequested() ? kCancelled : kNoDataConnection;
        } else {
            result = upload ? SendFile(sock, data, file)
                            : ReceiveFile(sock, data, file, item.expectedSizeKb);
        }
    }
    const bool succeeded = result >= kReplyCompletion && result < kReplyIntermediate;
    const bool cancelled = result == kCancelled;
    // After a cancel, the owed reply is read only while both the control connection and the global
    // link are healthy.
    if (cancelled && !m_ControlBroken && GlobalFtpState().LinkHealthy) {
        // The server answers the transfer once its data connection is gone; that answer is due
        // before anything else may be sent.
        CleanupScope cleanup(*this, m_Timeouts.cleanup);
        ReadFinalReply(sock);
    }
    // After a clean completion no further reply is due: take only what is already there.
    if (!m_ControlBroken)
        DrainReplies(succeeded ? 0 : m_Timeouts.drain);
    CloseTracked(m_ListenSocket);
    // Progress is posted for every file that gets this far, whether it succeeded or not.
    PostProgress(kProgressFileFinished);
    if (succeeded && !upload) {
        // Publish returns the name the file was saved under, or an empty string on failure.
        // item.localName takes that name, so the caller sees where the file went.
        const std::string name = target.Publish(item.localName);
        if (name.empty()) {
            m_LastErrorText = path + ":" + std::strerror(errno);
            PostNotice("无法保存下载的文件: " + m_LastErrorText);
            return false;
        }
        item.localName = name;
    }
    if (succeeded) {
        // Only a successful transfer leaves the batch queue.
        m_BatchQueue.Remove(item);
        return true;
    }
    // A refused STOR left nothing; a cancelled one or one the server said it failed leaves at
    // most a partial file, which goes. Without a final answer the file may be complete on the
    // server, so it stays.
    const bool partialOnServer =
        upload && accepted < kReplyTransientNegative &&
        (cancelled || (result >= kReplyTransientNegative && result != kNoReply));
    // DELE is sent only when the link and control connection are healthy and no abort is set;
    // otherwise a notice reports that the partial file remains.
    if (partialOnServer && GlobalFtpState().LinkHealthy && !m_ControlBroken && !m_Abort) {
        CleanupScope cleanup(*this, m_Timeouts.cleanup);
        SendCommand(Command("DELE", item.remoteName), sock, true);
    } else if (partialOnServer) {
        PostNotice("连接已断开，服务器上未完成的 " + item.remoteName + " 未能删除");
    } else if (upload && accepted < kReplyTransientNegative && result == kNoReply) {
        PostNotice("上传结果未知，服务器上的 " + item.remoteName + " 未被删除");
    }
    return false;
}

}  // namespace ftp
