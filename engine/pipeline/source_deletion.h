// Deleting the selected items after their encryption: only what was read into the outputs is
// deleted, never a file that appeared, changed or was replaced since, never anything reached
// through a symbolic link, and never the outputs themselves.
#pragma once
#include <string>
#include <vector>

#include "engine/pipeline/folder_listing.h"

namespace engine {

// One selected item as it was when the job read it.
struct EncryptedSource {
    enum class Kind { File, Folder, Link, Other };
    std::string path;
    Kind kind = Kind::Other;
    FileIdentity identity{};
    // A folder: the entries that went into its archive.
    std::vector<ListedEntry> entries;
};

// The items one job has encrypted and the outputs it has written.
class SourceRecord {
  public:
    // Takes the item as it is now (before it is read); a folder's archive entries are added with
    // the listing the archive was made from.
    static EncryptedSource Snapshot(const std::string& item);
    void Add(EncryptedSource source) { sources_.push_back(std::move(source)); }
    // An output of the job: never deleted, never reported as left behind.
    void AddOutput(const std::string& path);
    // The folder the outputs go to: nothing inside it is deleted.
    void SetTargetFolder(const std::string& folder);
    void Clear() { sources_.clear(); }

    const std::vector<EncryptedSource>& sources() const { return sources_; }
    const std::vector<FileIdentity>& outputs() const { return outputs_; }
    const FileIdentity& targetFolder() const { return targetFolder_; }

  private:
    std::vector<EncryptedSource> sources_;
    std::vector<FileIdentity> outputs_;
    FileIdentity targetFolder_{};
};

// Deletes what the record says was encrypted: a file or link only when it is still the one that
// was read (a link is unlinked, its target untouched, nothing is changed through it); a folder's
// archived files, then its folders that became empty, then the folder itself when empty.
// Returns what stays in place below the selected folders (files, links, special files and empty
// folders that were not archived, changed since, or could not be deleted), outputs left out.
std::vector<std::string> DeleteEncryptedSources(const SourceRecord& record);

// The message that names what was left in place ("" when nothing was).
std::string LeftInPlaceText(const std::vector<std::string>& leftInPlace);

}  // namespace engine
