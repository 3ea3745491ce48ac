#pragma once
#include <functional>
#include <string>

namespace platform {

// Flags and answers keep their Windows values, so callers and stored settings read the same.
inline constexpr unsigned MB_OK = 0x0;
inline constexpr unsigned MB_OKCANCEL = 0x1;
inline constexpr unsigned MB_YESNOCANCEL = 0x3;
inline constexpr unsigned MB_YESNO = 0x4;
inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONWARNING = 0x30;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;
inline constexpr unsigned MB_DEFBUTTON2 = 0x100;  // the second button is the default
inline constexpr unsigned MB_TOPMOST = 0x40000;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

inline constexpr const char* kMessageBoxTitle = "Direredo";

// What the box shows besides the text: the flag word and the four button captions.
struct MessageBoxParams {
    int flagWord = 0;
    std::string okText;
    std::string cancelText;
    std::string yesText;
    std::string noText;
};

// Shows a box and returns the button code. The application installs a Qt dialog; tests install
// a recorder with scripted answers.
using MessageBoxHook = std::function<int(const std::string& text, const std::string& title,
                                         unsigned flags, const MessageBoxParams& params)>;

// Installs the hook (an empty function removes it); returns the previous one.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

// The system's message box: title always "Direredo", buttons "确认", "取消", "是", "否".
// Returns IDCANCEL (2) when no box can be shown. `params` may carry the caller's block; its flag
// word and captions are set here either way.
int ShowMessageBox(const std::string& text, unsigned flags = 0, MessageBoxParams* params = nullptr);

// The same box under another title: the application framework's own boxes carry the program's
// title ("Direredo V3.2") instead of the system's.
int ShowMessageBoxTitled(const std::string& text, const std::string& title, unsigned flags = 0);

}  // namespace platform
