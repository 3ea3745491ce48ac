#pragma once
#include <vector>

namespace app {

// The actions of the main window. Each is reachable by several command numbers: the menu bar,
// the toolbar, the tray menu and older numbers.
enum class FrameCommand {
    None,
    EncryptWizard,
    DecryptWizard,
    Contacts,
    Settings,
    Refresh,
    KeyManagement,
    SupportLink,
    Exit,
    LocalBoxPage,
    FtpPage,
    SharePage,
    ShowStatusBar,
    TrayOpen,
    ShowRestore,
    About,
};

struct CommandNumber {
    int number;
    FrameCommand command;
};

// Every command number the main window handles.
const std::vector<CommandNumber>& CommandTable();
FrameCommand CommandOf(int number);

// Toolbar buttons, in their order.
inline constexpr int kToolbarEncryptWizard = 4096;
inline constexpr int kToolbarDecryptWizard = 4097;
inline constexpr int kToolbarContacts = 4098;
inline constexpr int kToolbarSettings = 4099;
inline constexpr int kToolbarRefresh = 4100;
inline constexpr int kToolbarKeyManagement = 4101;
inline constexpr int kToolbarSupportLink = 4102;
inline constexpr int kToolbarExit = 4103;

// Menu bar numbers.
inline constexpr int kMenuEncryptWizard = 33024;
inline constexpr int kMenuDecryptWizard = 33025;
inline constexpr int kMenuContacts = 33023;
inline constexpr int kMenuSettings = 33028;
inline constexpr int kMenuRefresh = 33029;
inline constexpr int kMenuKeyManagement = 33030;
inline constexpr int kMenuExit = 33003;
inline constexpr int kMenuLocalBox = 33031;
inline constexpr int kMenuFtp = 33026;
inline constexpr int kMenuShare = 33027;
inline constexpr int kMenuShowStatusBar = 33033;
inline constexpr int kMenuAbout = 57664;

// Tray menu numbers.
inline constexpr int kTrayOpen = 32825;
inline constexpr int kTrayAbout = 32826;
inline constexpr int kTrayExit = 32827;
inline constexpr int kShowRestore = 33771;

}  // namespace app
