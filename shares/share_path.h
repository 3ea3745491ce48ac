#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace shares {

// A location on an SMB server: the server root (no share), a share, or a folder or file in a
// share. Typed as "\\server[:port]\share\dir" or "smb://server[:port]/share/dir".
struct SharePath {
    std::string server;
    std::uint16_t port = 0;               // 0: the client's default
    std::string share;                    // empty for the server root
    std::vector<std::string> components;  // folders (and a file) below the share

    bool IsServerRoot() const { return share.empty(); }
    bool IsShareRoot() const { return !share.empty() && components.empty(); }

    // "smb://server[:port]/share/a/b" with every name percent-encoded, as libsmbclient reads it.
    std::string Url() const;
    // "\\server[:port]\share\a\b" for display.
    std::string Unc() const;
    // The path one level up; the server root stays where it is.
    SharePath Parent() const;
    // The path of `name` below this one; nullopt when `name` is not a safe single name.
    std::optional<SharePath> Child(const std::string& name) const;

    bool operator==(const SharePath&) const = default;
};

// Parses either notation. Refuses an empty server, a bad port, and "." or ".." components;
// repeated separators and a trailing separator are ignored.
std::optional<SharePath> ParseSharePath(const std::string& text);

// True when `text` starts like a share path ("\\" or "smb://", any case).
bool LooksLikeSharePath(const std::string& text);

// True for a name that may stand as one component of a local path: not empty, not "." or "..",
// without "/", "\" or NUL. Names coming from a server pass this before they touch the disk.
bool IsSafeEntryName(const std::string& name);

// `localFolder` + "/" + `name` for a safe name; nullopt otherwise.
std::optional<std::string> LocalChildPath(const std::string& localFolder, const std::string& name);

}  // namespace shares
