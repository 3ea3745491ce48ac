#include "commands/desktop_trash.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "commands/move_no_replace.h"
#include "platform/percent_escape.h"
#include "platform/unique_fd.h"

namespace commands {
namespace {

std::string ParentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Creates the folder and its missing parents with mode 0700; true when it is a folder afterwards.
bool MakeFolders(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    if (path.empty() || path == "/")
        return false;
    if (!MakeFolders(ParentOf(path)))
        return false;
    return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// A trash folder with its "files" and "info" folders, made when missing.
bool PrepareTrash(const std::string& trash) {
    return MakeFolders(trash + "/files") && MakeFolders(trash + "/info");
}

// The top folder of the file system holding `path`: the highest folder above it on the same
// device.
std::string TopFolderOf(const std::string& path, dev_t device) {
    std::string top = ParentOf(path);
    while (top != "/") {
        const std::string up = ParentOf(top);
        struct stat st {};
        if (stat(up.c_str(), &st) != 0 || st.st_dev != device)
            break;
        top = up;
    }
    return top;
}

// The trash of the top folder `top` for this user, made when missing; empty when none may be
// used. A shared "<top>/.Trash" is used only when it is a real folder with the sticky bit; the
// user's own "<top>/.Trash-<uid>" only when it is a real folder owned by him.
std::string TopFolderTrash(const std::string& top) {
    const std::string base = top == "/" ? std::string() : top;
    const std::string uid = std::to_string(getuid());
    struct stat st {};
    const std::string shared = base + "/.Trash";
    if (lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        const std::string own = shared + "/" + uid;
        if ((mkdir(own.c_str(), 0700) == 0 || errno == EEXIST) && lstat(own.c_str(), &st) == 0 &&
            S_ISDIR(st.st_mode) && st.st_uid == getuid() && PrepareTrash(own))
            return own;
    }
    const std::string own = base + "/.Trash-" + uid;
    if (mkdir(own.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    if (lstat(own.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return {};
    return PrepareTrash(own) ? own : std::string();
}

std::string DeletionDate() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    return text;
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = write(fd, text.data() + done, text.size() - done);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// The candidate names for a trashed entry: the name, then "name.2", "name.3", ...
std::string Candidate(const std::string& name, int number) {
    return number == 1 ? name : name + "." + std::to_string(number);
}

constexpr int kMaxNameTries = 10000;

}  // namespace

std::string TrashInfoPathText(const std::string& path) {
    return platform::PercentEncoded(path, platform::KeepSlash::Yes);
}

std::string DesktopTrash::HomeTrash() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome != nullptr && dataHome[0] == '/')
        return std::string(dataHome) + "/Trash";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.local/share/Trash";
}

TrashOutcome DesktopTrash::MoveToTrash(const std::string& path) const {
    TrashOutcome outcome;
    struct stat entry {};
    if (path.empty() || path[0] != '/' || lstat(path.c_str(), &entry) != 0) {
        outcome.error = path.empty() || path[0] != '/' ? EINVAL : errno;
        return outcome;
    }
    // The trash of the entry's own file system, so that the move never copies.
    std::string trash = HomeTrash();
    std::string recorded = path;
    struct stat home {};
    const bool homeUsable = PrepareTrash(trash) && stat(trash.c_str(), &home) == 0;
    if (!homeUsable || home.st_dev != entry.st_dev) {
        const std::string top = TopFolderOf(path, entry.st_dev);
        trash = TopFolderTrash(top);
        if (trash.empty()) {
            outcome.result = TrashResult::NoTrash;
            return outcome;
        }
        recorded = top == "/" ? path.substr(1) : path.substr(top.size() + 1);
        struct stat trashStat {};
        if (stat(trash.c_str(), &trashStat) != 0 || trashStat.st_dev != entry.st_dev) {
            outcome.result = TrashResult::NoTrash;
            return outcome;
        }
    }
    const std::string info = "[Trash Info]\nPath=" + TrashInfoPathText(recorded) +
                             "\nDeletionDate=" + DeletionDate() + "\n";
    const std::string name = NameOf(path);
    for (int number = 1; number <= kMaxNameTries; ++number) {
        const std::string candidate = Candidate(name, number);
        const std::string infoPath = trash + "/info/" + candidate + ".trashinfo";
        // The info file is made first and exclusively: it reserves the name.
        platform::UniqueFd fd(
            open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!fd.valid()) {
            if (errno == EEXIST)
                continue;
            outcome.error = errno;
            return outcome;
        }
        if (!WriteAll(fd.get(), info) || fsync(fd.get()) != 0) {
            outcome.error = errno;
            unlink(infoPath.c_str());
            return outcome;
        }
        fd.Reset();
        const std::string target = trash + "/files/" + candidate;
        const int error = MoveNoReplace(path, target);
        if (error == EEXIST || error == ENOTEMPTY) {
            // A leftover without its info file: keep it and take the next name.
            unlink(infoPath.c_str());
            continue;
        }
        if (error != 0) {
            unlink(infoPath.c_str());
            outcome.error = error;
            return outcome;
        }
        outcome.result = TrashResult::Moved;
        outcome.trashedAs = target;
        return outcome;
    }
    outcome.error = EEXIST;
    return outcome;
}

}  // namespace commands
