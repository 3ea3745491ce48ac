#pragma once
#include <functional>
#include <string>

namespace shellext {

// Shows a message the user must see. The extension has no windows of its own: by default it
// runs a desktop dialog program and waits until the user closes it, and always writes the text
// to standard error.
void ShowShellMessage(const std::string& text, const std::string& caption);

// Runs the first desktop dialog program that works (kdialog first on KDE, else zenity, then
// notify-send) and waits for it; false when none could show the message.
bool ShowMessageDialog(const std::string& text, const std::string& caption);

using ShellMessageHandler =
    std::function<void(const std::string& text, const std::string& caption)>;
// Replaces the default (an empty function restores it).
void SetShellMessageHandler(ShellMessageHandler handler);

}  // namespace shellext
