#pragma once
#include <string>
#include <string_view>

namespace store {

// Replaces `path` with `bytes` so that no reader ever sees a partial file: the bytes go to a new
// file (mode 0600) in the same folder, are flushed to disk and the new file is renamed over the
// old one. On failure the old file is left as it was and the new one removed. Returns success.
bool ReplaceFileAtomically(const std::string& path, std::string_view bytes);

// Keeps the file at `path` also under `path` + `suffix` (+ ".N" when that name is taken) by a
// hard link, which needs no read permission and copies nothing, and makes it private (0600). True
// when it is kept or when nothing is at `path`.
bool KeepFileAside(const std::string& path, const std::string& suffix);

}  // namespace store
