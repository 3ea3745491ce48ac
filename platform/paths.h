#pragma once
#include <string>

namespace platform {

// All folders are returned with a trailing "/"; an empty string means the folder could not be
// found or created safely.

// The data directory: $ORVO_DATA_DIR when set, else $XDG_DATA_HOME/KDRA/LUX/ORVO/ (default
// ~/.local/share/KDRA/LUX/ORVO/). Not created here.
std::string DataDirectory();
// The data directory, created (mode 0700) with its parents when missing.
std::string EnsureDataDirectory();

// The per-user private runtime folder: $XDG_RUNTIME_DIR/orvo/, else /tmp/orvo-<uid>/. Created
// with mode 0700 and refused when it is a link or belongs to another user.
std::string RuntimeDirectory();
// A private scratch folder ("temp", "tmp", "zip") below the runtime folder, created when missing.
std::string ScratchFolder(const std::string& name);

// Folder of the running executable.
std::string ProgramFolder();
// The read-only program data (pictures, help): <prefix>/share/orvo/ next to the installed
// program, else the source tree's data/ folder when run from the build tree.
std::string ResourceFolder();

// The calling thread's id in decimal.
std::string ThreadIdText();

// Joins a folder and a name with exactly one "/" between them.
std::string JoinPath(const std::string& folder, const std::string& name);

}  // namespace platform
