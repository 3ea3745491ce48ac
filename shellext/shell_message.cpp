/*
 * Shows user messages through one process-wide replaceable handler, kept in function-local statics
 * and guarded by a mutex. When no handler is set, the text goes to standard error and then to the
 * first desktop dialog program on PATH that manages to run, which is waited for.
 */
#include "shellext/shell_message.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <vector>

extern char** environ;

namespace shellext {
namespace {

std::mutex& HandlerMutex() {
    static std::mutex mutex;
    return mutex;
}

ShellMessageHandler& Handler() {
    static ShellMessageHandler handler;
    return handler;
}

// Unset PATH falls back to /usr/bin:/bin, empty entries are skipped, and only a regular file with
// execute permission counts; an empty string means not found.
std::string FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty())
            continue;
        std::string candidate = dir + "/" + name;
        struct stat st {};
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

// Runs a dialog program and waits for it; false when it could not run.
bool RunDialog(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // args[0] is the full path found on PATH, and the child inherits this process's environment; a
    // failed spawn returns false so the next program is tried.
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return false;
    int status = 0;
    // waitpid is retried while interrupted by a signal, so the dialog's exit status is not lost.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // 127: the program could not run its dialog at all (no display, for instance).
    return WIFEXITED(status) && WEXITSTATUS(status) != 127;
}

bool PrefersKde() {
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    return desktop && std::string(desktop).find("KDE") != std::string::npos;
}

}  // namespace

bool ShowMessageDialog(const std::string& text, const std::string& caption) {
    std::vector<std::vector<std::string>> choices;
    std::string kdialog = FindOnPath("kdialog");
    std::string zenity = FindOnPath("zenity");
    std::string notify = FindOnPath("notify-send");
    // Programs not found are skipped. Where XDG_CURRENT_DESKTOP contains KDE the order is kdialog,
    // zenity, notify-send, elsewhere zenity, kdialog, notify-send, and the first one that runs
    // ends the search.
    auto addKdialog = [&] {
        if (!kdialog.empty())
            choices.push_back({kdialog, "--title", caption, "--sorry", text});
    };
    auto addZenity = [&] {
        if (!zenity.empty())
            choices.push_back({zenity, "--warning", "--title=" + caption, "--text=" + text});
    };
    if (PrefersKde()) {
        addKdialog();
        addZenity();
    } else {
        addZenity();
        addKdialog();
    }
    if (!notify.empty())
        choices.push_back({notify, caption, text});
    for (const auto& argv : choices) {
        if (RunDialog(argv))
            return true;
    }
    return false;
}

namespace {

void DefaultMessage(const std::string& text, const std::string& caption) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    ShowMessageDialog(text, caption);
}

}  // namespace

void SetShellMessageHandler(ShellMessageHandler handler) {
    std::lock_guard lock(HandlerMutex());
    Handler() = std::move(handler);
}

// The handler is copied under the lock and called outside it, so a slow dialog does not block
// SetShellMessageHandler and a handler may itself replace the handler without deadlock.
void ShowShellMessage(const std::string& text, const std::string& caption) {
    ShellMessageHandler handler;
    {
        std::lock_guard lock(HandlerMutex());
        handler = Handler();
    }
    if (handler)
        handler(text, caption);
    else
        DefaultMessage(text, caption);
}

}  // namespace shellext
