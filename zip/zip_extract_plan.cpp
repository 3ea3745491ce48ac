/*
 * Works out where each entry of an archive lands. The constructor turns every name into safe
 * components, drops a shared top folder when AllBelowTopFolder holds, and then feeds the entries
 * in archive order through one PathClaims. PathClaims records each resolved path as a file or a
 * folder. A folder is renamed only when a file already holds its path, while a file takes a copy
 * name whenever anything holds its path. The folders_ map lets later entries below a renamed
 * folder follow it, and because claims follow archive order, an earlier entry always keeps its
 * name.
 */
#include "zip/zip_extract_plan.h"

#include <algorithm>
#include <unordered_map>

#include "zip/zip_entry_path.h"

namespace zip {
namespace {

// What holds a resolved path; only a file forces a folder of the same path to be renamed.
enum class Taken { file, folder };

// Hands out the paths below the destination in archive order.
class PathClaims {
  public:
    // The folder path `components` resolves to, each folder created (claimed) on first use.
    std::vector<std::string> ClaimFolders(const std::vector<std::string>& components,
                                          std::size_t count) {
        std::vector<std::string> resolved;
        std::string parent;
        for (std::size_t i = 0; i < count; ++i) {
            // "\0" cannot occur in a name, so it separates the parent from the component.
            const std::string key = parent + '\0' + components[i];
            // A component already resolved under this parent reuses that result, so "a/b" and
            // "a/c" share folder "a" even after "a" was renamed.
            auto alias = folders_.find(key);
            std::string name;
            if (alias != folders_.end()) {
                name = alias->second;
            } else {
                name = components[i];
                // If a file "docs" came first, the folder of "docs/a.txt" becomes CopyName("docs",
                // 1), and a.txt lands inside it.
                for (int n = 1; IsTakenBy(Join(parent, name), Taken::file); ++n) {
                    name = CopyName(components[i], n);
                }
                // emplace leaves an existing entry alone, so a folder meeting a folder already at
                // that path merges with it.
                taken_.emplace(Join(parent, name), Taken::folder);
                folders_.emplace(key, name);
            }
            parent = Join(parent, name);
            resolved.push_back(std::move(name));
        }
        return resolved;
    }

    // A file's path: its folders as above, its own name made free.
    std::vector<std::string> ClaimFile(const std::vector<std::string>& components) {
        // Every component but the last is a folder; callers pass only non-empty components.
        std::vector<std::string> resolved = ClaimFolders(components, components.size() - 1);
        std::string parent;
        for (const auto& folder : resolved) {
            parent = Join(parent, folder);
        }
        const std::string& own = components.back();
        std::string name = own;
        // Unlike folders, a file steps past any taken path: two entries "a.txt" resolve to "a.txt"
        // and CopyName("a.txt", 1).
        for (int n = 1; taken_.count(Join(parent, name)) != 0; ++n) {
            name = CopyName(own, n);
        }
        taken_.emplace(Join(parent, name), Taken::file);
        resolved.push_back(std::move(name));
        return resolved;
    }

  private:
    static std::string Join(const std::string& parent, const std::string& name) {
        return parent.empty() ? name : parent + "/" + name;
    }
    bool IsTakenBy(const std::string& path, Taken kind) const {
        auto found = taken_.find(path);
        return found != taken_.end() && found->second == kind;
    }

    std::unordered_map<std::string, Taken> taken_;
    // (resolved parent, component as named) -> the folder name it resolved to
    std::unordered_map<std::string, std::string> folders_;
};

bool AllBelowTopFolder(const std::vector<CZipFileHeader>& headers,
                       const std::vector<std::optional<std::vector<std::string>>>& components,
                       std::string_view topFolder) {
    // With no top folder to match, or no entries, nothing is merged.
    if (topFolder.empty() || headers.empty()) {
        return false;
    }
    for (std::size_t i = 0; i < headers.size(); ++i) {
        const auto& parts = components[i];
        // A single entry with an unsafe name (nullopt) or a different first component prevents
        // merging.
        if (!parts || parts->empty() || (*parts)[0] != topFolder) {
            return false;
        }
        // Only the folder itself may be named by the top component alone.
        if (parts->size() == 1 && !headers[i].IsDirectory()) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string CopyName(const std::string& name, int n) {
    return "(复件" + std::to_string(n) + ")" + name;
}

ZipExtractPlan::ZipExtractPlan(const std::vector<CZipFileHeader>& headers,
                               std::string_view topFolder) {
    components_.reserve(headers.size());
    for (const auto& header : headers) {
        components_.push_back(SafeEntryComponents(header.GetFileName()));
    }
    merged_ = AllBelowTopFolder(headers, components_, topFolder);
    if (merged_) {
        for (auto& parts : components_) {
            // After the top folder is dropped, its own entry is left with no components and is
            // skipped below.
            parts->erase(parts->begin());
        }
    }
    PathClaims claims;
    for (std::size_t i = 0; i < headers.size(); ++i) {
        auto& parts = components_[i];
        // Entries with unsafe names, the merged top folder's own entry and special files claim
        // nothing, so they cannot push later entries onto copy names.
        if (!parts || parts->empty() || headers[i].IsSpecialFile()) {
            continue;
        }
        if (headers[i].IsDirectory()) {
            *parts = claims.ClaimFolders(*parts, parts->size());
        } else {
            *parts = claims.ClaimFile(*parts);
        }
    }
}

}  // namespace zip
