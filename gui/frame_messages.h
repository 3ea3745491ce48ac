// The messages between the parts of the main window: to the frame itself, to its status line
// and from the action buttons between the panes. The task engine's messages to the frame are in
// engine/messages.h, the FTP session's in ftp/ftp_messages.h.
#pragma once
#include <cstdint>

namespace gui {

enum FrameMessage : std::uint32_t {
    kWmClipboardHandOver = 0x467,  // to the frame: decrypt the path on the clipboard
    kWmWelcome = 0x469,            // to the status line: the first start, show the welcome text
    kWmActionHint = 1225,          // to the status line: the mouse entered an action button, wParam
                                   // an ActionHintButton
    kWmActionHintEnd = 1226,       // to the status line: the mouse left the button
    kWmShowSettings = 0x800,       // to the frame: show the settings sheet
};

// wParam of kWmActionHint: which of the three action buttons.
enum ActionHintButton : std::uintptr_t {
    kHintEncryptOthers = 0,
    kHintEncryptSelf = 1,
    kHintDecrypt = 2,
};

}  // namespace gui
