#include "shares/share_history.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>

#include "platform/percent_escape.h"
#include "shares/share_path.h"

namespace shares {
namespace {

// Server and share names do not depend on case; folder names may.
std::optional<SharePath> Place(const std::string& text) {
    auto path = ParseSharePath(text);
    if (path) {
        for (std::string* name : {&path->server, &path->share})
            std::transform(name->begin(), name->end(), name->begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    }
    return path;
}

// Exact text is checked first, so a text that does not parse only ever matches itself.
bool SamePlace(const std::string& a, const std::string& b) {
    if (a == b)
        return true;
    auto left = Place(a);
    auto right = Place(b);
    return left && right && *left == *right;
}

bool Contains(const std::vector<std::string>& paths, const std::string& path) {
    for (const std::string& known : paths) {
        if (SamePlace(known, path))
            return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> BookmarkSharePaths(const std::string& bookmarksFile) {
    std::vector<std::string> paths;
    if (bookmarksFile.empty())
        return paths;
    std::ifstream in(bookmarksFile);
    std::string line;
    while (std::getline(in, line)) {
        const std::string url = line.substr(0, line.find(' '));
        if (!LooksLikeSharePath(url) || url.front() == '\\')
            continue;
        const auto parsed = ParseSharePath(url);
        if (!parsed)
            continue;
        const auto decoded = platform::PercentDecoded(url);
        const bool readable =
            decoded && ParseSharePath(*decoded) && *ParseSharePath(*decoded) == *parsed;
        paths.push_back(readable ? *decoded : url);
    }
    return paths;
}

std::vector<std::string> ShareHistory(const std::vector<std::string>& connected,
                                      const std::vector<std::string>& bookmarks) {
    std::vector<std::string> entries;
    for (const auto* list : {&connected, &bookmarks}) {
        for (const std::string& path : *list) {
            // The first notation seen wins, so a connected path is kept over an equal bookmark.
            if (!path.empty() && !Contains(entries, path))
                entries.push_back(path);
        }
    }
    return entries;
}

std::optional<std::string> ShareFromChosenFolder(const std::string& chosen) {
    if (LooksLikeSharePath(chosen))
        return ParseSharePath(chosen) ? std::optional<std::string>(chosen) : std::nullopt;
    const std::string marker = "/gvfs/smb-share:";
    const std::size_t at = chosen.find(marker);
    if (at == std::string::npos)
        return std::nullopt;
    const std::size_t start = at + marker.size();
    const std::size_t end = chosen.find('/', start);
    // The options run from the marker to the next '/', or to the end of the text.
    const std::string options = chosen.substr(start, end == std::string::npos ? end : end - start);
    std::string server, share, port;
    std::size_t from = 0;
    // The <= bound lets the last option, after the final comma, be read; from then passes the size
    // and ends the loop. Unknown options are ignored, and a repeated option keeps its last value.
    while (from <= options.size()) {
        std::size_t comma = options.find(',', from);
        if (comma == std::string::npos)
            comma = options.size();
        const std::string option = options.substr(from, comma - from);
        const std::size_t equals = option.find('=');
        if (equals != std::string::npos) {
            const std::string name = option.substr(0, equals);
            const std::string value = option.substr(equals + 1);
            if (name == "server")
                server = value;
            else if (name == "share")
                share = value;
            else if (name == "port")
                port = value;
        }
        from = comma + 1;
    }
    if (server.empty() || share.empty())
        return std::nullopt;
    std::string text = "smb://" + server + (port.empty() ? "" : ":" + port) + "/" + share;
    if (end != std::string::npos)
        text += chosen.substr(end);
    auto parsed = ParseSharePath(text);
    if (!parsed)
        return std::nullopt;
    // The result comes back in UNC form: ".../gvfs/smb-share:server=nas,share=media/films" gives
    // \\nas\media\films.
    return parsed->Unc();
}

void RememberSharePath(std::vector<std::string>& paths, const std::string& path,
                       std::size_t limit) {
    // The new path always goes first, so even a limit of 0 leaves one entry. Example: [A, B, C]
    // with B written differently as B' and limit 3 becomes [B', A, C].
    std::vector<std::string> kept{path};
    for (const std::string& known : paths) {
        if (!SamePlace(known, path) && kept.size() < limit)
            kept.push_back(known);
    }
    paths = std::move(kept);
}

}  // namespace shares
