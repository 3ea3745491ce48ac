#pragma once
#include <string>
#include <string_view>

namespace store {

// Replaces `path` with `bytes` so that no reader ever sees a partial file: the bytes go to a new
// file (mode 0600) in the same folder, are flushed to disk and the new file is renamed over the
// old one. On failure the old file is left as it was and the new one removed. Returns success.
bool ReplaceFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace store
