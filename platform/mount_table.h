#pragma once
#include <string>
#include <vector>

namespace platform {

// One line of a mount table.
struct MountEntry {
    std::string device;
    std::string mountPoint;
    std::string type;
};

// The entries of a mount table written as /proc/self/mounts writes it, in order. The octal
// escapes of that format (space, tab, newline, backslash) are decoded in the device and the mount
// point; lines with fewer than three fields are skipped.
std::vector<MountEntry> ParseMountTable(const std::string& text);

// The text of /proc/self/mounts; "" when it cannot be read.
std::string ReadMountTable();

}  // namespace platform
