/*
 * Buffers appended archive bytes in memory and writes them to the file at a tracked offset. Reads,
 * patches, size queries and repositioning flush first, so they always see every byte written so
 * far.
 */
#include "zip/zip_storage.h"

#include <cstring>

namespace zip {

void CZipStorage::Open(const std::string& path, CZipBigFile::Mode mode) {
    file_.Open(path, mode);
    writeOffset_ = 0;
    buffer_.clear();
    buffer_.reserve(kWriteBufferSize);
}

void CZipStorage::Close() {
    if (!file_.IsOpen()) {
        return;
    }
    try {
        Flush();
    } catch (...) {
        // The file is released before the flush error propagates, so a failed Close does not leave
        // it open.
        Abandon();
        throw;
    }
    file_.Close();
}

void CZipStorage::Abandon() noexcept {
    buffer_.clear();
    try {
        file_.Close();
    } catch (...) {
        // The file is already being given up; the close error adds nothing.
    }
}

void CZipStorage::SetPosition(std::uint64_t offset) {
    Flush();
    writeOffset_ = offset;
}

void CZipStorage::Write(const void* data, std::size_t size) {
    const auto* in = static_cast<const unsigned char*>(data);
    // Example: with 60,000 bytes buffered, a 10,000-byte write would reach 70,000, so the 60,000
    // are flushed first and the 10,000 are then buffered; only a write of at least 65,535 bytes
    // bypasses the buffer.
    if (buffer_.size() + size > kWriteBufferSize) {
        Flush();
        if (size >= kWriteBufferSize) {
            file_.WriteAt(writeOffset_, in, size);
            writeOffset_ += size;
            return;
        }
    }
    buffer_.insert(buffer_.end(), in, in + size);
}

void CZipStorage::Flush() {
    if (buffer_.empty()) {
        return;
    }
    file_.WriteAt(writeOffset_, buffer_.data(), buffer_.size());
    writeOffset_ += buffer_.size();
    buffer_.clear();
}

void CZipStorage::PatchAt(std::uint64_t offset, const void* data, std::size_t size) {
    Flush();
    file_.WriteAt(offset, data, size);
}

void CZipStorage::TruncateAt(std::uint64_t offset) {
    // Pending bytes are discarded, not flushed, so none of them reach the file after the cut.
    buffer_.clear();
    file_.Truncate(offset);
    writeOffset_ = offset;
}

std::size_t CZipStorage::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) {
    Flush();
    return file_.ReadAt(offset, buffer, size);
}

std::uint64_t CZipStorage::FileSize() {
    Flush();
    return file_.Size();
}

}  // namespace zip
