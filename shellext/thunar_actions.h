#pragma once
#include <string>

namespace shellext {

// Thunar reads custom actions from one file only: the user's ~/.config/Thunar/uca.xml, or, when
// the user has none, the system's (which belongs to Thunar's own package). So the actions of the
// program are added to the user's file: the file is created from the system's one (keeping
// Thunar's default actions), earlier actions of this program (unique ids "orvo-...") are
// replaced, every other action stays. The file is replaced atomically. "" on success, else why
// nothing was changed.
std::string AddThunarActions(const std::string& programActionsFile, const std::string& userFile,
                             const std::string& systemFile);

// The program's action file of the install the running command belongs to
// (<prefix>/share/orvo/thunar/uca.xml); "" when there is none.
std::string InstalledThunarActions();

}  // namespace shellext
