#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

namespace zip {

class CZipFileHeader;
class CZipStorage;

// Where an entry's data starts: after its local header, whose signature is checked. The data
// must end before `dataAreaEnd` (the central directory). Throws CZipException(badData).
std::uint64_t LocateEntryData(CZipStorage& storage, const CZipFileHeader& header,
                              std::uint64_t dataAreaEnd);

struct EntryDataResult {
    bool completed = false;  // false: the progress function stopped
    std::uint32_t crc = 0;   // CRC-32 of the data produced
};

// Streams the uncompressed data of a stored or deflated entry to `sink` in pieces of at most
// `bufferSize` bytes, calling `progress(bytesDone)` after each; progress returning false stops.
// The data must be exactly as long as the header declares, compressed and uncompressed: data
// that runs short or leaves compressed bytes over throws CZipException(badData), data that
// expands beyond its size CZipException(sizeExceeded) before any byte past it is delivered.
// The CRC is computed, not checked.
EntryDataResult ReadEntryData(CZipStorage& storage, const CZipFileHeader& header,
                              std::uint64_t dataOffset, std::size_t bufferSize,
                              const std::function<void(const unsigned char*, std::size_t)>& sink,
                              const std::function<bool(std::uint64_t)>& progress);

}  // namespace zip
