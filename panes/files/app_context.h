#pragma once
#include <string>

#include "commands/right_pane_mode.h"

namespace panes {

// The state the windows share: where the panes are and what the user chose last. Lives on the
// user-interface thread. What the user does goes through the command objects of commands/.
struct AppContext {
    std::string LeftPath;   // the folder the left list shows
    std::string RightPath;  // the folder last entered in the right local list
    commands::RightPaneMode RightPaneMode = commands::RightPaneMode::None;
    std::string ChosenRecipients;  // tokens joined by ";"
    int UseUnifiedSettings = 0;    // 1: the recipient choice is skipped
};

// The program's one context.
AppContext& TheAppContext();

}  // namespace panes
