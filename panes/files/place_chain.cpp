#include "panes/files/place_chain.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "panes/files/dir_list_rules.h"
#include "platform/mount_table.h"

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
    for (const platform::MountEntry& entry : platform::ParseMountTable(mountsText)) {
        const std::string dir = WithoutTrailingSlash(entry.mountPoint);
        const std::string& kind = entry.type;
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
    const char* home = std::getenv("HOME");
    return MountPointsFromTable(platform::ReadMountTable(), home ? home : "");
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
