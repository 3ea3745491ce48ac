#pragma once
#include <string>
#include <vector>

namespace panes {

// One entry of the place box: a mount point (level 0) or a folder of the current chain below its
// mount point (level = depth below it).
struct PlaceEntry {
    std::string text;  // mount point path, or the folder's own name
    std::string path;  // full path of the folder
    int level = 0;
};

// Mount points the user can open, from a mounts table in the format of /proc/self/mounts: "/",
// `home`, everything under /media and /mnt, and other mounts of real file systems that are
// readable. Pseudo file systems (proc, sysfs, cgroup, ...) are left out. Octal escapes in the
// table ("\040") are decoded. Sorted, without duplicates; "/" and `home` always present.
std::vector<std::string> MountPointsFromTable(const std::string& mountsText,
                                              const std::string& home);
// The same for the running system (/proc/self/mounts and $HOME).
std::vector<std::string> SystemMountPoints();

// The box for `folder`: every mount point at level 0 and, below the mount point that holds the
// folder (the longest one that is a prefix), one entry per folder of the chain down to `folder`.
// `selected` receives the index of the deepest entry.
std::vector<PlaceEntry> PlaceEntries(const std::vector<std::string>& mountPoints,
                                     const std::string& folder, int& selected);

}  // namespace panes
