/*
 * Decides whether a folder may be used as the box folder. A path counts as remote when it has a
 * UNC or URL form, or when the deepest mount point that contains it has a file system type in a
 * fixed list. A local folder must also pass the write-right check. The mount table text can be
 * passed in, so the decision can be made on given text, while the one-argument form reads the live
 * table. Each refusal maps to its display text.
 */
#include "app/box_folder_rules.h"

#include <array>
#include <string_view>

#include "engine/fs_utils.h"
#include "platform/mount_table.h"

namespace app {
namespace {

constexpr std::array<std::string_view, 18> kNetworkFileSystems = {"cifs",
                                                                  "smb3",
                                                                  "smbfs",
                                                                  "nfs",
                                                                  "nfs4",
                                                                  "ncpfs",
                                                                  "fuse.sshfs",
                                                                  "sshfs",
                                                                  "davfs",
                                                                  "fuse.davfs2",
                                                                  "afs",
                                                                  "9p",
                                                                  "ceph",
                                                                  "glusterfs",
                                                                  "fuse.glusterfs",
                                                                  "fuse.gvfsd-fuse",
                                                                  "fuse.rclone",
                                                                  "fuse.s3fs"};

// A path is below a mount point only at a component boundary: with "/mnt/share", both "/mnt/share"
// and "/mnt/share/a" match but "/mnt/sharex" does not. The root mount matches every absolute path.
bool IsBelow(const std::string& path, const std::string& mountPoint) {
    if (mountPoint == "/")
        return !path.empty() && path.front() == '/';
    if (path.compare(0, mountPoint.size(), mountPoint) != 0)
        return false;
    return path.size() == mountPoint.size() || path[mountPoint.size()] == '/';
}

bool IsNetworkFileSystem(const std::string& type) {
    for (std::string_view network : kNetworkFileSystems) {
        if (type == network)
            return true;
    }
    return false;
}

}  // namespace

bool IsNetworkPath(const std::string& path, const std::string& mountsText) {
    if (path.rfind("\\\\", 0) == 0 || path.rfind("//", 0) == 0)
        return true;
    if (path.find("://") != std::string::npos)
        return true;
    std::size_t bestLength = 0;
    bool network = false;
    for (const platform::MountEntry& entry : platform::ParseMountTable(mountsText)) {
        // The longest containing mount point decides, and an entry of equal length replaces the
        // earlier one, so for stacked mounts the later line of the table wins. Example: for
        // "/mnt/share/doc" with "/" (ext4) and "/mnt/share" (cifs), lengths 1 and then 10 are
        // taken and the result is true.
        if (!IsBelow(path, entry.mountPoint) || entry.mountPoint.size() < bestLength)
            continue;
        bestLength = entry.mountPoint.size();
        network = IsNetworkFileSystem(entry.type);
    }
    return network;
}

bool IsNetworkPath(const std::string& path) {
    return IsNetworkPath(path, platform::ReadMountTable());
}

BoxFolderCheck CheckBoxFolder(const std::string& folder) {
    // The network test comes first, so a network folder without write rights is reported as a
    // network path.
    if (IsNetworkPath(folder))
        return BoxFolderCheck::NetworkPath;
    if (!engine::bDirHasRight(folder))
        return BoxFolderCheck::NoWriteRight;
    return BoxFolderCheck::Accepted;
}

const char* BoxFolderRefusal(BoxFolderCheck check) {
    switch (check) {
        case BoxFolderCheck::NetworkPath:
            return kNetworkPathText;
        case BoxFolderCheck::NoWriteRight:
            return kNoRightText;
        case BoxFolderCheck::Accepted:
            break;
    }
    return "";
}

}  // namespace app
