/*
 * Moves the given paths to the desktop trash after one confirmation that lists their last path
 * components. Every path is tried, even after an earlier one failed. All failures are then
 * reported together in one error box.
 */
#include "commands/delete_command.h"

#include "commands/desktop_trash.h"
#include "platform/message_box.h"
#include "platform/paths.h"

namespace commands {

Outcome DeleteCommand::Delete(const std::vector<std::string>& paths) {
    if (paths.empty())
        return Outcome::Refused;
    std::vector<std::string> names;
    names.reserve(paths.size());
    for (const std::string& path : paths)
        names.push_back(platform::LastComponent(path));
    // Cancelling the confirmation returns before any path is touched.
    if (!ConfirmDeletion(names, DeletionKind::ToTrash))
        return Outcome::Cancelled;
    std::string failed;
    const DesktopTrash trash;
    for (const std::string& path : paths) {
        if (trash.MoveToTrash(path).result != TrashResult::Moved)
            failed += "\n" + path;
    }
    if (!failed.empty())
        platform::ShowMessageBox(std::string(kTrashFailedText) + failed, platform::MB_ICONERROR);
    // Started is returned even when some or all moves failed; the error box is the only sign of
    // it.
    return Outcome::Started;
}

}  // namespace commands
