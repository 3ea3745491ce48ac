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

[[noreturn]] void SplitArchive(const CZipStorage& storage) {
    throw CZipException(CZipException::multiVolume, "split archives are not supported", 0,
                        storage.path());
}

// What the end records say about the directory, from the ZIP64 record when there is one.
struct EndRecord {
    std::uint64_t position = 0;  // of the record the directory ends before
    std::uint32_t disk = 0;
    std::uint32_t directoryDisk = 0;
    std::uint64_t entriesOnDisk = 0;
    std::uint64_t entries = 0;
    std::uint64_t directorySize = 0;
    std::uint64_t directoryOffset = 0;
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

// Reads `size` bytes at `offset`; empty when the file ends before.
std::string ReadBytes(CZipStorage& storage, std::uint64_t offset, std::size_t size) {
    std::string bytes(size, '\0');
    if (storage.ReadAt(offset, bytes.data(), size) != size) {
        return {};
    }
    return bytes;
}

// When a ZIP64 locator stands right before the end record, replaces the end record's
// directory fields with those of the ZIP64 end record it points at. The record is looked for
// where the locator says and, for archives with data in front, right before the locator.
void ApplyZip64EndRecord(CZipStorage& storage, EndRecord& end) {
    if (end.position < kZip64LocatorSize) {
        return;
    }
    const std::uint64_t locatorPosition = end.position - kZip64LocatorSize;
    const std::string locatorBytes = ReadBytes(storage, locatorPosition, kZip64LocatorSize);
    ByteReader locator(locatorBytes);
    if (locatorBytes.empty() || locator.U32() != kZip64LocatorSignature) {
        return;
    }
    const std::uint32_t recordDisk = locator.U32();
    const std::uint64_t recordOffset = locator.U64();
    const std::uint32_t totalDisks = locator.U32();
    if (recordDisk != 0 || totalDisks > 1) {
        SplitArchive(storage);
    }
    std::uint64_t candidates[] = {recordOffset, locatorPosition >= kZip64EndOfCentralDirSize
                                                    ? locatorPosition - kZip64EndOfCentralDirSize
                                                    : recordOffset};
    for (const std::uint64_t position : candidates) {
        if (position >= locatorPosition) {
            continue;
        }
        const std::string bytes = ReadBytes(storage, position, kZip64EndOfCentralDirSize);
        ByteReader record(bytes);
        if (bytes.empty() || record.U32() != kZip64EndOfCentralDirSignature) {
            continue;
        }
        record.U64();  // size of the rest of the record
        record.U16();  // version made by
        record.U16();  // version needed
        end.disk = record.U32();
        end.directoryDisk = record.U32();
        end.entriesOnDisk = record.U64();
        end.entries = record.U64();
        end.directorySize = record.U64();
        end.directoryOffset = record.U64();
        end.position = position;
        return;
    }
    Damaged(storage, "ZIP64 end record missing");
}

}  // namespace

void CZipCentralDir::Clear() {
    headers_.clear();
    start_ = 0;
    comment_.clear();
}

void CZipCentralDir::Read(CZipStorage& storage) {
    Clear();
    EndRecord end = FindEndRecord(storage);
    ApplyZip64EndRecord(storage, end);
    if (end.disk != 0 || end.directoryDisk != 0 || end.entriesOnDisk != end.entries) {
        SplitArchive(storage);
    }
    if (end.directorySize > end.position ||
        end.directoryOffset > end.position - end.directorySize) {
        Damaged(storage, "central directory beyond its end record");
    }
    if (end.entries > end.directorySize / kCentralHeaderSize) {
        Damaged(storage, "more entries than the directory holds");
    }
    const std::uint64_t declaredEnd = end.directoryOffset + end.directorySize;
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
    for (std::uint64_t i = 0; i < end.entries; ++i) {
        auto header = CZipFileHeader::ParseCentral(reader);
        if (!header) {
            Damaged(storage, "central record " + std::to_string(i) + " is cut or malformed");
        }
        if (header->m_uDiskStart != 0) {
            SplitArchive(storage);
        }
        header->m_uOffset += offsetShift;
        if (header->m_uOffset >= start || start - header->m_uOffset < kLocalHeaderSize) {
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
    const std::uint64_t count = headers_.size();
    std::string out;
    ByteWriter w(out);
    // Values that do not fit the classic end record move to the ZIP64 end record; the classic
    // one then carries all ones in their place.
    if (count >= kMax16 || directorySize >= kMax32 || directoryStart >= kMax32) {
        const std::uint64_t recordStart = storage.Position();
        w.U32(kZip64EndOfCentralDirSignature);
        w.U64(kZip64EndOfCentralDirSize - 12);
        w.U16(kVersionMadeByZip64);
        w.U16(kVersionNeededZip64);
        w.U32(0);
        w.U32(0);
        w.U64(count);
        w.U64(count);
        w.U64(directorySize);
        w.U64(directoryStart);
        w.U32(kZip64LocatorSignature);
        w.U32(0);
        w.U64(recordStart);
        w.U32(1);
    }
    w.U32(kEndOfCentralDirSignature);
    w.U16(0);
    w.U16(0);
    w.U16(static_cast<std::uint16_t>(std::min<std::uint64_t>(count, kMax16)));
    w.U16(static_cast<std::uint16_t>(std::min<std::uint64_t>(count, kMax16)));
    w.U32(static_cast<std::uint32_t>(std::min<std::uint64_t>(directorySize, kMax32)));
    w.U32(static_cast<std::uint32_t>(std::min<std::uint64_t>(directoryStart, kMax32)));
    w.U16(static_cast<std::uint16_t>(comment_.size()));
    w.Bytes(comment_);
    storage.Write(out.data(), out.size());
}

}  // namespace zip
