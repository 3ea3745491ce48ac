#include "zip/zip_central_dir.h"

#include <algorithm>

#include "zip/zip_exception.h"
#include "zip/zip_format.h"
#include "zip/zip_storage.h"

namespace zip {
namespace {

[[noreturn]] void Damaged(const CZipStorage& storage, const std::string& what) {
    throw CZipException(CZipException::badArchive, "damaged archive (" + what + ")", 0,
                        storage.path());
}

struct EndRecord {
    std::uint64_t position = 0;
    std::uint16_t disk = 0;
    std::uint16_t directoryDisk = 0;
    std::uint16_t entriesOnDisk = 0;
    std::uint16_t entries = 0;
    std::uint32_t directorySize = 0;
    std::uint32_t directoryOffset = 0;
    std::string comment;
};

// Searches the last 64 KiB + 22 bytes backwards for an end record whose comment fits in the
// file.
EndRecord FindEndRecord(CZipStorage& storage) {
    const std::uint64_t fileSize = storage.FileSize();
    if (fileSize < kEndOfCentralDirSize) {
        throw CZipException(CZipException::badArchive, "not a ZIP archive (too short)", 0,
                            storage.path());
    }
    const std::uint64_t tailSize = std::min<std::uint64_t>(fileSize, 0xFFFF + kEndOfCentralDirSize);
    const std::uint64_t tailStart = fileSize - tailSize;
    std::string tail(tailSize, '\0');
    if (storage.ReadAt(tailStart, tail.data(), tail.size()) != tail.size()) {
        Damaged(storage, "short read");
    }
    for (std::size_t pos = tail.size() - kEndOfCentralDirSize + 1; pos-- > 0;) {
        ByteReader reader(std::string_view(tail).substr(pos));
        if (reader.U32() != kEndOfCentralDirSignature) {
            continue;
        }
        EndRecord end;
        end.position = tailStart + pos;
        end.disk = reader.U16();
        end.directoryDisk = reader.U16();
        end.entriesOnDisk = reader.U16();
        end.entries = reader.U16();
        end.directorySize = reader.U32();
        end.directoryOffset = reader.U32();
        const std::uint16_t commentSize = reader.U16();
        if (commentSize > reader.remaining()) {
            continue;
        }
        end.comment = std::string(reader.Bytes(commentSize));
        return end;
    }
    throw CZipException(CZipException::badArchive, "not a ZIP archive (no end record)", 0,
                        storage.path());
}

bool HasZip64Locator(CZipStorage& storage, std::uint64_t endPosition) {
    if (endPosition < kZip64LocatorSize) {
        return false;
    }
    std::string bytes(4, '\0');
    if (storage.ReadAt(endPosition - kZip64LocatorSize, bytes.data(), 4) != 4) {
        return false;
    }
    return ByteReader(bytes).U32() == kZip64LocatorSignature;
}

}  // namespace

void CZipCentralDir::Clear() {
    headers_.clear();
    start_ = 0;
    comment_.clear();
}

void CZipCentralDir::Read(CZipStorage& storage) {
    Clear();
    const EndRecord end = FindEndRecord(storage);
    if (HasZip64Locator(storage, end.position) || end.directorySize == kMax32 ||
        end.directoryOffset == kMax32) {
        throw CZipException(CZipException::zip64, "ZIP64 archives are not supported", 0,
                            storage.path());
    }
    if (end.disk != 0 || end.directoryDisk != 0 || end.entriesOnDisk != end.entries) {
        throw CZipException(CZipException::multiVolume, "split archives are not supported", 0,
                            storage.path());
    }
    const std::uint64_t declaredEnd =
        static_cast<std::uint64_t>(end.directoryOffset) + end.directorySize;
    if (declaredEnd > end.position) {
        Damaged(storage, "central directory beyond its end record");
    }
    std::string directory(end.directorySize, '\0');
    // Data in front of the archive (a self-extractor stub) shifts every offset by the same
    // amount; the directory then starts that much later than it says.
    const std::uint64_t shift = end.position - declaredEnd;
    std::uint64_t start = end.directoryOffset;
    auto startsWithSignature = [&](std::uint64_t offset) {
        if (end.entries == 0) {
            return true;
        }
        return storage.ReadAt(offset, directory.data(), directory.size()) == directory.size() &&
               directory.size() >= 4 && ByteReader(directory).U32() == kCentralHeaderSignature;
    };
    std::uint64_t offsetShift = 0;
    if (!startsWithSignature(start)) {
        if (shift == 0 || !startsWithSignature(start + shift)) {
            Damaged(storage, "no central record where the directory should start");
        }
        start += shift;
        offsetShift = shift;
    }
    ByteReader reader(directory);
    headers_.reserve(end.entries);
    for (std::size_t i = 0; i < end.entries; ++i) {
        auto header = CZipFileHeader::ParseCentral(reader);
        if (!header) {
            Damaged(storage, "central record " + std::to_string(i) + " is cut or malformed");
        }
        if (header->m_uComprSize == kMax32 || header->m_uUncomprSize == kMax32 ||
            header->m_uOffset == kMax32 || header->m_uDiskStart == 0xFFFF) {
            throw CZipException(CZipException::zip64, "ZIP64 entries are not supported", 0,
                                storage.path());
        }
        if (header->m_uDiskStart != 0) {
            throw CZipException(CZipException::multiVolume, "split archives are not supported", 0,
                                storage.path());
        }
        header->m_uOffset += offsetShift;
        if (header->m_uOffset + kLocalHeaderSize > start) {
            Damaged(storage, "entry " + std::to_string(i) + " starts inside the directory");
        }
        headers_.push_back(std::move(*header));
    }
    start_ = start;
    comment_ = end.comment;
}

void CZipCentralDir::Write(CZipStorage& storage) const {
    const std::uint64_t directoryStart = storage.Position();
    for (const auto& header : headers_) {
        const std::string record = header.CentralRecord();
        storage.Write(record.data(), record.size());
    }
    const std::uint64_t directorySize = storage.Position() - directoryStart;
    if (directoryStart > kMax32 || directorySize > kMax32 || headers_.size() > kMaxEntries) {
        throw CZipException(CZipException::archiveTooLarge,
                            "the archive exceeds the limits of the ZIP format", 0, storage.path());
    }
    std::string out;
    ByteWriter w(out);
    w.U32(kEndOfCentralDirSignature);
    w.U16(0);
    w.U16(0);
    w.U16(static_cast<std::uint16_t>(headers_.size()));
    w.U16(static_cast<std::uint16_t>(headers_.size()));
    w.U32(static_cast<std::uint32_t>(directorySize));
    w.U32(static_cast<std::uint32_t>(directoryStart));
    w.U16(static_cast<std::uint16_t>(comment_.size()));
    w.Bytes(comment_);
    storage.Write(out.data(), out.size());
}

}  // namespace zip
