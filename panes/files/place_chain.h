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

// A folder the place box offers besides the mount points: the user's standard folders and the
// desktop's bookmarks.
struct NamedPlace {
    std::string text;  // what the box shows
    std::string path;  // full path of the folder, without trailing "/"
};

// The user's standard folders from a user-dirs.dirs text (lines XDG_<NAME>_DIR="<path>", the
// path absolute or starting with "$HOME/"), in the file's order; a folder that is the home
// itself (a standard folder switched off) is left out. Shown by their last path component.
std::vector<NamedPlace> UserFoldersFromText(const std::string& text, const std::string& home);

// The local folders of a GTK bookmarks text (lines "file://<percent-encoded path>[ <label>]");
// other schemes and undecodable lines are left out. Shown by the label, else by the last path
// component.
std::vector<NamedPlace> BookmarksFromText(const std::string& text);

// Both for the running user ($XDG_CONFIG_HOME or ~/.config: user-dirs.dirs and
// gtk-3.0/bookmarks), without folders that do not exist and without duplicates.
std::vector<NamedPlace> SystemNamedPlaces();

// What a typed place means: "~" and "~/..." are under `home`; trailing "/" removed; empty when
// the text is no absolute path.
std::string TypedPlacePath(const std::string& typed, const std::string& home);

}  // namespace panes
