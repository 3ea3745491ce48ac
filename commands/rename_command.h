#pragma once
#include <optional>
#include <string>

#include "commands/collaborators.h"

namespace commands {

inline constexpr const char* kRenameExistsText = "已存在同名的文件或文件夹：";
inline constexpr const char* kRenameFailedText = "无法重命名：";
inline constexpr const char* kBadNameText = "名称无效：";
inline constexpr const char* kNewFolderFailedText = "无法新建文件夹：";

// The new name of a rename: when the old entry is not a folder and its name has an extension (a
// "." after the first character), and the new name has none, the old extension is appended.
std::string RenamedName(const std::string& oldName, const std::string& newName, bool isFolder);

// Whether a name typed by the user names an entry inside the folder: not empty, not "." or "..",
// no "/" and no NUL.
bool IsPlainEntryName(const std::string& name);

// How a rename ended.
enum class RenameOutcome {
    Unchanged,  // cancelled, nothing typed or the same name
    Refused,    // a name that leaves the folder (the user was told)
    Renamed,
    Failed,  // the name is taken or the system refused (the user was told)
};

struct RenameResult {
    RenameOutcome outcome = RenameOutcome::Unchanged;
    std::string newName;  // when renamed
};

// Renaming one entry of a local folder (F2 in the lists). Never replaces an existing entry.
class RenameCommand {
  public:
    explicit RenameCommand(NamePrompt& names) : names_(names) {}

    // Asks for the new name of `name` in `folder` (ending with "/") and renames it, keeping the
    // extension of a file when none is typed.
    RenameResult Rename(const std::string& folder, const std::string& name, bool isFolder);

  private:
    NamePrompt& names_;
};

// Making a new folder in a local folder (the lists' "新建文件夹"): asks for its name and makes
// it; a taken name or one that leaves the folder is refused and the user told why.
class NewFolderCommand {
  public:
    explicit NewFolderCommand(NamePrompt& names) : names_(names) {}

    // `folder` ends with "/". Renamed (with `newName`) when the folder was made.
    RenameResult Make(const std::string& folder);

  private:
    NamePrompt& names_;
};

}  // namespace commands
