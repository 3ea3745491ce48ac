/*
 * Drives one FTP session object synchronously for the command-line tool by pumping its message
 * queue until a condition holds. The constructor creates the session and a queue target that
 * receives both its log and its state messages. OnMessage records notices, the latest 4xx or 5xx
 * reply and any finished folder listing. Open must run first: it logs on, waits up to 120 seconds
 * for a ready notice and checks that the session landed in the requested folder. List then
 * requests a refresh and waits for the listing, and LastFailure builds an error text from what was
 * collected.
 */
#include "cli/ftp_connection.h"

#include <chrono>
#include <cstdlib>

#include "cli/terminal_dialog.h"
#include "engine/engine_sync.h"
#include "ftp/ftp_messages.h"
#include "ftp/ftp_state.h"

namespace cli {
namespace {

using namespace std::chrono_literals;

// The text of a log line without the session's indentation, arrows and line break.
std::string Trimmed(std::string text) {
    // Strips trailing line breaks and spaces, then leading spaces and '>' markers: "  > 550 No
    // such file\r\n" becomes "550 No such file".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    std::size_t start = text.find_first_not_of(" >");
    return start == std::string::npos ? std::string() : text.substr(start);
}

}  // namespace

FtpConnection::FtpConnection()
    : session_(std::make_unique<ftp::CFtpObject>(engine::Sync().batchDone)) {
    // The callback captures this; the destructor unregisters the target after the session is gone,
    // so no later message reaches a destroyed object.
    log_ = platform::QueueTarget::Create([this](const platform::Message& m) { OnMessage(m); });
    session_->SetLogSink(log_->id());
    session_->SetStateSink(log_->id());
}

FtpConnection::~FtpConnection() {
    // The session logs out and is destroyed before its sink is unregistered.
    session_->Logout();
    session_.reset();
    log_->Unregister();
}

void FtpConnection::OnMessage(const platform::Message& message) {
    const std::string* text = message.PayloadAs<std::string>();
    switch (message.msg) {
        case ftp::kWmFtpNotice:
            if (text != nullptr) {
                std::string notice = Trimmed(*text);
                // A notice containing this fixed text marks the login as finished; Open waits for
                // ready_.
                if (notice.find("初始化完毕") != std::string::npos)
                    ready_ = true;
                notices_.push_back(std::move(notice));
            }
            break;
        case ftp::kWmFtpLogReply:
            if (text != nullptr) {
                std::string reply = Trimmed(*text);
                // Only replies starting with 4 or 5 are kept, and each one overwrites the
                // previous.
                if (!reply.empty() && (reply[0] == '4' || reply[0] == '5'))
                    lastErrorReply_ = reply;
            }
            break;
        case ftp::kWmFtpListReady:
            if (const auto* list = message.PayloadAs<ftp::RemoteList>())
                listing_ = std::make_unique<ftp::RemoteList>(*list);
            break;
        default:
            break;
    }
}

void FtpConnection::Pump() {
    log_->Pump();
}

std::string FtpConnection::LastFailure() const {
    std::string text;
    for (const auto& notice : notices_) {
        // Collects each notice containing one of four fixed texts, joined by spaces.
        if (notice.find("错误") != std::string::npos || notice.find("不能") != std::string::npos ||
            notice.find("失败") != std::string::npos || notice.find("拒绝") != std::string::npos) {
            text += (text.empty() ? "" : " ") + notice;
        }
    }
    // A notice "X" and reply "530 Login incorrect" give "X (server: 530 Login incorrect)"; the
    // reply alone gives "server: 530 Login incorrect".
    if (!lastErrorReply_.empty())
        text += (text.empty() ? "server: " : " (server: ") + lastErrorReply_ +
                (text.empty() ? "" : ")");
    const std::string& socketError = session_->LastErrorText();
    // The socket error is used only when nothing else explains the failure.
    if (text.empty() && !socketError.empty())
        text = Trimmed(socketError);
    return text;
}

bool FtpConnection::Open(const FtpTarget& target, std::string& error) {
    target_ = target;
    ftp::FtpState& state = ftp::GlobalFtpState();
    // The shared global state is reset before each login so that an earlier cancel cannot stop
    // this one.
    state.TransferCancel = false;
    state.FtpIdle = true;
    session_->SetPort(target.port);
    // Any result other than 1 is treated as failure.
    if (session_->SetAccount(target.account) != 1) {
        error = "the account does not fit the session's fields";
        return false;
    }
    session_->Start();
    // The wait ends on ready, a stopped session, an interrupt or 120 seconds; the extra Pump
    // drains late messages so LastFailure sees them.
    log_->PumpUntil([&] { return ready_ || !session_->Running() || InterruptRequested(); }, 120s);
    Pump();
    if (InterruptRequested()) {
        error = "interrupted while logging in to " + target.display;
        return false;
    }
    if (!ready_ || !session_->LoggedIn()) {
        const std::string who =
            target.account.anonymous ? "anonymously" : "as " + target.account.userName;
        error = "cannot log in to " + target.display + " " + who + ": " + LastFailure();
        return false;
    }
    if (!target.folder.empty()) {
        std::string current = session_->CurrentRemoteDir();
        // Trailing slashes are dropped but a lone "/" is kept, so "/pub/" becomes "/pub"; the
        // comparison is exact.
        while (current.size() > 1 && current.back() == '/')
            current.pop_back();
        if (current != target.folder) {
            error = "no folder " + target.folder + " on " + target.display +
                    (lastErrorReply_.empty() ? "" : " (server: " + lastErrorReply_ + ")");
            return false;
        }
    }
    return true;
}

std::unique_ptr<ftp::RemoteList> FtpConnection::List(std::string& error) {
    // Cleared first so that an older listing is not mistaken for the answer to this refresh.
    listing_.reset();
    session_->RequestRefresh();
    log_->PumpUntil(
        [&] { return listing_ != nullptr || !session_->Running() || InterruptRequested(); }, 120s);
    if (!listing_)
        error = "the folder listing of " + target_.display + " could not be read: " + LastFailure();
    // Null with `error` set on failure; the move leaves listing_ empty for the next call.
    return std::move(listing_);
}

}  // namespace cli
