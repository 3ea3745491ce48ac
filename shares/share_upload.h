#pragma once
#include <string>

#include "platform/vfs.h"

namespace shares {

// The n-th candidate of the collision rule: "(复件n)" in front of `name`; n = 0 gives `name`.
std::string CollisionName(const std::string& name, int n);

// Writes `source` into `folder` of `target` under a temporary name and, once every byte is
// written and the file closed, renames it to the first free candidate of `name`. A failure or a
// cancel (progress returning false) never leaves anything under a final name: the temporary
// file is removed when the server still answers. `finalPath` receives the path written.
// `source` is read on a thread of its own, one chunk ahead of the writes to `target`.
platform::vfs::VfsStatus UploadToFreeName(platform::vfs::FileSystem& target,
                                          const std::string& folder, const std::string& name,
                                          platform::vfs::ReadStream& source,
                                          const platform::vfs::CopyProgress& progress,
                                          std::string& finalPath);

}  // namespace shares
