#pragma once
#include <string>

namespace commands {

// Moves or renames a file or folder within one file system without ever replacing an existing
// entry; 0 or the errno (EEXIST when `to` is taken).
int MoveNoReplace(const std::string& from, const std::string& to);

}  // namespace commands
