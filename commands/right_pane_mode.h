#pragma once

namespace commands {

// What the right pane shows, and so where the actions on the selections go. The values are the
// ones stored in a request's Origin and sent to the status line.
enum class RightPaneMode : int {
    None = 0,
    LocalBox = 1,  // the local encryption box
    Ftp = 2,       // an FTP server
    Share = 3,     // a network share
};

}  // namespace commands
