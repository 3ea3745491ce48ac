#pragma once
#include <cstdint>

namespace ftp {

// Window messages of the FTP session. Text payloads travel as owned std::string payloads; a
// listing travels as an owned RemoteList payload.
inline constexpr std::uint32_t WM_FTP_LOG_REPLY = 5025;
inline constexpr std::uint32_t WM_FTP_LOG_COMMAND = 5026;
inline constexpr std::uint32_t WM_FTP_PROGRESS = 5027;
inline constexpr std::uint32_t WM_FTP_LIST_READY = 5028;
inline constexpr std::uint32_t WM_FTP_NOTICE = 5029;
inline constexpr std::uint32_t WM_FTP_STATE = 6024;
// Request codes to the FTP thread; they travel through the session's own command queue.
inline constexpr std::uint32_t WM_FTP_THREAD_CMD = 5526;

// wParam values of WM_FTP_PROGRESS besides a percentage.
inline constexpr std::uintptr_t kProgressBatchFinished = 101;
inline constexpr std::uintptr_t kProgressBatchFailed = 102;
inline constexpr std::uintptr_t kProgressFileFinished = 200;

// wParam of WM_FTP_NOTICE: 0 carries text, 89 reports a failed network link.
inline constexpr std::uintptr_t kNoticeText = 0;
inline constexpr std::uintptr_t kNoticeLinkFailed = 89;

// wParam of WM_FTP_STATE.
inline constexpr std::uintptr_t kStateBusy = 0;
inline constexpr std::uintptr_t kStateIdle = 1;

// Reply codes with a meaning of their own.
inline constexpr int kNoReply = 999;
inline constexpr int kCancelled = 551;
// The server closes the control connection.
inline constexpr int kServiceClosing = 421;
// The server's data connection did not come (the code a server gives for it).
inline constexpr int kNoDataConnection = 425;
// Returned without sending when a command line is malformed (embedded line breaks or NUL).
inline constexpr int kRefusedCommand = 501;

// Codes of WM_FTP_THREAD_CMD.
enum ThreadCommandCode : int {
    kCmdQuit = 0,
    kCmdRaw = 1,
    kCmdRefresh = 2,
    kCmdQueryDir = 3,
    kCmdDelete = 5,
};

}  // namespace ftp
