/*
 * Maps command numbers from the menu bar, the toolbar, the tray menu and older sources onto the
 * window's actions through one table that is searched in order.
 */
#include "app/frame_commands.h"

namespace app {

const std::vector<CommandNumber>& CommandTable() {
    // The table is built once, on the first call. Each number appears once in it, so the first
    // match is the only one.
    static const std::vector<CommandNumber> table = {
        {33024, FrameCommand::EncryptWizard}, {32787, FrameCommand::EncryptWizard},
        {4096, FrameCommand::EncryptWizard},  {33025, FrameCommand::DecryptWizard},
        {32788, FrameCommand::DecryptWizard}, {4097, FrameCommand::DecryptWizard},
        {33023, FrameCommand::Contacts},      {32875, FrameCommand::Contacts},
        {4098, FrameCommand::Contacts},       {33028, FrameCommand::Settings},
        {32997, FrameCommand::Settings},      {4099, FrameCommand::Settings},
        {33029, FrameCommand::Refresh},       {32998, FrameCommand::Refresh},
        {4100, FrameCommand::Refresh},        {33030, FrameCommand::KeyManagement},
        {32999, FrameCommand::KeyManagement}, {4101, FrameCommand::KeyManagement},
        {4102, FrameCommand::SupportLink},    {33003, FrameCommand::Exit},
        {32827, FrameCommand::Exit},          {4103, FrameCommand::Exit},
        {33000, FrameCommand::Exit},          {33031, FrameCommand::LocalBoxPage},
        {32830, FrameCommand::LocalBoxPage},  {33026, FrameCommand::FtpPage},
        {32778, FrameCommand::FtpPage},       {33027, FrameCommand::SharePage},
        {32779, FrameCommand::SharePage},     {33033, FrameCommand::ShowStatusBar},
        {32825, FrameCommand::TrayOpen},      {33771, FrameCommand::ShowRestore},
        {57664, FrameCommand::About},         {32826, FrameCommand::About},
    };
    return table;
}

// A linear search: CommandOf(4103) gives Exit, and a number that is not in the table, such as 1,
// gives None.
FrameCommand CommandOf(int number) {
    for (const auto& entry : CommandTable()) {
        if (entry.number == number)
            return entry.command;
    }
    return FrameCommand::None;
}

}  // namespace app
