/*
 * Decides whether the desktop has any application for a list of mime types by reading the
 * freedesktop association files and desktop entries as plain text. DesktopHasApplicationFor first
 * tries mimeapps.list in each config search folder, then the applications subfolder of each data
 * folder, where ApplicationsFolderNames checks mimeapps.list, then mimeinfo.cache, then every
 * .desktop file. The first match ends the search with true; a file or folder that cannot be opened
 * simply counts as no match.
 */
#include "panes/files/desktop_apps.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/conf_file.h"

namespace panes {
namespace {

std::string Env(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    // An unset variable and an empty one both yield the fallback.
    return value != nullptr && value[0] != '\0' ? value : fallback;
}

std::vector<std::string> SplitList(const std::string& text, char separator) {
    // Empty pieces are dropped, so "a;;b;" gives {"a", "b"} and a text of only separators gives
    // none.
    std::vector<std::string> parts;
    std::istringstream stream(text);
    std::string part;
    while (std::getline(stream, part, separator)) {
        if (!part.empty())
            parts.push_back(part);
    }
    return parts;
}

bool Named(const std::vector<std::string>& mimeTypes, const std::string& type) {
    return std::find(mimeTypes.begin(), mimeTypes.end(), type) != mimeTypes.end();
}

// "type=app.desktop;..." lines of the given sections that name one of the types with at least
// one application.
bool ListNames(const std::string& path, const std::vector<std::string>& sections,
               const std::vector<std::string>& mimeTypes) {
    std::ifstream file(path);
    std::string line;
    bool inSection = false;
    // A file that cannot be opened ends the loop at once, giving false.
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] == '[') {
            // The whole line, brackets included, is compared, so a header with trailing blanks
            // matches no section and its lines are skipped.
            inSection = Named(sections, line);
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inSection || equals == std::string::npos)
            continue;
        // A key with an empty value, such as "text/plain=", does not count, since it names no
        // application.
        if (Named(mimeTypes, line.substr(0, equals)) &&
            !SplitList(line.substr(equals + 1), ';').empty())
            return true;
    }
    return false;
}

// A desktop entry whose MimeType line names one of the types.
bool DesktopEntryNames(const std::string& path, const std::vector<std::string>& mimeTypes) {
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        // Only lines starting exactly with "MimeType=" are read; the 9 skipped characters are that
        // prefix.
        if (line.rfind("MimeType=", 0) != 0)
            continue;
        for (const std::string& type : SplitList(line.substr(9), ';')) {
            if (Named(mimeTypes, type))
                return true;
        }
    }
    return false;
}

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

bool ApplicationsFolderNames(const std::string& folder, const std::vector<std::string>& types) {
    if (ListNames(folder + "/mimeapps.list", {"[Default Applications]", "[Added Associations]"},
                  types) ||
        ListNames(folder + "/mimeinfo.cache", {"[MIME Cache]"}, types))
        return true;
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (!dir)
        return false;
    while (dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        constexpr std::string_view kSuffix = ".desktop";
        // The name must be longer than the suffix, so a file named just ".desktop" is not read.
        if (name.size() > kSuffix.size() &&
            name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0 &&
            DesktopEntryNames(folder + "/" + name, types))
            return true;
    }
    return false;
}

}  // namespace

bool DesktopHasApplicationFor(const std::vector<std::string>& mimeTypes) {
    if (mimeTypes.empty())
        return false;
    const std::vector<std::string> configFolders = platform::ConfigSearchDirs();
    const std::vector<std::string> associations = {"[Default Applications]",
                                                   "[Added Associations]"};
    // Only mimeapps.list is read in the config folders; caches and desktop entries are looked for
    // in the data folders.
    for (const std::string& folder : configFolders) {
        if (ListNames(folder + "/mimeapps.list", associations, mimeTypes))
            return true;
    }
    // With HOME unset, the default user data folder becomes "/.local/share".
    const std::string home = Env("HOME", "");
    std::vector<std::string> dataFolders = {Env("XDG_DATA_HOME", home + "/.local/share")};
    for (const std::string& folder :
         SplitList(Env("XDG_DATA_DIRS", "/usr/local/share:/usr/share"), ':'))
        dataFolders.push_back(folder);
    for (const std::string& folder : dataFolders) {
        if (ApplicationsFolderNames(folder + "/applications", mimeTypes))
            return true;
    }
    return false;
}

}  // namespace panes
