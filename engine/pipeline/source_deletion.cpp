/*
 * Deletes the sources of an encryption, but only what still matches what was recorded.
 * SourceRecord holds each item's snapshot from Snapshot, the outputs' identities and the target
 * folder; DeleteEncryptedSources passes each source to a Deleter, which removes files, links and
 * folder contents without following links, skips outputs and the target folder, and collects every
 * path left behind. LeftInPlaceText turns that list into the user's message.
 */
#include "engine/pipeline/source_deletion.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/paths.h"
#include "platform/unique_fd.h"

namespace engine {
namespace {

// At most ten paths are listed; with 25 left, ten lines follow the heading and then "……共 25 项".
constexpr std::size_t kNamesShown = 10;

using FolderHandle = platform::UniqueFd;

// O_NOFOLLOW and O_DIRECTORY make the open fail when the name is now a link or not a folder, so a
// walk never leaves through a swapped-in link.
constexpr int kOpenFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

FolderHandle OpenFolderAt(int parent, const std::string& name) {
    return FolderHandle(openat(parent, name.c_str(), kOpenFolderFlags));
}

// Empty parts are dropped: "a//b/" gives {"a", "b"} and "" gives nothing, which RemoveEntry
// ignores.
std::vector<std::string> SplitPath(const std::string& relative) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t slash = relative.find('/', start);
        if (slash == std::string::npos)
            slash = relative.size();
        if (slash > start)
            parts.push_back(relative.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

// Removes `name` from the folder; a read-only folder of ours is made writable for it (the folder
// itself is about to go or only loses what was encrypted).
bool RemoveIn(int folder, const std::string& name, int flags) {
    // Only a permission failure earns a retry, after owner write and search bits are added to the
    // folder's existing mode.
    if (unlinkat(folder, name.c_str(), flags) == 0)
        return true;
    if (errno != EACCES && errno != EPERM)
        return false;
    struct stat st {};
    if (fstat(folder, &st) != 0 || fchmod(folder, (st.st_mode & 07777) | S_IWUSR | S_IXUSR) != 0)
        return false;
    return unlinkat(folder, name.c_str(), flags) == 0;
}

using FolderStream = std::unique_ptr<DIR, int (*)(DIR*)>;

// A listing of the folder with a position of its own.
FolderStream ListFolderAt(int folder) {
    // Reopening "." gives fdopendir a descriptor of its own, so the caller's handle keeps its
    // position and ownership; any failure gives a null stream.
    int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (dir == nullptr && fd >= 0)
        close(fd);
    return FolderStream(dir, closedir);
}

bool IsEmptyFolder(int folder) {
    FolderStream stream = ListFolderAt(folder);
    if (!stream)
        return false;
    while (dirent* entry = readdir(stream.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            return false;
    }
    return true;
}

class Deleter {
  public:
    explicit Deleter(const SourceRecord& record) : record_(record) {}

    void Delete(const EncryptedSource& source);
    std::vector<std::string> TakeLeftInPlace() { return std::move(leftInPlace_); }

  private:
    // Outputs are matched by object identity, so an output written inside a source folder is never
    // deleted.
    bool IsOutput(const FileIdentity& id) const {
        return std::any_of(record_.outputs().begin(), record_.outputs().end(),
                           [&](const FileIdentity& out) { return out.SameObject(id); });
    }
    bool IsTargetFolder(int folder) const {
        struct stat st {};
        return fstat(folder, &st) == 0 && IdentityOf(st).SameObject(record_.targetFolder());
    }
    void DeleteSingle(const EncryptedSource& source);
    void DeleteFolder(const EncryptedSource& source);
    void RemoveEntry(int root, const std::string& relative, const ListedEntry& entry);
    void CollectLeftovers(int folder, const std::string& path);

    const SourceRecord& record_;
    std::vector<std::string> leftInPlace_;
};

void Deleter::Delete(const EncryptedSource& source) {
    switch (source.kind) {
        case EncryptedSource::Kind::File:
        case EncryptedSource::Kind::Link:
            DeleteSingle(source);
            break;
        case EncryptedSource::Kind::Folder:
            DeleteFolder(source);
            break;
        case EncryptedSource::Kind::Other:
            leftInPlace_.push_back(source.path);
            break;
    }
}

// A file is deleted only while it is unchanged; a link is unlinked while it is the same link.
// Nothing is ever changed through a link.
void Deleter::DeleteSingle(const EncryptedSource& source) {
    struct stat st {};
    if (lstat(source.path.c_str(), &st) != 0)
        return;  // gone already
    const FileIdentity now = IdentityOf(st);
    // A link is compared with SameObject and a file with == against its snapshot, and either must
    // still be of the same type.
    const bool same = source.kind == EncryptedSource::Kind::Link
                          ? S_ISLNK(st.st_mode) && now.SameObject(source.identity)
                          : S_ISREG(st.st_mode) && now == source.identity;
    // A mismatch, an output under that name or a failed unlink all leave the path listed.
    if (!same || IsOutput(now) || unlink(source.path.c_str()) != 0)
        leftInPlace_.push_back(source.path);
}

void Deleter::DeleteFolder(const EncryptedSource& source) {
    // Opened without following links and checked against the snapshot, so a folder replaced since
    // Snapshot is not walked.
    FolderHandle root(open(source.path.c_str(), kOpenFolderFlags));
    struct stat st {};
    if (!root.valid() || fstat(root.get(), &st) != 0 ||
        !IdentityOf(st).SameObject(source.identity)) {
        if (lstat(source.path.c_str(), &st) == 0)
            leftInPlace_.push_back(source.path);  // replaced since it was read
        return;
    }
    // Entries are made relative to the folder: with source "/d", "/d/x/y" becomes "x/y"; entries
    // outside the prefix are skipped.
    const std::string prefix = source.path + "/";
    // When the selected folder is the target folder itself, nothing in it is removed; only
    // leftovers are collected.
    if (!IsTargetFolder(root.get())) {
        // Files go in a first pass so that the folder pass below finds folders already emptied.
        for (const ListedEntry& entry : source.entries) {
            if (!entry.isFolder && entry.path.compare(0, prefix.size(), prefix) == 0)
                RemoveEntry(root.get(), entry.path.substr(prefix.size()), entry);
        }
        // Deepest folders first: the listing puts every folder before its content.
        for (auto it = source.entries.rbegin(); it != source.entries.rend(); ++it) {
            if (it->isFolder && it->path.compare(0, prefix.size(), prefix) == 0)
                RemoveEntry(root.get(), it->path.substr(prefix.size()), *it);
        }
    }
    CollectLeftovers(root.get(), source.path);
    // Keeps the trailing slash: "/a/d" gives "/a/" and the name "d"; a bare "d" gives "" and the
    // current folder is opened instead.
    const std::string parent = source.path.substr(0, source.path.find_last_of('/') + 1);
    FolderHandle parentFolder(open(parent.empty() ? "." : parent.c_str(), kOpenFolderFlags));
    struct stat now {};
    // Removed only when empty and still the very folder that was read.
    if (parentFolder.valid() &&
        fstatat(parentFolder.get(), source.path.substr(parent.size()).c_str(), &now,
                AT_SYMLINK_NOFOLLOW) == 0 &&
        IdentityOf(now).SameObject(source.identity)) {
        // Removing a folder that is not empty fails, leaving it in place with its leftovers
        // already listed.
        RemoveIn(parentFolder.get(), source.path.substr(parent.size()), AT_REMOVEDIR);
    }
}

// Walks down from the selected folder without following any link and removes the entry when it
// is still the one that was archived. Nothing inside the target folder is touched.
void Deleter::RemoveEntry(int root, const std::string& relative, const ListedEntry& entry) {
    std::vector<std::string> parts = SplitPath(relative);
    if (parts.empty())
        return;
    // Each step opens from the previous handle before the assignment closes it; the walk stops at
    // a missing folder or the target folder.
    FolderHandle folder;
    int at = root;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        folder = OpenFolderAt(at, parts[i]);
        if (!folder.valid() || IsTargetFolder(folder.get()))
            return;
        at = folder.get();
    }
    struct stat st {};
    // An entry that is gone is neither removed nor listed here; CollectLeftovers reports what
    // remains.
    if (fstatat(at, parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    const FileIdentity now = IdentityOf(st);
    if (entry.isFolder) {
        if (S_ISDIR(st.st_mode) && now.SameObject(entry.identity) &&
            !now.SameObject(record_.targetFolder()))
            RemoveIn(at, parts.back(), AT_REMOVEDIR);  // only succeeds when it became empty
        return;
    }
    if (S_ISREG(st.st_mode) && now == entry.identity && !IsOutput(now))
        RemoveIn(at, parts.back(), 0);
}

// Everything still below the folder that is not an output: files, links and special files,
// empty folders, and the target folder as a whole.
void Deleter::CollectLeftovers(int folder, const std::string& path) {
    // A subfolder is listed itself only when nothing below it was listed and it is empty, so a
    // folder holding only outputs is not listed at all.
    FolderStream stream = ListFolderAt(folder);
    if (!stream)
        return;
    while (dirent* entry = readdir(stream.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string child = platform::JoinPath(path, name);
        struct stat st {};
        if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // Non-folders, links and special files included, are listed unless they are outputs.
        if (!S_ISDIR(st.st_mode)) {
            if (!IsOutput(IdentityOf(st)))
                leftInPlace_.push_back(child);
            continue;
        }
        FolderHandle sub = OpenFolderAt(folder, name);
        // A folder that cannot be opened, or the target folder, is listed whole without descending
        // into it.
        if (!sub.valid() || IsTargetFolder(sub.get())) {
            leftInPlace_.push_back(child);
            continue;
        }
        const std::size_t before = leftInPlace_.size();
        CollectLeftovers(sub.get(), child);
        if (leftInPlace_.size() == before && IsEmptyFolder(sub.get()))
            leftInPlace_.push_back(child);  // never archived, or could not be removed
    }
}

}  // namespace

// "/a/b//" becomes "/a/b" while "/" stays; lstat records a link as the link itself, and on failure
// only the path is set.
EncryptedSource SourceRecord::Snapshot(const std::string& item) {
    EncryptedSource source;
    source.path = item;
    while (source.path.size() > 1 && source.path.back() == '/')
        source.path.pop_back();
    struct stat st {};
    if (lstat(source.path.c_str(), &st) != 0)
        return source;
    source.identity = IdentityOf(st);
    if (S_ISLNK(st.st_mode)) {
        source.kind = EncryptedSource::Kind::Link;
    } else if (S_ISDIR(st.st_mode)) {
        source.kind = EncryptedSource::Kind::Folder;
    } else if (S_ISREG(st.st_mode)) {
        source.kind = EncryptedSource::Kind::File;
    }
    return source;
}

// An output that cannot be stat'ed is not recorded, so IsOutput will not match it.
void SourceRecord::AddOutput(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0)
        outputs_.push_back(IdentityOf(st));
}

// stat follows links, so a target given through a link records the folder it leads to; on failure
// the previous value stays.
void SourceRecord::SetTargetFolder(const std::string& folder) {
    struct stat st {};
    if (stat(folder.c_str(), &st) == 0)
        targetFolder_ = IdentityOf(st);
}

std::vector<std::string> DeleteEncryptedSources(const SourceRecord& record) {
    Deleter deleter(record);
    for (const EncryptedSource& source : record.sources())
        deleter.Delete(source);
    return deleter.TakeLeftInPlace();
}

std::string LeftInPlaceText(const std::vector<std::string>& leftInPlace) {
    // No left paths give an empty text.
    if (leftInPlace.empty())
        return {};
    std::string text = "以下项目没有被删除，仍留在原处：";
    for (std::size_t i = 0; i < leftInPlace.size() && i < kNamesShown; ++i)
        text += "\n" + leftInPlace[i];
    if (leftInPlace.size() > kNamesShown)
        text += "\n……共 " + std::to_string(leftInPlace.size()) + " 项";
    return text;
}

}  // namespace engine
