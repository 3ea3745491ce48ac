#pragma once
#include <string>
#include <vector>

#include "commands/encrypt_command.h"

namespace commands {

inline constexpr const char* kDeleteQuestionText = "确定要删除？";
inline constexpr const char* kDeleteFailedText = "无法删除：";

// Deleting entries of a local folder (Delete in the lists): after the user confirmed
// "确定要删除？", for good; what could not be deleted is named.
class DeleteCommand {
  public:
    // Started when the user confirmed (even if some entries stayed), Cancelled when he did not,
    // Refused when nothing was given.
    Outcome Delete(const std::vector<std::string>& paths);
};

}  // namespace commands
