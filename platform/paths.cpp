/*
 * Works out the program's folders from environment variables and /proc, creating private folders
 * where asked, and offers small path string helpers. Runtime, scratch and job folders nest: each
 * scratch folder sits in the runtime folder, and each job folder pattern in a scratch folder.
 * EnsurePrivateFolder checks every created level so none may be a link or another user's.
 */
#include "platform/paths.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace platform {
namespace {

std::string WithSlash(std::string path) {
    if (!path.empty() && path.back() != '/')
        path.push_back('/');
    return path;
}

std::string EnvOrEmpty(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// Creates `path` (one level) with mode 0700 if needed and checks that it is a real folder of
// ours that nobody else can enter.
bool EnsurePrivateFolder(const std::string& path) {
    // EEXIST is accepted so an existing folder gets checked. lstat then refuses a symbolic link,
    // which is not reported as a folder, and a folder of another user. Group or other bits are
    // removed rather than refused.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return false;
    if ((st.st_mode & 0077) != 0 && chmod(path.c_str(), 0700) != 0)
        return false;
    return true;
}

}  // namespace

std::string DataDirectory() {
    std::string explicitDir = EnvOrEmpty("ORVO_DATA_DIR");
    if (!explicitDir.empty())
        return WithSlash(explicitDir);
    std::string base = EnvOrEmpty("XDG_DATA_HOME");
    if (base.empty()) {
        std::string home = EnvOrEmpty("HOME");
        if (home.empty())
            return {};
        base = home + "/.local/share";
    }
    return WithSlash(base) + "KDRA/LUX/ORVO/";
}

std::string EnsureDataDirectory() {
    std::string dir = DataDirectory();
    if (dir.empty())
        return {};
    std::error_code ec;
    // Checked before creating, so only a folder made by this call is restricted; an existing
    // folder keeps its mode, and parents made on the way get the default mode.
    const bool existed = std::filesystem::is_directory(dir, ec);
    std::filesystem::create_directories(dir, ec);
    if (!std::filesystem::is_directory(dir, ec))
        return {};
    // It holds keys and passwords: a folder made here is the user's alone.
    if (!existed)
        chmod(dir.c_str(), 0700);
    return dir;
}

std::string RuntimeDirectory() {
    std::string xdg = EnvOrEmpty("XDG_RUNTIME_DIR");
    if (!xdg.empty() && std::filesystem::is_directory(xdg)) {
        std::string dir = WithSlash(xdg) + "orvo";
        if (EnsurePrivateFolder(dir))
            return dir + "/";
    }
    // Fallback when XDG_RUNTIME_DIR is unset, not a folder, or its orvo folder fails the checks.
    std::string dir = "/tmp/orvo-" + std::to_string(geteuid());
    if (EnsurePrivateFolder(dir))
        return dir + "/";
    return {};
}

std::string ScratchFolder(const std::string& name) {
    std::string runtime = RuntimeDirectory();
    if (runtime.empty())
        return {};
    std::string dir = runtime + name;
    return EnsurePrivateFolder(dir) ? dir + "/" : std::string();
}

std::string JobFolderPattern(const std::string& name, const std::string& kind) {
    const std::string scratch = ScratchFolder(name);
    if (scratch.empty())
        return {};
    // mkdtemp replaces the six X characters; name "zip", kind "unzip" and pid 1234 give
    // "<runtime>zip/unzip-1234-XXXXXX".
    return scratch + kind + "-" + std::to_string(getpid()) + "-XXXXXX";
}

bool JobFolderInUse(const std::string& entryName) {
    // "<kind>-<pid>-<six characters>"
    const std::size_t last = entryName.rfind('-');
    // The part after the last '-' must be six characters. For "zip-1234-Ab3xYz", last is 8 (15 - 8
    // = 7) and first is 3, so digits is "1234".
    if (last == std::string::npos || last == 0 || entryName.size() - last != 7)
        return false;
    const std::size_t first = entryName.rfind('-', last - 1);
    if (first == std::string::npos || first + 1 == last)
        return false;
    const std::string digits = entryName.substr(first + 1, last - first - 1);
    // At most nine digits keeps stol in range and the value within a 32-bit pid; an empty pid was
    // ruled out above.
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const pid_t pid = static_cast<pid_t>(std::stol(digits));
    if (pid <= 0)
        return false;
    // A process of another user answers EPERM; it still runs.
    return kill(pid, 0) == 0 || errno == EPERM;
}

std::string ProgramFolder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    return WithSlash(exe.parent_path().string());
}

std::string ResourceFolder() {
    std::error_code ec;
    std::string program = ProgramFolder();
    if (!program.empty()) {
        // An executable in <prefix>/bin finds its data in <prefix>/share/orvo; weakly_canonical
        // removes the "..".
        auto installed = std::filesystem::path(program) / ".." / "share" / "orvo";
        if (std::filesystem::is_directory(installed, ec)) {
            return WithSlash(std::filesystem::weakly_canonical(installed, ec).string());
        }
    }
    return WithSlash(ORVO_SOURCE_DATA_DIR);
}

std::string ThreadIdText() {
    return std::to_string(static_cast<long>(syscall(SYS_gettid)));
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    std::string joined = folder;
    if (joined.back() != '/')
        joined.push_back('/');
    size_t start = 0;
    // Leading slashes of the name are dropped: JoinPath("/a/", "/b") gives "/a/b". An empty folder
    // returns the name untouched.
    while (start < name.size() && name[start] == '/')
        ++start;
    return joined + name.substr(start);
}

std::string WithoutTrailingSlash(std::string_view path) {
    // Stops at one character, so "///" becomes "/" rather than "".
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return std::string(path);
}

std::string LastComponent(std::string_view path) {
    const std::string trimmed = WithoutTrailingSlash(path);
    const std::size_t slash = trimmed.rfind('/');
    // For "/" the trimmed text is "/" with its slash at 0, so the result is the empty rest.
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

bool EndsWithP7m(std::string_view name) {
    constexpr std::string_view kSuffix = ".p7m";
    if (name.size() < kSuffix.size())
        return false;
    const std::string_view tail = name.substr(name.size() - kSuffix.size());
    for (std::size_t i = 0; i < kSuffix.size(); ++i) {
        // Each tail byte is lowercased and compared with the lowercase suffix, so "A.P7M" matches.
        if (std::tolower(static_cast<unsigned char>(tail[i])) != kSuffix[i])
            return false;
    }
    return true;
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace platform
