// The place box's other folders (standard folders, bookmarks, typed paths) and the lookup of a
// desktop application for a file type, on private XDG folders.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "panes/files/desktop_apps.h"
#include "panes/files/place_chain.h"
#include "tests/support/temp_dir.h"

namespace panes {
namespace {

namespace fs = std::filesystem;

// Environment variables set for the test's lifetime and restored afterwards.
class ScopedEnvironment {
  public:
    // Saves each variable's previous value, or nullopt when it was unset, before overwriting it,
    // so the destructor knows whether to restore the variable or remove it.
    explicit ScopedEnvironment(const std::map<std::string, std::string>& values) {
        for (const auto& [name, value] : values) {
            const char* old = getenv(name.c_str());
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

  private:
    // Holds one entry per map key, so the restore order does not matter.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Flattens each place to "text=path" so a whole list compares in one EXPECT_EQ.
std::vector<std::string> Texts(const std::vector<NamedPlace>& places) {
    std::vector<std::string> texts;
    for (const NamedPlace& place : places)
        texts.push_back(place.text + "=" + place.path);
    return texts;
}

TEST(PlaceRules, UserFoldersFromTheirFileWithoutTheSwitchedOffOnes) {
    const std::string text =
        "# written by xdg-user-dirs-update\n"
        "XDG_DESKTOP_DIR=\"$HOME/桌面\"\n"
        "XDG_DOWNLOAD_DIR=\"$HOME/下载/\"\n"
        "XDG_TEMPLATES_DIR=\"$HOME/\"\n"
        "XDG_MUSIC_DIR=\"/srv/music\"\n"
        "XDG_VIDEOS_DIR=relative\n"
        "XDG_PICTURES_DIR=\"pictures\"\n"
        "XDG_PUBLICSHARE_DIR=\"$HOMEWARD/x\"\n";
    // Only quoted absolute or $HOME-based values stay, named by their last component with any
    // trailing slash dropped. Home itself, unquoted or relative values, and variables that merely
    // start with HOME are dropped, as is the comment line.
    EXPECT_EQ(
        Texts(UserFoldersFromText(text, "/home/u")),
        (std::vector<std::string>{"桌面=/home/u/桌面", "下载=/home/u/下载", "music=/srv/music"}));
}

TEST(PlaceRules, BookmarksKeepOnlyLocalFoldersWithTheirLabels) {
    const std::string text =
        "file:///home/u/Projects\n"
        "file:///home/u/My%20Files 我的文件\n"
        "sftp://host/home/u remote\n"
        "file:///bad%zzescape\n"
        "smb://server/share\n"
        "file:///srv/%E6%95%B0%E6%8D%AE/\n";
    // Only file: URLs stay. Percent escapes decode as UTF-8, a label after the space replaces the
    // folder name and a trailing slash is dropped; a line with a bad escape is skipped.
    EXPECT_EQ(Texts(BookmarksFromText(text)),
              (std::vector<std::string>{"Projects=/home/u/Projects", "我的文件=/home/u/My Files",
                                        "数据=/srv/数据"}));
}

TEST(PlaceRules, TheRunningUsersPlacesExistAndAppearOnce) {
    testsupport::TempDir place;
    const fs::path home = place.path() / "home";
    fs::create_directories(home / "Documents");
    fs::create_directories(home / "Work");
    testsupport::WriteFile(home / ".config" / "user-dirs.dirs",
                           "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n"
                           "XDG_MUSIC_DIR=\"$HOME/Music\"\n");  // no such folder
    testsupport::WriteFile(home / ".config" / "gtk-3.0" / "bookmarks",
                           "file://" + (home / "Work").string() + "\nfile://" +
                               (home / "Documents").string() + " Again\n");
    // An empty XDG_CONFIG_HOME leaves the files under HOME/.config to be found.
    ScopedEnvironment environment({{"HOME", home.string()}, {"XDG_CONFIG_HOME", ""}});
    // Music is skipped because its folder does not exist, and the second bookmark, to Documents,
    // adds nothing because that folder is already listed.
    EXPECT_EQ(Texts(SystemNamedPlaces()),
              (std::vector<std::string>{"Documents=" + (home / "Documents").string(),
                                        "Work=" + (home / "Work").string()}));
}

TEST(PlaceRules, TypedPaths) {
    const struct {
        const char* typed;
        const char* path;
    } cases[] = {{"/srv/data/", "/srv/data"},
                 {"  /srv/data  ", "/srv/data"},
                 {"/", "/"},
                 {"~", "/home/u"},
                 {"~/docs", "/home/u/docs"},
                 {"docs", ""},
                 {"", ""},
                 {"~other/x", ""}};
    // Input is trimmed and a trailing slash is removed except on root. ~ expands only alone or
    // followed by "/"; relative, empty and ~user input give an empty path.
    for (const auto& c : cases)
        EXPECT_EQ(TypedPlacePath(c.typed, "/home/u"), c.path) << c.typed;
}

TEST(DesktopApplications, FoundByAssociationCacheOrDesktopEntry) {
    testsupport::TempDir place;
    const fs::path config = place.path() / "config";
    const fs::path data = place.path() / "data";
    const fs::path system = place.path() / "system";
    // All four XDG variables point into the temporary folder, so no real user or system
    // association can leak in, and both first lookups are false.
    ScopedEnvironment environment({{"XDG_CONFIG_HOME", config.string()},
                                   {"XDG_CONFIG_DIRS", (place.path() / "etc").string()},
                                   {"XDG_DATA_HOME", data.string()},
                                   {"XDG_DATA_DIRS", system.string()}});
    EXPECT_FALSE(DesktopHasApplicationFor({"text/plain"}));
    EXPECT_FALSE(DesktopHasApplicationFor({}));

    testsupport::WriteFile(config / "mimeapps.list",
                           "[Removed Associations]\ntext/plain=editor.desktop;\n"
                           "[Default Applications]\ntext/html=\n"
                           "[Added Associations]\nimage/png=viewer.desktop;\n");
    // A removed association and an empty default entry find nothing, while an added association
    // finds an application.
    EXPECT_FALSE(DesktopHasApplicationFor({"text/plain"}));
    EXPECT_FALSE(DesktopHasApplicationFor({"text/html"}));  // an empty list names none
    EXPECT_TRUE(DesktopHasApplicationFor({"image/png"}));

    testsupport::WriteFile(system / "applications" / "mimeinfo.cache",
                           "[MIME Cache]\napplication/pdf=reader.desktop;\n");
    // One listed type with an application is enough, whatever the others are.
    EXPECT_TRUE(DesktopHasApplicationFor({"application/x-nothing", "application/pdf"}));

    testsupport::WriteFile(data / "applications" / "editor.desktop",
                           "[Desktop Entry]\nType=Application\nExec=editor %f\n"
                           "MimeType=text/x-c;text/plain;\n");
    // Once the desktop entry exists in the data home, this pair is found, while an unrelated type
    // still is not.
    EXPECT_TRUE(DesktopHasApplicationFor({"text/x-csrc", "text/plain"}));
    EXPECT_FALSE(DesktopHasApplicationFor({"application/x-zzqq"}));
}

}  // namespace
}  // namespace panes
