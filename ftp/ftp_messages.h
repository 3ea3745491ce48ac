// The FTP session's messages: what it posts to its log, state and progress windows, what each
// parameter means, the requests to its own thread and the reply codes with a meaning of their own.
#pragma once
#include <cstdint>

namespace ftp {

// Window messages of the FTP session. Text payloads travel as owned std::string payloads; a
// listing travels as an owned RemoteList payload.
enum FtpMessage : std::uint32_t {
    kWmFtpLogReply = 5025,    // to the log window, payload the reply line
    kWmFtpLogCommand = 5026,  // to the log window, payload the command line
    kWmFtpProgress = 5027,    // to the progress window, wParam a percentage or an FtpProgress
    kWmFtpListReady = 5028,   // to the state window, payload the RemoteList
    kWmFtpNotice = 5029,      // to the log window, wParam an FtpNotice
    kWmFtpState = 6024,       // to the state window wParam an FtpBusy, to the log window an
                              // FtpLogState; lParam an FtpStateDetail
    // Requests to the FTP thread (a ThreadCommandCode); they travel through the session's own
    // command queue, not the router.
    kWmFtpThreadCommand = 5526,
};

// wParam of kWmFtpProgress: 0 to kProgressFull is the percentage of the current file; the codes
// above it end a file or a batch.
enum FtpProgress : std::uintptr_t {
    kProgressFull = 100,
    kProgressBatchFinished = 101,
    kProgressBatchFailed = 102,
    kProgressFileFinished = 200,
};

// wParam of kWmFtpNotice.
enum FtpNotice : std::uintptr_t {
    kNoticeText = 0,         // payload the text
    kNoticeLinkFailed = 89,  // the network link to the server failed
};

// wParam of kWmFtpState to the state window: the session's thread serves a request, or waits.
enum FtpBusy : std::uintptr_t {
    kStateBusy = 0,
    kStateIdle = 1,
};

// wParam of kWmFtpState to the log window: the login completed, or the session ended.
enum FtpLogState : std::uintptr_t {
    kStateLoggedIn = 0,
    kStateSessionEnded = 1,
};

// lParam of kWmFtpState.
enum FtpStateDetail : std::intptr_t {
    kStateOrdinary = 0,
    kStateLast = 1,  // the session's thread ends: its last message to the log window
};

// Codes of kWmFtpThreadCommand.
enum ThreadCommandCode : int {
    kCmdQuit = 0,
    kCmdRaw = 1,
    kCmdRefresh = 2,
    kCmdQueryDir = 3,
    kCmdDelete = 5,
};

// Reply codes of the protocol: the first code of each class, and the ones the session acts on.
inline constexpr int kReplyPreliminary = 100;        // 1yz: another reply follows
inline constexpr int kReplyCompletion = 200;         // 2yz: done; 200 itself is "command okay"
inline constexpr int kReplyIntermediate = 300;       // 3yz: the server waits for more
inline constexpr int kReplyPendingFurther = 350;     // REST accepted
inline constexpr int kReplyTransientNegative = 400;  // 4yz and 5yz: refused or failed

// Codes with a meaning of their own in this session.
inline constexpr int kNoReply = 999;
inline constexpr int kCancelled = 551;
// The server closes the control connection.
inline constexpr int kServiceClosing = 421;
// The server's data connection did not come (the code a server gives for it).
inline constexpr int kNoDataConnection = 425;
// Returned without sending when a command line is malformed (embedded line breaks or NUL).
inline constexpr int kRefusedCommand = 501;

}  // namespace ftp
