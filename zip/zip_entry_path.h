#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zip {

// The entry name for a file added to an archive: with fullPath, the absolute, normalised path
// without its leading "/", and without `rootText` in front when the path starts with it at a
// folder boundary; without fullPath, the file's own name. Folders get a trailing "/". Empty
// when nothing is left (the caller then names the entry itself).
std::string EntryNameForPath(const std::string& filePath, const std::string& rootText,
                             bool fullPath, bool isDirectory);

// The components of a decoded entry name below the destination folder, or nullopt when the name
// could leave it: an absolute name, a ".." component, a drive prefix ("C:"), or a NUL byte.
// "\" counts as a separator (names from Windows tools use it, and "..\" must not slip
// through); "." and empty components are dropped. A name that names the destination itself
// yields an empty list.
std::optional<std::vector<std::string>> SafeEntryComponents(std::string_view name);

}  // namespace zip
