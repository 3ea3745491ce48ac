#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zip/zip_file_header.h"

namespace zip {

class CZipStorage;

// The list of entries in archive order, read from and written to the end of the archive.
class CZipCentralDir {
  public:
    // Locates the end record (and the ZIP64 end record it leads to), checks it and reads every
    // central record. Offsets of archives with data in front (self-extractors) are made
    // absolute. Throws CZipException: badArchive (no or damaged directory, entries pointing
    // outside the data area), multiVolume.
    void Read(CZipStorage& storage);
    // Writes the central records and the end record at the storage's write position, with the
    // ZIP64 end record and locator in front of it when the count, size or offset needs them.
    void Write(CZipStorage& storage) const;
    void Clear();

    std::vector<CZipFileHeader>& headers() { return headers_; }
    const std::vector<CZipFileHeader>& headers() const { return headers_; }
    // Absolute offset where the central directory begins: entry data must end before it, and
    // entries added to an opened archive are written from here.
    std::uint64_t start() const { return start_; }
    const std::string& comment() const { return comment_; }

  private:
    std::vector<CZipFileHeader> headers_;
    std::uint64_t start_ = 0;
    std::string comment_;
};

}  // namespace zip
