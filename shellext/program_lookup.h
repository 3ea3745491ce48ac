#pragma once
#include <optional>
#include <string>

namespace shellext {

// The program the menu starts: ExeName of the program configuration file (user and system
// configuration folders, then the etc/xdg of the install the running command belongs to), else
// `orvo` beside the running command (the same bin/ folder of an install). nullopt when neither
// names an executable file: the program is not installed.
std::optional<std::string> FindProgram();

}  // namespace shellext
