// Where Thunderbird keeps its address books: the profiles named in profiles.ini of the
// ordinary, snap and flatpak installations, and each profile's address-book files.
#pragma once
#include <string>
#include <vector>

namespace addressbook {

struct ThunderbirdBookFile {
    std::string path;   // .../abook.sqlite, history.sqlite or abook-N.sqlite
    std::string label;  // "<profile name> / <address book name>"
};

// The Thunderbird homes below `home`: .thunderbird, snap/thunderbird/common/.thunderbird and
// .var/app/org.mozilla.Thunderbird/.thunderbird, those that exist.
std::vector<std::string> ThunderbirdHomes(const std::string& home);

struct ThunderbirdProfile {
    std::string name;
    std::string folder;
};

// The [Profile*] sections of a profiles.ini text; relative paths are taken below `homeFolder`.
std::vector<ThunderbirdProfile> ParseProfilesIni(const std::string& text,
                                                 const std::string& homeFolder);

// The address-book files of one profile folder, abook.sqlite first, then history.sqlite, then
// abook-N.sqlite by N. Names come from the profile's prefs.js where it names them.
std::vector<ThunderbirdBookFile> ProfileBookFiles(const ThunderbirdProfile& profile);

// Every address-book file of every profile in every home below `home` ($HOME when empty), each
// folder once.
std::vector<ThunderbirdBookFile> FindThunderbirdBooks(const std::string& home = {});

}  // namespace addressbook
