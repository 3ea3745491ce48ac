#pragma once
#include <string>
#include <vector>

namespace panes {

// Whether the desktop knows an application for any of `mimeTypes` (a file's type and the types
// it derives from): a default or added association in a mimeapps.list, an entry of a
// mimeinfo.cache, or a desktop entry naming the type. Looked up in the user's and the system's
// folders ($XDG_CONFIG_HOME, $XDG_CONFIG_DIRS, $XDG_DATA_HOME/applications,
// $XDG_DATA_DIRS/applications, with their usual defaults).
bool DesktopHasApplicationFor(const std::vector<std::string>& mimeTypes);

}  // namespace panes
