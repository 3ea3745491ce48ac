#pragma once
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The file that tells starters where the main program is installed, relative to a
// configuration folder. Written by installation, only read by the program.
inline constexpr const char* kProgramConfFile = "ZUDEDUZI/DudaZoreRuruduz.conf";
inline constexpr const char* kExeNameKey = "ExeName";
// ExeName holds at most this many bytes (a 260-byte field with its NUL).
inline constexpr std::size_t kMaxExeNameBytes = 259;

// The user's configuration folder: $XDG_CONFIG_HOME when it is absolute, else ~/.config; "" when
// neither is known.
std::string UserConfigHome();

// The desktop's bookmarks file (GTK file chooser and file managers):
// UserConfigHome()/gtk-3.0/bookmarks; "" when there is no configuration folder.
std::string DesktopBookmarksFile();

// Configuration folders in search order: $XDG_CONFIG_HOME (default ~/.config), then each entry
// of $XDG_CONFIG_DIRS (default /etc/xdg). Relative entries are ignored.
std::vector<std::string> ConfigSearchDirs();

// The configuration folders of the install a program in `programFolder` belongs to: for
// <prefix>/bin/ that is <prefix>/etc/xdg, and /etc/xdg beside a prefix named usr (the prefix /usr
// keeps its configuration in /etc). Empty for a folder not named bin (a build tree).
std::vector<std::string> InstallConfigDirs(const std::string& programFolder);

// Where the program configuration file is looked for: ConfigSearchDirs(), then the
// InstallConfigDirs() of the running executable that are not listed already.
std::vector<std::string> ProgramConfSearchDirs();

// The first existing regular file `relative` below the folders; "" when none exists.
std::string FindConfigFile(const std::string& relative,
                           const std::vector<std::string>& dirs = ConfigSearchDirs());

// The value of `key` in an INI-style file ("key=value" lines; "#" and ";" start comments,
// "[section]" headers are allowed and ignored). Spaces around key and value are dropped and one
// pair of surrounding double quotes is removed. nullopt when the file cannot be read or has no
// such key; the first occurrence wins.
std::optional<std::string> ReadConfValue(const std::string& file, const std::string& key);

// ExeName of the first program configuration file found in ProgramConfSearchDirs(). nullopt when no
// file exists, the file has no ExeName, or the value is empty or longer than kMaxExeNameBytes: the
// program counts as not installed.
std::optional<std::string> ReadExeName();

}  // namespace platform
