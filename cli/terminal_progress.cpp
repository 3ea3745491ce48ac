/*
 * Draws a one-line progress bar on standard error. The whole line is rewritten after a "\r" on
 * every title or position change. Nothing is printed when standard error is not a terminal, and
 * nothing is printed once the bar is closed.
 */
#include "cli/terminal_progress.h"

#include <unistd.h>

#include <cstdio>

namespace cli {

TerminalProgress::TerminalProgress() : interactive_(isatty(STDERR_FILENO) != 0) {}

void TerminalProgress::SetTitle(const std::string& title) {
    title_ = title;
    Draw();
}

void TerminalProgress::SetBar(int position) {
    position_ = position;
    Draw();
}

void TerminalProgress::CloseWindow() {
    if (closed_)
        return;
    // The first close ends the bar's line with a newline so that later output starts on a fresh
    // line. After that, Draw does nothing.
    closed_ = true;
    if (interactive_)
        std::fputs("\n", stderr);
}

void TerminalProgress::Draw() {
    if (!interactive_ || closed_)
        return;
    constexpr int kWidth = 30;
    // Example: position 50 fills 50 * 30 / 100 = 15 cells. "%.*s" prints the first 15 "#" and
    // "%*s" pads the other 15 cells with blanks.
    int filled = position_ * kWidth / 100;
    std::fprintf(stderr, "\r%s [%.*s%*s] %3d%%", title_.c_str(), filled,
                 "##############################", kWidth - filled, "", position_);
    std::fflush(stderr);
}

}  // namespace cli
