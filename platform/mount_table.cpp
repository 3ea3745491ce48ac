/*
 * Splits mount table text into device, mount point and type per line, and reads that text from the
 * process's own mount table.
 */
#include "platform/mount_table.h"

#include <fstream>
#include <sstream>

namespace platform {
namespace {

bool IsOctalDigit(char c) {
    return c >= '0' && c <= '7';
}

// A backslash followed by three octal digits becomes one byte: "\134" gives 1*64+3*8+4 = 92, a
// backslash. Anything else, including a backslash too near the end, is copied unchanged.
std::string DecodeOctalEscapes(const std::string& field) {
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && IsOctalDigit(field[i + 1]) &&
            IsOctalDigit(field[i + 2]) && IsOctalDigit(field[i + 3])) {
            text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                      (field[i + 3] - '0'));
            i += 3;
            continue;
        }
        text += field[i];
    }
    return text;
}

}  // namespace

std::vector<MountEntry> ParseMountTable(const std::string& text) {
    std::vector<MountEntry> entries;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        MountEntry entry;
        // Fields after the type, such as options, are left unread.
        if (!(fields >> entry.device >> entry.mountPoint >> entry.type))
            continue;
        entry.device = DecodeOctalEscapes(entry.device);
        entry.mountPoint = DecodeOctalEscapes(entry.mountPoint);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string ReadMountTable() {
    std::ifstream file("/proc/self/mounts");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace platform
