#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/instance_socket.h"

namespace shellext {

enum class Place { Current = 0, Box = 1 };

// What a send did.
enum class SendOutcome {
    Sent,          // the program handled the request
    StartFailed,   // the program could not be started; message shown
    TimedOut,      // the started program did not show its main window in time
    NoWindow,      // the program counts as running but nobody answered on its socket
    Dropped,       // the program refused the request
    NotInstalled,  // no program configuration and no program beside the command; message shown
};

// The selection as the menu handler holds it.
struct Selection {
    std::uint32_t ownerWindow = 0;
    bool hasFolder = false;
    std::vector<std::string> paths;  // at most 256, each below PATH_MAX bytes
};

inline constexpr const char* kStartFailedFormat =
    "打开进程失败,请检查是否有权限打开ORVO进程，如果是VISTA操作系统，请关闭UAC,错误码为 %d";
inline constexpr const char* kStartFailedCaption = "请注意";
inline constexpr const char* kNotInstalledText =
    "找不到ORVO程序（ZUDEDUZI/DudaZoreRuruduz.conf 未指明程序），请重新安装Direredo";
inline constexpr const char* kNoAnswerText =
    "ORVO程序没有响应，所选项目未能交给程序处理，请稍后再试";
inline constexpr const char* kDroppedText = "ORVO程序拒绝了此请求，所选项目未被处理";

// The waits used by DetectProcessForShell (process-wide, for tests).
void SetShellWaits(const platform::InstanceWaits& waits);
platform::InstanceWaits ShellWaits();

// The extension's own copy of the main-instance detection.
enum DetectResult {
    kDetectRunning = 0,       // the program runs (started now or before)
    kDetectStartFailed = 1,   // it could not be started; message shown
    kDetectTimedOut = -1,     // it did not come up in time
    kDetectNotInstalled = 2,  // no program to start; message shown
};
// When the program already runs it returns at once without waiting.
int DetectProcessForShell();

// Tells the user why a request did not reach the program (the outcomes whose message was not
// shown already); nothing for Sent.
void ReportUndelivered(SendOutcome outcome);

SendOutcome SendEncryptSelfOnly(const Selection& selection, const std::string& destinationName,
                                Place place);
SendOutcome SendEncryptShared(const Selection& selection, const std::string& destinationName,
                              Place place);
SendOutcome SendDecrypt(const Selection& selection, const std::string& target, Place place);
SendOutcome EncryptDecryptSetup(std::uint32_t ownerWindow);

}  // namespace shellext
