/*
 * Helpers for slash-separated remote paths that work on the text alone.
 */
#include "panes/ftp/remote_path.h"

namespace panes {

// Adds a slash unless the folder already ends with one: ("/a", "b") and ("/a/", "b") both give
// "/a/b", and ("", "b") gives "/b".
std::string JoinRemotePath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (path.empty() || path.back() != '/')
        path += '/';
    path += name;
    return path;
}

// "/a/b/" and "/a/b" both give "/a/", and "/a" gives "/". "/", "" and a path without a slash come
// back unchanged.
std::string ParentRemotePath(std::string_view path) {
    if (path.size() <= 1)
        return std::string(path);
    std::string_view body = path;
    if (body.back() == '/')
        body.remove_suffix(1);
    const auto slash = body.rfind('/');
    if (slash == std::string_view::npos)
        return std::string(path);
    return std::string(body.substr(0, slash + 1));
}

// Drops one trailing slash or backslash, so "/a/" and "/a" compare equal, but keeps a lone "/".
std::string ComparableRemotePath(std::string_view path) {
    if (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
        path.remove_suffix(1);
    return std::string(path);
}

bool IsPlainRemoteName(std::string_view name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name) {
        if (c == '/' || c == '\r' || c == '\n' || c == '\0')
            return false;
    }
    return true;
}

}  // namespace panes
