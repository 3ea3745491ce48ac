#pragma once
#include <string>

#include "platform/message_box.h"

class QWidget;

namespace gui {

// The program's message box: a Qt dialog titled `title` (usually "Direredo") with the buttons
// "确认", "取消", "是" and "否" as the flags ask. Safe to call from any thread: other threads wait
// while the user-interface thread shows it; without a user-interface thread the answer is IDCANCEL.
int ShowQtMessageBox(const std::string& text, const std::string& title, unsigned flags,
                     const platform::MessageBoxParams& params);

// Installs ShowQtMessageBox as the message-box hook, through which the key library shows its
// messages too.
void InstallQtMessageBoxes();

// The window message boxes and dialogs are centred on when no other window is active.
void SetDialogOwner(QWidget* owner);

}  // namespace gui
