/*
 * Renames entries and makes new folders in a local folder, asking for the name through the name
 * prompt. Both commands check the typed name with IsPlainEntryName before touching the file system
 * and report taken names and system failures in the message box. Rename also passes the name
 * through RenamedName and moves with MoveNoReplace, so an existing entry is never overwritten.
 */
#include "commands/rename_command.h"

#include <sys/stat.h>

#include <cerrno>

#include "commands/move_no_replace.h"
#include "platform/message_box.h"

namespace commands {

// Renaming the file "report.txt" to "final" gives "final.txt"; "final.pdf" stays as typed; for
// ".bashrc" the dot is at 0, so nothing is appended; a typed ".hidden" counts as having no
// extension and becomes ".hidden.txt".
std::string RenamedName(const std::string& oldName, const std::string& newName, bool isFolder) {
    if (isFolder)
        return newName;
    const std::size_t oldDot = oldName.rfind('.');
    if (oldDot == std::string::npos || oldDot == 0)
        return newName;
    const std::size_t newDot = newName.rfind('.');
    if (newDot != std::string::npos && newDot > 0)
        return newName;
    return newName + oldName.substr(oldDot);
}

bool IsPlainEntryName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

RenameResult RenameCommand::Rename(const std::string& folder, const std::string& name,
                                   bool isFolder) {
    RenameResult result;
    const std::optional<std::string> typed = names_.Ask(name);
    // Cancelling, typing nothing or typing the same name returns Unchanged without a message.
    if (!typed || typed->empty() || *typed == name)
        return result;
    if (!IsPlainEntryName(*typed)) {
        platform::ShowMessageBox(std::string(kBadNameText) + *typed);
        result.outcome = RenameOutcome::Refused;
        return result;
    }
    const std::string newName = RenamedName(name, *typed, isFolder);
    // Both paths are joined directly, so `folder` must end with "/"; ENOTEMPTY is also treated as
    // a taken name.
    const int error = MoveNoReplace(folder + name, folder + newName);
    if (error == EEXIST || error == ENOTEMPTY) {
        platform::ShowMessageBox(std::string(kRenameExistsText) + newName);
        result.outcome = RenameOutcome::Failed;
    } else if (error != 0) {
        platform::ShowMessageBox(std::string(kRenameFailedText) + name);
        result.outcome = RenameOutcome::Failed;
    } else {
        result.outcome = RenameOutcome::Renamed;
        result.newName = newName;
    }
    return result;
}

RenameResult NewFolderCommand::Make(const std::string& folder) {
    RenameResult result;
    const std::optional<std::string> typed = names_.AskNewFolder();
    if (!typed || typed->empty())
        return result;
    if (!IsPlainEntryName(*typed)) {
        platform::ShowMessageBox(std::string(kBadNameText) + *typed);
        result.outcome = RenameOutcome::Refused;
        return result;
    }
    // The mode 0777 is narrowed by the process umask.
    if (mkdir((folder + *typed).c_str(), 0777) != 0) {
        const bool taken = errno == EEXIST;
        platform::ShowMessageBox(std::string(taken ? kRenameExistsText : kNewFolderFailedText) +
                                 *typed);
        result.outcome = RenameOutcome::Failed;
        return result;
    }
    result.outcome = RenameOutcome::Renamed;
    result.newName = *typed;
    return result;
}

}  // namespace commands
