#pragma once
#include <string>
#include <vector>

namespace commands {

inline constexpr const char* kDeleteQuestionText = "确定要删除？";
inline constexpr const char* kToTrashText = "删除的项目将移到回收站，可以从回收站恢复。";
inline constexpr const char* kServerPermanentText = "将从FTP服务器上永久删除，无法恢复。";
inline constexpr const char* kSharePermanentText = "将从共享目录中永久删除，无法恢复。";

// Where deleted entries go, which the confirmation tells the user.
enum class DeletionKind {
    ToTrash,            // local entries: the desktop's trash
    PermanentOnServer,  // FTP server: gone for good
    PermanentOnShare,   // network share: gone for good
};

// How many names the confirmation lists before it ends the list with "……".
inline constexpr std::size_t kListedDeleteNames = 5;

// The confirmation text: "确定要删除？", then the one entry's name in quotes or the count and
// the first names, then where the entries go.
std::string DeleteQuestion(const std::vector<std::string>& names, DeletionKind kind);

// Asks the confirmation in the system's message box with "确认" and "取消", "取消" being the
// default button (Enter does not delete). True when the user pressed "确认". Nothing is asked
// for an empty list (false).
bool ConfirmDeletion(const std::vector<std::string>& names, DeletionKind kind);

}  // namespace commands
