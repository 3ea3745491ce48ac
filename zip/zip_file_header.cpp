/*
 * Interprets and serialises a central directory entry. The accessors work only from the stored
 * fields: names go to DecodeEntryName, and the entry type comes first from a Unix mode in the high
 * 16 bits of the external attributes, then the DOS directory bit, then a trailing separator. Times
 * prefer the extended-timestamp or NTFS extra blocks over the DOS date. CentralRecord and
 * LocalRecord write little-endian records through ByteWriter, and ParseCentral reads them back
 * through ByteReader. The ZIP64 rule must stay the same on both sides: a field written as all ones
 * has its 64-bit value in the ZIP64 block, in the order uncompressed size, compressed size,
 * offset, disk.
 */
#include "zip/zip_file_header.h"

#include <sys/stat.h>

#include <algorithm>

#include "zip/zip_format.h"
#include "zip/zip_name_codec.h"
#include "zip/zip_time.h"

namespace zip {
namespace {

bool IsUnixLike(std::uint8_t host) {
    // Only these hosts are trusted to keep a Unix mode in the upper half of the external
    // attributes.
    return host == kHostUnix || host == kHostMacOsX;
}

// Seconds between 1601-01-01 (Windows FILETIME epoch) and 1970-01-01.
constexpr std::int64_t kFileTimeEpochOffset = 11644473600LL;

}  // namespace

std::string CZipFileHeader::GetFileName() const {
    return DecodeEntryName(m_fileName, m_uFlag, GetSystemCompatibility(), m_extraField);
}

bool CZipFileHeader::IsDirectory() const {
    if (auto mode = GetUnixMode(); mode && S_ISDIR(*mode)) {
        return true;
    }
    if ((m_uExternalAttr & kDosDirectory) != 0) {
        return true;
    }
    // Tested on the stored bytes, so a trailing backslash also marks a folder.
    return !m_fileName.empty() && (m_fileName.back() == '/' || m_fileName.back() == '\\');
}

bool CZipFileHeader::IsEncrypted() const {
    // Both the traditional and the strong encryption bits count.
    return (m_uFlag & (kFlagEncrypted | kFlagStrongEncryption)) != 0;
}

std::optional<mode_t> CZipFileHeader::GetUnixMode() const {
    if (!IsUnixLike(GetSystemCompatibility())) {
        return std::nullopt;
    }
    // External attributes 0x41ED0000 give the mode 0x41ED, octal 040755, a directory with
    // rwxr-xr-x.
    const auto mode = static_cast<mode_t>(m_uExternalAttr >> 16);
    // Some writers claim Unix but leave the mode empty; that carries no information.
    if ((mode & S_IFMT) == 0) {
        return std::nullopt;
    }
    return mode;
}

bool CZipFileHeader::IsSpecialFile() const {
    auto mode = GetUnixMode();
    // With no usable mode, nothing counts as special.
    return mode && !S_ISREG(*mode) && !S_ISDIR(*mode);
}

std::time_t CZipFileHeader::GetModificationTime() const {
    if (auto ut = FindExtraBlock(m_extraField, kExtraExtendedTimestamp)) {
        ByteReader reader(*ut);
        // The extended timestamp begins with a flag byte; bit 0 says the modification time
        // follows.
        const std::uint8_t flags = reader.U8();
        // Read as signed 32 bits, so times before the Unix epoch come out negative.
        const auto mtime = static_cast<std::int32_t>(reader.U32());
        // A block shorter than 5 bytes leaves ok() false and is ignored.
        if (reader.ok() && (flags & 1) != 0) {
            return static_cast<std::time_t>(mtime);
        }
    }
    if (auto ntfs = FindExtraBlock(m_extraField, kExtraNtfs)) {
        ByteReader reader(*ntfs);
        // After 4 reserved bytes, the NTFS block is a list of tag, size and data attributes.
        reader.U32();  // reserved
        while (reader.remaining() >= 4) {
            const std::uint16_t tag = reader.U16();
            const std::uint16_t size = reader.U16();
            // A size past the block's end sets ok() false on the outer reader and ends the walk.
            ByteReader attribute(reader.Bytes(size));
            if (!reader.ok()) {
                break;
            }
            // Tag 1 holds three 64-bit FILETIMEs (24 bytes), of which the first is the
            // modification time.
            if (tag == 1 && size >= 24) {
                const std::uint64_t fileTime = attribute.U64();
                // FILETIME counts 100 ns units, so dividing by 10^7 gives seconds;
                // 116444736000000000 gives 11644473600 seconds, which maps to 0, the Unix epoch.
                return static_cast<std::time_t>(static_cast<std::int64_t>(fileTime / 10000000) -
                                                kFileTimeEpochOffset);
            }
        }
    }
    // With neither block present, the DOS fields are used.
    return FromDosDateTime(m_uModDate, m_uModTime);
}

std::string CZipFileHeader::CentralRecord() const {
    // The ZIP64 block holds, in this order, exactly the values whose field reads all ones.
    const bool bigUncompressed = m_uUncomprSize >= kMax32;
    const bool bigCompressed = m_uComprSize >= kMax32;
    const bool bigOffset = m_uOffset >= kMax32;
    std::string zip64;
    ByteWriter z(zip64);
    if (bigUncompressed) {
        z.U64(m_uUncomprSize);
    }
    if (bigCompressed) {
        z.U64(m_uComprSize);
    }
    if (bigOffset) {
        z.U64(m_uOffset);
    }
    // Any stored ZIP64 block is dropped so the one written matches the fields below; with no big
    // value, no block is written.
    std::string extra = WithoutExtraBlock(m_extraField, kExtraZip64);
    if (!zip64.empty()) {
        std::string block;
        ByteWriter b(block);
        b.U16(kExtraZip64);
        b.U16(static_cast<std::uint16_t>(zip64.size()));
        b.Bytes(zip64);
        // The new ZIP64 block goes in front of the other extra blocks.
        extra = block + extra;
    }
    const auto field32 = [](std::uint64_t value) {
        // A value of 4 GiB or more is written as all ones, pointing the reader to the ZIP64 block.
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, kMax32));
    };
    std::string out;
    ByteWriter w(out);
    w.U32(kCentralHeaderSignature);
    w.U16(m_uVersionMadeBy);
    // Version 4.5 is needed only when a ZIP64 block was written.
    w.U16(zip64.empty() ? m_uVersionNeeded : std::max(m_uVersionNeeded, kVersionNeededZip64));
    w.U16(m_uFlag);
    w.U16(m_uMethod);
    w.U16(m_uModTime);
    w.U16(m_uModDate);
    w.U32(m_uCrc32);
    w.U32(field32(m_uComprSize));
    w.U32(field32(m_uUncomprSize));
    w.U16(static_cast<std::uint16_t>(m_fileName.size()));
    w.U16(static_cast<std::uint16_t>(extra.size()));
    w.U16(static_cast<std::uint16_t>(m_comment.size()));
    w.U16(m_uDiskStart);
    w.U16(m_uInternalAttr);
    w.U32(m_uExternalAttr);
    w.U32(field32(m_uOffset));
    w.Bytes(m_fileName);
    w.Bytes(extra);
    w.Bytes(m_comment);
    return out;
}

