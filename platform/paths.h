#pragma once
#include <string>
#include <string_view>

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
// A mkdtemp pattern for one job's private folder below the scratch folder `name`:
// "<kind>-<pid>-XXXXXX". The pid tells a later start whether the job may still be running.
// Empty when the scratch folder cannot be made.
std::string JobFolderPattern(const std::string& name, const std::string& kind);
// True when `entryName` (a name inside a scratch folder) is a job folder of a process that still
// runs, so that emptying the scratch folders must leave it alone.
bool JobFolderInUse(const std::string& entryName);

// Folder of the running executable.
std::string ProgramFolder();
// The read-only program data (pictures, help): <prefix>/share/orvo/ next to the installed
// program, else the source tree's data/ folder when run from the build tree.
std::string ResourceFolder();

// The calling thread's id in decimal.
std::string ThreadIdText();

// Joins a folder and a name with exactly one "/" between them.
std::string JoinPath(const std::string& folder, const std::string& name);

// The path without its trailing "/" characters; the root "/" stays "/" and "" stays "".
std::string WithoutTrailingSlash(std::string_view path);
// The last component of a path, trailing "/" ignored ("/a/docs/" -> "docs"); "" for the root
// and for "".
std::string LastComponent(std::string_view path);
// True when the name or path ends in ".p7m" in any letter case.
bool EndsWithP7m(std::string_view name);
// True when `path` names an existing folder (a link to a folder counts).
bool IsFolder(const std::string& path);

}  // namespace platform
