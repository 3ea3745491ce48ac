#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "zip/zip_file_header.h"

namespace zip {

class CZipStorage;

// Throws CZipException(overlappingEntries) when two entries share bytes of the archive: each
// entry owns its local header and its compressed data, and no other entry may start inside
// them. Several central records pointing at one deflate stream are how a small archive
// unpacks to gigabytes. Entries whose local header cannot be read are left to extraction,
// which reports them as damaged.
void RefuseOverlappingEntries(CZipStorage& storage, const std::vector<CZipFileHeader>& headers);

// The bytes the file system of a destination needs for the entries: every file's declared size
// rounded up to whole blocks of `blockSize`, and one block per folder.
std::uint64_t DeclaredFootprint(const std::vector<CZipFileHeader>& headers,
                                std::uint64_t blockSize);

// The free space an extraction must leave beside its footprint: 8 MiB plus 1/32 of it, so a
// full unpack never fills the file system to the last byte.
std::uint64_t FreeSpaceMargin(std::uint64_t footprint);

// Throws CZipException(notEnoughSpace) when the footprint and its margin do not fit in the
// space free for the user on the file system of `destination`; fileError when that cannot be
// read.
void RefuseWhenSpaceIsShort(const std::vector<CZipFileHeader>& headers,
                            const std::string& destination);

}  // namespace zip
