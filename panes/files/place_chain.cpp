#include "panes/files/place_chain.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "panes/files/dir_list_rules.h"

namespace panes {
namespace {

const std::set<std::string>& PseudoFileSystems() {
    static const std::set<std::string> kinds = {
        "proc",        "sysfs",          "cgroup",    "cgroup2",    "devpts",      "devtmpfs",
        "mqueue",      "debugfs",        "tracefs",   "securityfs", "pstore",      "bpf",
        "configfs",    "fusectl",        "hugetlbfs", "autofs",     "binfmt_misc", "efivarfs",
        "rpc_pipefs",  "nsfs",           "overlay",   "tmpfs",      "ramfs",       "selinuxfs",
        "fuse.portal", "fuse.gvfsd-fuse"};
    return kinds;
}

std::string DecodeOctal(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() &&
            std::isdigit(static_cast<unsigned char>(field[i + 1]))) {
            const std::string digits = field.substr(i + 1, 3);
            out.push_back(static_cast<char>(std::strtol(digits.c_str(), nullptr, 8)));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

bool Under(const std::string& path, const std::string& folder) {
    const std::string prefix = WithTrailingSlash(folder);
    return path.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::vector<std::string> MountPointsFromTable(const std::string& mountsText,
                                              const std::string& home) {
    std::set<std::string> points = {"/"};
    if (!home.empty())
        points.insert(WithoutTrailingSlash(home));
    std::istringstream lines(mountsText);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string device, dir, kind;
        if (!(fields >> device >> dir >> kind))
            continue;
        dir = WithoutTrailingSlash(DecodeOctal(dir));
        if (dir.empty() || dir[0] != '/')
            continue;
        if (Under(dir, "/media") || Under(dir, "/mnt")) {
            points.insert(dir);
            continue;
        }
        if (PseudoFileSystems().count(kind) || Under(dir, "/proc") || Under(dir, "/sys") ||
            Under(dir, "/dev") || Under(dir, "/run") || Under(dir, "/boot"))
            continue;
        if (access(dir.c_str(), R_OK | X_OK) == 0)
            points.insert(dir);
    }
    return {points.begin(), points.end()};
}

std::vector<std::string> SystemMountPoints() {
    std::ifstream file("/proc/self/mounts");
    std::stringstream text;
    text << file.rdbuf();
    const char* home = std::getenv("HOME");
    return MountPointsFromTable(text.str(), home ? home : "");
}

std::vector<PlaceEntry> PlaceEntries(const std::vector<std::string>& mountPoints,
                                     const std::string& folder, int& selected) {
    const std::string path = WithoutTrailingSlash(folder.empty() ? "/" : folder);
    // The mount point holding the folder: the longest prefix.
    std::string holder = "/";
    for (const std::string& point : mountPoints) {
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
            if (rest[start] == '/') {
                ++start;
                continue;
            }
            std::size_t end = rest.find('/', start);
            if (end == std::string::npos)
                end = rest.size();
            const std::string name = rest.substr(start, end - start);
            current = current == "/" ? "/" + name : current + "/" + name;
            entries.push_back({name, current, ++level});
            selected = static_cast<int>(entries.size()) - 1;
            start = end;
        }
    }
    return entries;
}

}  // namespace panes
