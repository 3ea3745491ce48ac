#include "commands/delete_command.h"

#include <filesystem>
#include <system_error>

#include "platform/message_box.h"

namespace commands {

Outcome DeleteCommand::Delete(const std::vector<std::string>& paths) {
    if (paths.empty())
        return Outcome::Refused;
    if (platform::ShowMessageBox(kDeleteQuestionText, platform::MB_OKCANCEL) != platform::IDOK)
        return Outcome::Cancelled;
    std::string failed;
    for (const std::string& path : paths) {
        std::error_code error;
        std::filesystem::remove_all(path, error);
        if (error)
            failed += "\n" + path;
    }
    if (!failed.empty())
        platform::ShowMessageBox(std::string(kDeleteFailedText) + failed);
    return Outcome::Started;
}

}  // namespace commands
