#pragma once
#include <string>

namespace engine {

// True when a file can be created in `directory`. The probe file (thread id + "txt") is removed
// again and never left behind.
bool bDirHasRight(const std::string& directory);

// Deletes everything below `folder`, then the folder; read-only entries are deleted too. Links
// are removed, never followed. True when the folder itself is gone.
bool DeleteDirectoryTree(const std::string& folder);

// A folder: deletes its contents (failures ignored) and, when `removeItself` is 1, the folder.
// Anything else is deleted. Always returns 1.
int DeletePathAllFile(const std::string& path, int removeItself);

// Puts the file's data and its entry in its folder on disk: fsync of the file, then of the
// folder. False when either fails (the file may then be lost in a crash).
bool SyncFileAndFolder(const std::string& path);

// Creates the folder and every missing parent; a trailing "/" is ignored.
bool CreateFolderTree(const std::string& folder);

// The private scratch folder `name` ("temp", "zip", ...), created when missing, ending in "/".
std::string ProgramSubFolder(const std::string& name);

}  // namespace engine
