#include "app/box_folder_rules.h"

#include <array>
#include <fstream>
#include <sstream>
#include <string_view>

#include "engine/fs_utils.h"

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

// /proc/self/mounts writes space, tab, newline and backslash as octal escapes.
std::string Unescape(const std::string& field) {
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.find_first_not_of("01234567") == std::string::npos) {
                text += static_cast<char>(std::stoi(digits, nullptr, 8));
                i += 3;
                continue;
            }
        }
        text += field[i];
    }
    return text;
}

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
    std::istringstream lines(mountsText);
    std::string line;
    std::size_t bestLength = 0;
    bool network = false;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string device, mountPoint, type;
        if (!(fields >> device >> mountPoint >> type))
            continue;
        mountPoint = Unescape(mountPoint);
        if (!IsBelow(path, mountPoint) || mountPoint.size() < bestLength)
            continue;
        bestLength = mountPoint.size();
        network = IsNetworkFileSystem(type);
    }
    return network;
}

bool IsNetworkPath(const std::string& path) {
    std::ifstream mounts("/proc/self/mounts");
    std::stringstream text;
    text << mounts.rdbuf();
    return IsNetworkPath(path, text.str());
}

BoxFolderCheck CheckBoxFolder(const std::string& folder) {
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
