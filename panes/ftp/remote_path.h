#pragma once
#include <string>
#include <string_view>

namespace panes {

// The remote path of an entry of `folder`: the folder, a "/" unless it already ends in one, and
// the name. "/" and "docs" give "/docs", never "//docs".
std::string JoinRemotePath(std::string_view folder, std::string_view name);

// The folder a CDUP is expected to reach: the path cut after its last "/", the "/" kept, so
// "/a/b" gives "/a/" and "/pub" gives "/". A trailing "/" of the path itself is ignored first
// ("/a/b/" also gives "/a/"). A one-character path stays as it is.
std::string ParentRemotePath(std::string_view path);

// The form in which a path is compared with the entries of the path box: one trailing "/" or
// "\" removed, unless the path is a single character.
std::string ComparableRemotePath(std::string_view path);

// True when a name typed for a new remote folder or a rename can be sent as it is: not empty,
// not "." or "..", no "/" (it would address another folder) and no line break or NUL (they would
// end the command line).
bool IsPlainRemoteName(std::string_view name);

}  // namespace panes
