/*
 * Locates configuration folders by the XDG base directory rules and reads single values from
 * INI-style files. UserConfigHome and the XDG_CONFIG_DIRS list feed ConfigSearchDirs.
 * ProgramConfSearchDirs appends the install folders derived from the running program's folder.
 * FindConfigFile then picks the first folder holding the file, and ReadConfValue extracts one key.
 * ReadExeName chains these for the program configuration file.
 */
#include "platform/conf_file.h"

#include "platform/paths.h"
#include "platform/text_trim.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace platform {
namespace {

std::string EnvOrEmpty(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable and a set but empty one both give "", and callers treat them alike.
    return value ? std::string(value) : std::string();
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file counts as one.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string UserConfigHome() {
    const std::string config = EnvOrEmpty("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored and ~/.config used instead.
    if (!config.empty() && config.front() == '/')
        return config;
    const std::string home = EnvOrEmpty("HOME");
    return home.empty() ? std::string() : home + "/.config";
}

std::string DesktopBookmarksFile() {
    const std::string config = UserConfigHome();
    return config.empty() ? std::string() : config + "/gtk-3.0/bookmarks";
}

std::vector<std::string> ConfigSearchDirs() {
    std::vector<std::string> dirs;
    const std::string home = UserConfigHome();
    if (!home.empty())
        dirs.push_back(home);
    std::string list = EnvOrEmpty("XDG_CONFIG_DIRS");
    if (list.empty())
        list = "/etc/xdg";
    std::stringstream entries(list);
    std::string entry;
    // Example: "/a::rel:/b" yields /a and /b; the empty and the relative entries are skipped.
    while (std::getline(entries, entry, ':')) {
        if (!entry.empty() && entry.front() == '/')
            dirs.push_back(entry);
    }
    return dirs;
}

std::vector<std::string> InstallConfigDirs(const std::string& programFolder) {
    std::filesystem::path folder(programFolder);
    // A trailing slash leaves no filename: "/usr/bin/" becomes "/usr/bin", so the bin test still
    // applies.
    if (!folder.has_filename())
        folder = folder.parent_path();
    if (!folder.is_absolute() || folder.filename() != "bin")
        return {};
    std::filesystem::path prefix = folder.parent_path();
    std::vector<std::string> dirs;
    dirs.push_back((prefix / "etc" / "xdg").string());
    // Example: /usr/bin gives /usr/etc/xdg and then /etc/xdg; /opt/tool/bin gives only
    // /opt/tool/etc/xdg.
    if (prefix.filename() == "usr")
        dirs.push_back((prefix.parent_path() / "etc" / "xdg").string());
    return dirs;
}

std::vector<std::string> ProgramConfSearchDirs() {
    std::vector<std::string> dirs = ConfigSearchDirs();
    for (auto& dir : InstallConfigDirs(ProgramFolder())) {
        // Skips folders already listed, such as /etc/xdg when it also came from XDG_CONFIG_DIRS.
        if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end())
            dirs.push_back(std::move(dir));
    }
    return dirs;
}

std::string FindConfigFile(const std::string& relative, const std::vector<std::string>& dirs) {
    for (const auto& dir : dirs) {
        std::string candidate = dir;
        // Adds the separator only when missing, so "/etc/xdg" and "/etc/xdg/" give the same
        // candidate.
        if (candidate.back() != '/')
            candidate.push_back('/');
        candidate += relative;
        if (IsRegularFile(candidate))
            return candidate;
    }
    return {};
}

std::optional<std::string> ReadConfValue(const std::string& file, const std::string& key) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string line;
    while (std::getline(in, line)) {
        std::string text = platform::Trimmed(line);
        // Section headers are skipped, not tracked, so a matching key in any section is taken.
        if (text.empty() || text.front() == '#' || text.front() == ';' || text.front() == '[')
            continue;
        std::size_t equals = text.find('=');
        if (equals == std::string::npos)
            continue;
        // Example: the line ` ExeName = "a b" ` has the trimmed key ExeName, and its value becomes
        // a b after trimming and unquoting.
        if (platform::Trimmed(text.substr(0, equals)) != key)
            continue;
        std::string value = platform::Trimmed(text.substr(equals + 1));
        // Only one pair is removed, and only when both ends are quotes; a single `"` stays as it
        // is.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return std::nullopt;
}

std::optional<std::string> ReadExeName() {
    std::string file = FindConfigFile(kProgramConfFile, ProgramConfSearchDirs());
    if (file.empty())
        return std::nullopt;
    auto value = ReadConfValue(file, kExeNameKey);
    // A value that is empty or over the byte limit is treated like a missing file.
    if (!value || value->empty() || value->size() > kMaxExeNameBytes)
        return std::nullopt;
    return value;
}

}  // namespace platform
