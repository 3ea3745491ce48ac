/*
 * Gets one password per call to Ask from the first source that is configured. A named file comes
 * first, and it is reread on every call, so each question gets its first line again. Next comes
 * the next line of the given descriptor, and otherwise the controlling terminal with echo turned
 * off. A missing file, end of input or no terminal yields nullopt.
 */
#include "cli/password_source.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace cli {

PasswordSource::PasswordSource(std::string file, std::optional<int> fd)
    : file_(std::move(file)), fd_(fd) {}

// Reading one byte at a time consumes nothing past the newline, so the following lines stay on the
// descriptor for later questions. A last line without a newline is still returned, and nullopt
// comes only when no byte at all was read. Unlike the file path, a trailing "\r" is kept.
std::optional<std::string> PasswordSource::ReadLineFromFd(int fd) {
    std::string line;
    char c = 0;
    bool any = false;
    while (read(fd, &c, 1) == 1) {
        any = true;
        if (c == '\n')
            return line;
        line.push_back(c);
    }
    if (!any)
        return std::nullopt;
    return line;
}

std::optional<std::string> PasswordSource::Ask(const std::string& prompt) {
    if (!file_.empty()) {
        std::ifstream in(file_);
        std::string line;
        if (!in || !std::getline(in, line))
            return std::nullopt;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return line;
    }
    if (fd_)
        return ReadLineFromFd(*fd_);

    // Opening /dev/tty instead of standard input lets the prompt and the hidden typing work even
    // when standard input and output are redirected.
    int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty < 0)
        return std::nullopt;
    if (write(tty, prompt.data(), prompt.size()) < 0) {
        close(tty);
        return std::nullopt;
    }
    termios saved{};
    bool restore = tcgetattr(tty, &saved) == 0;
    if (restore) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    // Echo is restored whether or not the read succeeded. The newline is written because the
    // user's Enter was not echoed.
    auto line = ReadLineFromFd(tty);
    if (restore)
        tcsetattr(tty, TCSAFLUSH, &saved);
    (void)!write(tty, "\n", 1);
    close(tty);
    return line;
}

}  // namespace cli
