/*
 * Gathers the places offered by the place box and the chain of folders shown under the current
 * mount point. The parsers take file contents as strings, so they work without the running system;
 * SystemNamedPlaces and SystemMountPoints feed them the real files. PlaceEntries lays the mount
 * points out flat and, under the one holding the folder, adds one indented entry per path
 * component, reporting which entry to select. TypedPlacePath turns text typed in the box into an
 * absolute folder path, or nothing.
 */
#include "panes/files/place_chain.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "panes/files/dir_list_rules.h"
#include "platform/conf_file.h"
#include "platform/mount_table.h"
#include "platform/paths.h"
#include "platform/percent_escape.h"

namespace panes {
namespace {

// File system kinds listed here are skipped as mount points, unless they are mounted under /media
// or /mnt.
const std::set<std::string>& PseudoFileSystems() {
    static const std::set<std::string> kinds = {
        "proc",        "sysfs",          "cgroup",    "cgroup2",    "devpts",      "devtmpfs",
        "mqueue",      "debugfs",        "tracefs",   "securityfs", "pstore",      "bpf",
        "configfs",    "fusectl",        "hugetlbfs", "autofs",     "binfmt_misc", "efivarfs",
        "rpc_pipefs",  "nsfs",           "overlay",   "tmpfs",      "ramfs",       "selinuxfs",
        "fuse.portal", "fuse.gvfsd-fuse"};
    return kinds;
}

bool Under(const std::string& path, const std::string& folder) {
    // The trailing "/" keeps "/mntx" from counting as under "/mnt"; the folder itself does not
    // count either, since "/mnt" lacks the "/mnt/" prefix.
    const std::string prefix = WithTrailingSlash(folder);
    return path.compare(0, prefix.size(), prefix) == 0;
}

std::string Trimmed(const std::string& text) {
    // Carriage returns are trimmed too, so lines ending in CR LF parse like plain ones; an
    // all-blank line gives an empty text.
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::string FileText(const std::string& path) {
    // A missing or unreadable file gives an empty text, so the parsers then find no places.
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

// Example: with home "/home/u/", XDG_DOWNLOAD_DIR="$HOME/Downloads" gives ("Downloads",
// "/home/u/Downloads"); "$HOME/" becomes the home folder itself and is skipped; "$HOMEX" is not
// replaced, fails the leading "/" check and is skipped.
std::vector<NamedPlace> UserFoldersFromText(const std::string& text, const std::string& home) {
    std::vector<NamedPlace> places;
    const std::string homeFolder = WithoutTrailingSlash(home);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        line = Trimmed(line);
        if (line.empty() || line[0] == '#' || line.rfind("XDG_", 0) != 0)
            continue;
        const std::size_t equals = line.find('=');
        // The value must at least open and close with quotes; an empty value such as "" yields an
        // empty path, which is skipped below.
        if (equals == std::string::npos || line.size() < equals + 3 || line[equals + 1] != '"' ||
            line.back() != '"')
            continue;
        std::string path = line.substr(equals + 2, line.size() - equals - 3);
        if (path.rfind("$HOME", 0) == 0 && (path.size() == 5 || path[5] == '/'))
            path = homeFolder + path.substr(5);
        if (path.empty() || path[0] != '/')
            continue;
        path = WithoutTrailingSlash(path);
        if (path == homeFolder)
            continue;
        places.push_back({LastComponent(path), path});
    }
    return places;
}

std::vector<NamedPlace> BookmarksFromText(const std::string& text) {
    std::vector<NamedPlace> places;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        line = Trimmed(line);
        constexpr std::string_view kScheme = "file://";
        if (line.rfind(kScheme, 0) != 0)
            continue;
        const std::size_t space = line.find(' ');
        const std::string uri = line.substr(0, space);
        const std::string label = space == std::string::npos ? "" : Trimmed(line.substr(space));
        const std::optional<std::string> decoded =
            platform::PercentDecoded(std::string_view(uri).substr(kScheme.size()));
        if (!decoded || decoded->empty() || (*decoded)[0] != '/' ||
            decoded->find('\0') != std::string::npos)
            continue;
        const std::string path = WithoutTrailingSlash(*decoded);
        places.push_back({label.empty() ? LastComponent(path) : label, path});
    }
    return places;
}

// User folders come before bookmarks; a path counts only if it is an existing folder, and a
// repeated path keeps its first entry.
std::vector<NamedPlace> SystemNamedPlaces() {
    const char* homeValue = std::getenv("HOME");
    const std::string home = homeValue ? homeValue : "";
    const std::string config = platform::UserConfigHome();
    std::vector<NamedPlace> all;
    if (!config.empty())
        all = UserFoldersFromText(FileText(config + "/user-dirs.dirs"), home);
    for (NamedPlace& place : BookmarksFromText(FileText(platform::DesktopBookmarksFile())))
        all.push_back(std::move(place));
    std::vector<NamedPlace> places;
    std::set<std::string> seen;
    for (NamedPlace& place : all) {
        if (platform::IsFolder(place.path) && seen.insert(place.path).second)
            places.push_back(std::move(place));
    }
    return places;
}

std::string TypedPlacePath(const std::string& typed, const std::string& home) {
    std::string path = Trimmed(typed);
    // Only "~" and "~/..." are expanded; "~user" stays as typed and is refused for not starting
    // with "/".
    if (path == "~" || path.rfind("~/", 0) == 0)
        path = WithoutTrailingSlash(home) + path.substr(1);
    if (path.empty() || path[0] != '/')
        return {};
    return WithoutTrailingSlash(path);
}

// The set keeps the points unique and byte-sorted, so "/" comes first; "/" and a non-empty home
// are always offered.
std::vector<std::string> MountPointsFromTable(const std::string& mountsText,
                                              const std::string& home) {
    std::set<std::string> points = {"/"};
    if (!home.empty())
        points.insert(WithoutTrailingSlash(home));
    for (const platform::MountEntry& entry : platform::ParseMountTable(mountsText)) {
        const std::string dir = WithoutTrailingSlash(entry.mountPoint);
        const std::string& kind = entry.type;
        if (dir.empty() || dir[0] != '/')
            continue;
        // Mounts under /media and /mnt are taken before the pseudo-system check, so removable
        // media count whatever their kind.
        if (Under(dir, "/media") || Under(dir, "/mnt")) {
            points.insert(dir);
            continue;
        }
        if (PseudoFileSystems().count(kind) || Under(dir, "/proc") || Under(dir, "/sys") ||
            Under(dir, "/dev") || Under(dir, "/run") || Under(dir, "/boot"))
            continue;
        // Any other mount point is offered only if it can be both listed and entered.
        if (access(dir.c_str(), R_OK | X_OK) == 0)
            points.insert(dir);
    }
    return {points.begin(), points.end()};
}

std::vector<std::string> SystemMountPoints() {
    const char* home = std::getenv("HOME");
    return MountPointsFromTable(platform::ReadMountTable(), home ? home : "");
}

// Example: points {"/", "/home/u"} and folder "/home/u/a/b/" give holder "/home/u", then entries
// "/", "/home/u", "a" at level 1 and "b" at level 2, with selected 3; if the holder is not among
// the points, no chain is added and selected stays 0.
std::vector<PlaceEntry> PlaceEntries(const std::vector<std::string>& mountPoints,
                                     const std::string& folder, int& selected) {
    const std::string path = WithoutTrailingSlash(folder.empty() ? "/" : folder);
    // The mount point holding the folder: the longest prefix.
    std::string holder = "/";
    for (const std::string& point : mountPoints) {
        // Under(path, "/") matches any absolute path, and the strict size test keeps the longest
        // matching point.
        if ((path == point || Under(path, point)) && point.size() > holder.size())
            holder = point;
    }
    std::vector<PlaceEntry> entries;
    selected = 0;
    for (const std::string& point : mountPoints) {
        entries.push_back({point, point, 0});
        if (point == holder)
            selected = static_cast<int>(entries.size()) - 1;
        if (point != holder)
            continue;
        // The chain below the holder, one entry per folder.
        std::string rest = path.size() > point.size() ? path.substr(point.size()) : "";
        std::string current = point;
        int level = 0;
        std::size_t start = 0;
        while (start < rest.size()) {
            // Repeated slashes are skipped, so they produce no empty names.
            if (rest[start] == '/') {
                ++start;
                continue;
            }
            std::size_t end = rest.find('/', start);
            if (end == std::string::npos)
                end = rest.size();
            const std::string name = rest.substr(start, end - start);
            // Under the root the name is joined directly, so "a" gives "/a" rather than "//a".
            current = current == "/" ? "/" + name : current + "/" + name;
            entries.push_back({name, current, ++level});
            selected = static_cast<int>(entries.size()) - 1;
            start = end;
        }
    }
    return entries;
}

}  // namespace panes
