/*
 * Guards an extraction before it starts. RefuseOverlappingEntries reads each entry's local header
 * through the storage to learn where its data ends, sorts the resulting byte ranges by start and
 * throws at the first range that begins inside the one before it. RefuseWhenSpaceIsShort asks
 * statvfs for the destination's block size and free blocks, rounds the declared sizes to that
 * block size with DeclaredFootprint, adds FreeSpaceMargin, and throws when the sum exceeds the
 * free space. Every sum goes through AddSaturating, so huge declared sizes stop at the 64-bit
 * maximum instead of wrapping to small numbers.
 */
#include "zip/zip_extract_limits.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <limits>

#include "zip/zip_exception.h"
#include "zip/zip_format.h"
#include "zip/zip_storage.h"

namespace zip {
namespace {

constexpr std::uint64_t kMaxBytes = std::numeric_limits<std::uint64_t>::max();

// Clamps at kMaxBytes instead of wrapping: (max - 10) + 20 yields max, so a huge declared size
// still compares as too big.
std::uint64_t AddSaturating(std::uint64_t a, std::uint64_t b) {
    return a > kMaxBytes - b ? kMaxBytes : a + b;
}

struct EntryRange {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;  // one past the last byte of its data
    std::size_t index = 0;
};

}  // namespace

void RefuseOverlappingEntries(CZipStorage& storage, const std::vector<CZipFileHeader>& headers) {
    std::vector<EntryRange> ranges;
    ranges.reserve(headers.size());
    std::string local(kLocalHeaderSize, '\0');
    for (std::size_t i = 0; i < headers.size(); ++i) {
        const CZipFileHeader& header = headers[i];
        // Until the local header is read, the range covers only its fixed 30 bytes; that range is
        // kept when the read comes up short.
        EntryRange range{header.m_uOffset, header.m_uOffset + kLocalHeaderSize, i};
        if (storage.ReadAt(header.m_uOffset, local.data(), local.size()) == local.size()) {
            ByteReader reader(local);
            // The name and extra lengths sit at offsets 26 and 28 of the local header, so the
            // first 26 bytes are skipped.
            reader.Bytes(26);
            const std::uint16_t nameSize = reader.U16();
            const std::uint16_t extraSize = reader.U16();
            // Offset 100, name 8, extra 0 and compressed size 50 give the range 100 to 188.
            range.end = AddSaturating(range.end + nameSize + extraSize, header.m_uComprSize);
        }
        ranges.push_back(range);
    }
    // Once sorted by start, each range needs checking only against the one before it.
    std::sort(ranges.begin(), ranges.end(),
              [](const EntryRange& a, const EntryRange& b) { return a.begin < b.begin; });
    for (std::size_t i = 1; i < ranges.size(); ++i) {
        // Two central records pointing at the same offset are caught here, since the second starts
        // before the first one's end.
        if (ranges[i].begin < ranges[i - 1].end) {
            throw CZipException(CZipException::overlappingEntries,
                                "entries " + std::to_string(ranges[i - 1].index) + " and " +
                                    std::to_string(ranges[i].index) +
                                    " share their data (refused as a zip bomb)",
                                0, storage.path());
        }
    }
}

std::uint64_t DeclaredFootprint(const std::vector<CZipFileHeader>& headers,
                                std::uint64_t blockSize) {
    // A block size of 0 would divide by zero below, so it is treated as 1.
    blockSize = std::max<std::uint64_t>(blockSize, 1);
    std::uint64_t total = 0;
    for (const auto& header : headers) {
        if (header.IsDirectory()) {
            // A folder counts as one block, whatever its declared size.
            total = AddSaturating(total, blockSize);
            continue;
        }
        const std::uint64_t size = header.m_uUncomprSize;
        // Rounds up to whole blocks: 5000 bytes with 4096-byte blocks give 2 blocks, 8192 bytes.
        const std::uint64_t blocks = size / blockSize + (size % blockSize != 0 ? 1 : 0);
        // Tests whether blocks * blockSize would pass 2^64 before multiplying; if it would, the
        // total saturates.
        total =
            blocks > kMaxBytes / blockSize ? kMaxBytes : AddSaturating(total, blocks * blockSize);
    }
    return total;
}

std::uint64_t FreeSpaceMargin(std::uint64_t footprint) {
    // 8 << 20 is 8 MiB; a 320 MiB footprint gives a margin of 8 + 10 = 18 MiB.
    return AddSaturating(8ull << 20, footprint / 32);
}

void RefuseWhenSpaceIsShort(const std::vector<CZipFileHeader>& headers,
                            const std::string& destination) {
    struct statvfs fs {};
    if (::statvfs(destination.c_str(), &fs) != 0) {
        ThrowFileError("cannot read the free space of", destination);
    }
    // f_bavail is counted in f_frsize units; f_bsize is used when f_frsize reads 0.
    const std::uint64_t block = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
    // f_bavail counts only the blocks free to unprivileged users, not the reserve kept for root.
    const std::uint64_t available = static_cast<std::uint64_t>(fs.f_bavail) * block;
    // The footprint is rounded to the same block size in which the free space is counted.
    const std::uint64_t footprint = DeclaredFootprint(headers, block);
    const std::uint64_t needed = AddSaturating(footprint, FreeSpaceMargin(footprint));
    if (needed > available) {
        throw CZipException(CZipException::notEnoughSpace,
                            "the archive declares " + std::to_string(footprint) +
                                " bytes; with the margin they do not fit in the " +
                                std::to_string(available) + " bytes free in " + destination,
                            0, destination);
    }
}

}  // namespace zip
