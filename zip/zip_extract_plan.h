#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zip/zip_file_header.h"

namespace zip {

// Where each entry of an archive lands when the whole archive is extracted with full paths:
// the safe components of its name below the destination (see SafeEntryComponents), so that
// no two entries ever write the same path.
//  - Top folder: when `topFolder` is not empty and every entry lies below one top folder of
//    exactly that name (the folder's own entry included), that component is dropped, so the
//    folder's content lands directly in the destination and its own entry names the
//    destination itself (empty components).
//  - Duplicates: an entry whose path an earlier entry already took (a file, or a folder where
//    a file stands) gets the first free name "(复件N)" + name in the same folder, N counting
//    from 1; a folder renamed so takes the entries below it along. Folders of the same name
//    are one folder.
// Links and other special entries are never extracted and take no name.
class ZipExtractPlan {
  public:
    ZipExtractPlan(const std::vector<CZipFileHeader>& headers, std::string_view topFolder);

    // The components of entry `index`; nullopt when its name could leave the destination.
    const std::optional<std::vector<std::string>>& Components(std::size_t index) const {
        return components_[index];
    }
    // True when the top folder was dropped from every name.
    bool mergedTopFolder() const { return merged_; }

  private:
    std::vector<std::optional<std::vector<std::string>>> components_;
    bool merged_ = false;
};

// The n-th name the collision rule offers for `name`: "(复件n)" in front of it.
std::string CopyName(const std::string& name, int n);

}  // namespace zip
