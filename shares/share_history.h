#pragma once
#include <optional>
#include <string>
#include <vector>

namespace shares {

// The share paths the path entry offers: those this program connected to (kept in the
// configuration, newest first) and the smb:// bookmarks of the desktop's file manager.

// The smb:// entries of a bookmarks file ("URL [label]" per line), in file order, each readable
// (percent escapes decoded where the decoded text names the same place). A missing file gives
// none.
std::vector<std::string> BookmarkSharePaths(const std::string& bookmarksFile);

// The drop-down's entries: the connected paths, then the bookmarks not already among them (the
// same place typed in either notation counts once).
std::vector<std::string> ShareHistory(const std::vector<std::string>& connected,
                                      const std::vector<std::string>& bookmarks);

// Puts `path` first in `paths` (removing the same place found further down) and keeps at most
// `limit` entries.
// A folder the desktop's folder picker returned, as a share path: an smb:// address or a UNC
// path as it is, a folder of a share the desktop has mounted (".../gvfs/smb-share:server=S,
// share=D[,port=P]/rest") as "smb://S[:P]/D/rest"; nullopt for anything else.
std::optional<std::string> ShareFromChosenFolder(const std::string& chosen);

void RememberSharePath(std::vector<std::string>& paths, const std::string& path, std::size_t limit);

}  // namespace shares
