/*
 * Merges the program's Thunar custom actions into the user's uca.xml by plain text search, not by
 * parsing XML. AddThunarActions reads the program's action file and cuts out its
 * <action>...</action> blocks with ActionBlocks. It then takes the user's file (or the system's,
 * or an empty skeleton), removes earlier blocks carrying the "orvo-" unique id with
 * WithoutOwnActions, inserts the new blocks before the last </actions>, and writes the result
 * through a temporary file renamed over the target. InstalledThunarActions locates the action file
 * shipped beside the running command.
 */
#include "shellext/thunar_actions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/paths.h"

namespace shellext {
namespace {

constexpr const char* kActionOpen = "<action>";
constexpr const char* kActionClose = "</action>";
constexpr const char* kActionsClose = "</actions>";
constexpr const char* kOwnIdPrefix = "<unique-id>orvo-";
constexpr const char* kEmptyActions =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n</actions>\n";

bool ReadWhole(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return true;
}

// The <action> blocks of a file, in order.
std::vector<std::string> ActionBlocks(const std::string& text) {
    std::vector<std::string> blocks;
    std::size_t from = 0;
    while (true) {
        // Each search starts after the previous block's closing tag, so
        // "<action>A</action><action>B</action>" yields two blocks; an <action> without a closing
        // tag ends the scan and is left out.
        std::size_t open = text.find(kActionOpen, from);
        if (open == std::string::npos)
            break;
        std::size_t close = text.find(kActionClose, open);
        if (close == std::string::npos)
            break;
        close += std::string(kActionClose).size();
        blocks.push_back(text.substr(open, close - open));
        from = close;
    }
    return blocks;
}

// The text without the action blocks of this program (and the line break after each).
std::string WithoutOwnActions(const std::string& text) {
    std::string result;
    std::size_t from = 0;
    while (true) {
        std::size_t open = text.find(kActionOpen, from);
        std::size_t close =
            open == std::string::npos ? std::string::npos : text.find(kActionClose, open);
        // With no further complete block, the rest of the text is copied unchanged, including any
        // unclosed <action>.
        if (close == std::string::npos) {
            result += text.substr(from);
            return result;
        }
        close += std::string(kActionClose).size();
        std::string block = text.substr(open, close - open);
        // A block of another program is copied together with the text before it; an own block
        // drops only itself and the newline after it, so repeated merges do not pile up blank
        // lines.
        if (block.find(kOwnIdPrefix) == std::string::npos) {
            result += text.substr(from, close - from);
        } else {
            result += text.substr(from, open - from);
            if (close < text.size() && text[close] == '\n')
                ++close;
        }
        from = close;
    }
}

bool WriteAtomically(const std::string& path, const std::string& text) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    // The temporary name sits in the same folder as the target, so the rename replaces the file in
    // one step and a reader sees either the old or the new content.
    std::string temporary = path + ".orvo-new";
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    written = fsync(fd) == 0 && written;
    close(fd);
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

std::string AddThunarActions(const std::string& programActionsFile, const std::string& userFile,
                             const std::string& systemFile) {
    std::string ours;
    if (!ReadWhole(programActionsFile, ours))
        return "cannot read " + programActionsFile;
    std::vector<std::string> actions = ActionBlocks(ours);
    if (actions.empty())
        return "no actions in " + programActionsFile;
    std::string current;
    // An unreadable user file falls through to the system file, and with neither the skeleton is
    // used; either way the result is written to the user's file.
    if (!ReadWhole(userFile, current) && !ReadWhole(systemFile, current))
        current = kEmptyActions;
    std::string kept = WithoutOwnActions(current);
    // rfind picks the last closing tag, so the new actions land at the end of the list, after
    // every action that was kept.
    std::size_t end = kept.rfind(kActionsClose);
    if (end == std::string::npos)
        return userFile + " has no </actions>; it was left as it is";
    std::string added;
    for (const auto& action : actions)
        added += action + "\n";
    kept.insert(end, added);
    if (!WriteAtomically(userFile, kept))
        return "cannot write " + userFile;
    return {};
}

std::string InstalledThunarActions() {
    std::string folder = platform::ProgramFolder();
    if (folder.empty())
        return {};
    std::string path = platform::JoinPath(folder, "../share/orvo/thunar/uca.xml");
    // stat follows links and S_ISREG rejects folders, so only an existing regular file, or a link
    // to one, is returned.
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? path : std::string();
}

}  // namespace shellext
