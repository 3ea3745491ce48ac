/*
 * Picks the program to start: a configured name is returned unchecked; otherwise `orvo` in the
 * running command's folder, only if executable; an unknown folder or neither gives nullopt.
 */
#include "shellext/program_lookup.h"

#include <unistd.h>

#include "platform/conf_file.h"
#include "platform/paths.h"

namespace shellext {

inline constexpr const char* kProgramFileName = "orvo";

std::optional<std::string> FindProgram() {
    if (auto configured = platform::ReadExeName())
        return configured;
    std::string folder = platform::ProgramFolder();
    if (folder.empty())
        return std::nullopt;
    std::string beside = platform::JoinPath(folder, kProgramFileName);
    if (access(beside.c_str(), X_OK) == 0)
        return beside;
    return std::nullopt;
}

}  // namespace shellext
