#pragma once
#include <string>

namespace commands {

// How moving one entry to the trash ended.
enum class TrashResult {
    Moved,
    NoTrash,  // no trash folder can take it (no home trash on its file system and no top
              // folder trash could be made there)
    Failed,   // the entry is missing or the system refused the move (`error` holds the errno)
};

struct TrashOutcome {
    TrashResult result = TrashResult::Failed;
    std::string trashedAs;  // the entry's new path inside the trash, when moved
    int error = 0;
};

// The desktop's trash as file managers keep it (freedesktop.org layout): a trash folder holds
// "files/" with the trashed entries and "info/<name>.trashinfo" with their original path and
// deletion time, so the file manager can show and restore them.
//  - An entry on the file system of the home trash ($XDG_DATA_HOME/Trash, by default
//    ~/.local/share/Trash) goes there, recorded with its absolute path.
//  - An entry on another file system goes to the trash at that file system's top folder:
//    "<top>/.Trash/<uid>" when "<top>/.Trash" is a real folder with the sticky bit, otherwise
//    "<top>/.Trash-<uid>"; recorded with its path relative to the top folder.
// The entry is moved, never copied: its data stays on its file system and nothing existing is
// replaced (a taken name gets a number).
class DesktopTrash {
  public:
    // The home trash folder from the environment.
    static std::string HomeTrash();

    // Moves `path` (absolute, no trailing "/") into the trash.
    TrashOutcome MoveToTrash(const std::string& path) const;
};

// The percent-encoded form a trash info file records a path in ("/" and unreserved characters
// kept, every other byte as %XX).
std::string TrashInfoPathText(const std::string& path);

}  // namespace commands
