#pragma once
#include <string>
#include <vector>

#include "commands/delete_confirmation.h"
#include "commands/encrypt_command.h"

namespace commands {

inline constexpr const char* kTrashFailedText = "无法移到回收站（没有删除）：";

// Deleting entries of a local folder (Delete in the lists): after the user confirmed the
// question that names them, they are moved to the desktop's trash, where he can restore them.
// What could not be moved is named and left where it was; nothing is removed for good here.
class DeleteCommand {
  public:
    // Started when the user confirmed (even if some entries stayed), Cancelled when he did not,
    // Refused when nothing was given.
    Outcome Delete(const std::vector<std::string>& paths);
};

}  // namespace commands
