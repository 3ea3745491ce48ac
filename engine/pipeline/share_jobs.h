#pragma once
#include <string>

#include "platform/vfs.h"

namespace shares {
struct SharePath;
}

namespace engine {

class CEncryptDecryptProgressThread;
struct PipelineContext;

// True when `path` names a place on an SMB share ("smb://…" or "\\…").
bool IsSharePath(const std::string& path);

// "\\server\share\dir" of a share path, for messages; other paths as they are.
std::string ShareDisplayName(const std::string& path);

// The user's text for a failed share operation; it never contains a password.
std::string ShareFailureText(const platform::vfs::VfsStatus& status);

// Encryption into a share folder (the request's target, or for a packed job the file in it):
// the envelopes are made in a private folder and each one, once complete, is written to the
// share under a temporary name and renamed to its first free name ("(复件N)" against the names
// already there). A failure or a cancel leaves nothing under a final name, and the sources are
// never deleted. The job thread logs on with the login the window made to that server.
int RunEncryptToShareJob(CEncryptDecryptProgressThread& worker, PipelineContext& context);

// Copies the share file `source` into the private folder `folder` under its own name (a name
// that could leave the folder is refused), with progress to the worker's dialog and the worker's
// cancel. On success `copy` is the local path.
platform::vfs::VfsStatus FetchShareFile(CEncryptDecryptProgressThread& worker,
                                        const std::string& source, const std::string& folder,
                                        std::string& copy);

}  // namespace engine