std::string CZipFileHeader::LocalRecord(std::string_view localExtra, bool zip64Sizes) const {
    std::string out;
    ByteWriter w(out);
    w.U32(kLocalHeaderSignature);
    // With zip64Sizes, both size fields read all ones and the caller's localExtra must carry their
    // values.
    w.U16(zip64Sizes ? std::max(m_uVersionNeeded, kVersionNeededZip64) : m_uVersionNeeded);
    w.U16(m_uFlag);
    w.U16(m_uMethod);
    w.U16(m_uModTime);
    w.U16(m_uModDate);
    w.U32(m_uCrc32);
    w.U32(zip64Sizes ? kMax32 : static_cast<std::uint32_t>(m_uComprSize));
    w.U32(zip64Sizes ? kMax32 : static_cast<std::uint32_t>(m_uUncomprSize));
    w.U16(static_cast<std::uint16_t>(m_fileName.size()));
    w.U16(static_cast<std::uint16_t>(localExtra.size()));
    w.Bytes(m_fileName);
    w.Bytes(localExtra);
    return out;
}

std::optional<CZipFileHeader> CZipFileHeader::ParseCentral(ByteReader& reader) {
    CZipFileHeader h;
    // A wrong signature stops parsing before any field is read.
    if (reader.U32() != kCentralHeaderSignature) {
        return std::nullopt;
    }
    h.m_uVersionMadeBy = reader.U16();
    h.m_uVersionNeeded = reader.U16();
    h.m_uFlag = reader.U16();
    h.m_uMethod = reader.U16();
    h.m_uModTime = reader.U16();
    h.m_uModDate = reader.U16();
    h.m_uCrc32 = reader.U32();
    h.m_uComprSize = reader.U32();
    h.m_uUncomprSize = reader.U32();
    const std::uint16_t nameSize = reader.U16();
    const std::uint16_t extraSize = reader.U16();
    const std::uint16_t commentSize = reader.U16();
    h.m_uDiskStart = reader.U16();
    h.m_uInternalAttr = reader.U16();
    h.m_uExternalAttr = reader.U32();
    h.m_uOffset = reader.U32();
    h.m_fileName = std::string(reader.Bytes(nameSize));
    h.m_extraField = std::string(reader.Bytes(extraSize));
    h.m_comment = std::string(reader.Bytes(commentSize));
    // One check covers every read above, because ByteReader yields zeros and clears ok() once it
    // runs past the end.
    if (!reader.ok()) {
        return std::nullopt;
    }
    const bool bigUncompressed = h.m_uUncomprSize == kMax32;
    const bool bigCompressed = h.m_uComprSize == kMax32;
    const bool bigOffset = h.m_uOffset == kMax32;
    const bool bigDisk = h.m_uDiskStart == kMax16;
    // When no field is all ones, the extra field is not searched for ZIP64.
    if (!(bigUncompressed || bigCompressed || bigOffset || bigDisk)) {
        return h;
    }
    // All ones without a ZIP64 block is taken as the value itself, as other readers do.
    const auto block = FindExtraBlock(h.m_extraField, kExtraZip64);
    if (!block) {
        return h;
    }
    ByteReader zip64(*block);
    // Only the announced values are present, in fixed order; if just the offset is all ones, the
    // block starts with the offset.
    if (bigUncompressed) {
        h.m_uUncomprSize = zip64.U64();
    }
    if (bigCompressed) {
        h.m_uComprSize = zip64.U64();
    }
    if (bigOffset) {
        h.m_uOffset = zip64.U64();
    }
    if (bigDisk) {
        // The ZIP64 disk number is 32 bits but the field is 16, so larger values are clamped to
        // kMax16.
        const std::uint32_t disk = zip64.U32();
        h.m_uDiskStart = static_cast<std::uint16_t>(std::min<std::uint32_t>(disk, kMax16));
    }
    // A ZIP64 block too short for the announced values rejects the whole record.
    if (!zip64.ok()) {
        return std::nullopt;
    }
    return h;
}

}  // namespace zip
