/*
 * Builds the deletion question and asks it: DeleteQuestion assembles the text from the fixed
 * phrases, the names and where the entries go, and ConfirmDeletion shows it in the platform
 * message box and turns the pressed button into true or false.
 */
#include "commands/delete_confirmation.h"

#include "platform/message_box.h"

namespace commands {

std::string DeleteQuestion(const std::vector<std::string>& names, DeletionKind kind) {
    std::string text = kDeleteQuestionText;
    text += "\n\n";
    if (names.size() == 1) {
        text += "“" + names.front() + "”";
    } else {
        // With kListedDeleteNames at 5, three names are all listed after the count, while seven
        // names list the first five and end with the "……" line.
        text += "共 " + std::to_string(names.size()) + " 项：";
        for (std::size_t i = 0; i < names.size() && i < kListedDeleteNames; ++i)
            text += "\n" + names[i];
        if (names.size() > kListedDeleteNames)
            text += "\n……";
    }
    text += "\n\n";
    switch (kind) {
        case DeletionKind::ToTrash:
            text += kToTrashText;
            break;
        case DeletionKind::PermanentOnServer:
            text += kServerPermanentText;
            break;
        case DeletionKind::PermanentOnShare:
            text += kSharePermanentText;
            break;
    }
    return text;
}

bool ConfirmDeletion(const std::vector<std::string>& names, DeletionKind kind) {
    if (names.empty())
        return false;
    // Only a move to the trash, which can be undone, gets the question icon; both permanent kinds
    // get the warning icon.
    const unsigned icon =
        kind == DeletionKind::ToTrash ? platform::MB_ICONQUESTION : platform::MB_ICONWARNING;
    return platform::ShowMessageBox(DeleteQuestion(names, kind),
                                    platform::MB_OKCANCEL | platform::MB_DEFBUTTON2 | icon |
                                        platform::MB_TOPMOST) == platform::IDOK;
}

}  // namespace commands
