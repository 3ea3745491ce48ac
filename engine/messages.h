#pragma once
#include <cstdint>

namespace engine {

// Message numbers of the task engine; fixed, because dialogs, workers and plugins agree on them.
inline constexpr std::uint32_t kWmCryptProgress = 1125;  // to a progress dialog
inline constexpr std::uint32_t kWmCryptDone = 1126;      // to a progress dialog
inline constexpr std::uint32_t kWmRefreshPanes = 1226;   // to the main window
inline constexpr std::uint32_t kWmCreateGroupDialog =
    1247;                                              // to the main window, payload CryptTask
inline constexpr std::uint32_t kWmKeysChanged = 1349;  // to the own-identity settings page
inline constexpr std::uint32_t kWmFtpProgress = 5027;  // to a progress dialog
inline constexpr std::uint32_t kWmClose = 0x0010;      // closes a progress dialog

// Progress stages reported by the crypto middleware.
inline constexpr int kStageEncryptPrepare = 97;
inline constexpr int kStageEncryptData = 100;
inline constexpr int kStageDecryptPrepare = 115;
inline constexpr int kStageDecryptData = 116;

// The record of WM_CRYPT_PROGRESS with wParam 1 and of WM_CRYPT_DONE with wParam 1; it travels
// as an owned payload, so a message dropped on a closed dialog still frees it.
struct ProgressRecord {
    std::int32_t taskHandle = 0;
    std::int32_t stage = 0;
    std::int32_t totalHigh = 0;
    std::int32_t totalLow = 0;
    std::int32_t doneHigh = 0;
    std::int32_t doneLow = 0;
    std::int32_t percent = 0;
};

// Handle of a middleware task; 0 means "no task".
using TaskHandle = std::uint32_t;

}  // namespace engine
