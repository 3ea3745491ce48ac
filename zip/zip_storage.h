#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zip/zip_big_file.h"

namespace zip {

// The archive's storage: the file plus a write buffer of 65,535 bytes. Writing appends at the
// write position; reads and patches go to the file by offset (pending writes are flushed first
// so they always see the current bytes).
class CZipStorage {
  public:
    static constexpr std::size_t kWriteBufferSize = 65535;

    void Open(const std::string& path, CZipBigFile::Mode mode);
    // Flushes and closes; throws when a pending write fails.
    void Close();
    // Drops pending writes and closes without throwing (used after an error).
    void Abandon() noexcept;
    bool IsOpen() const { return file_.IsOpen(); }

    // Offset at which the next Write lands.
    std::uint64_t Position() const { return writeOffset_ + buffer_.size(); }
    // Moves the write position (flushing pending writes first).
    void SetPosition(std::uint64_t offset);
    void Write(const void* data, std::size_t size);
    void Flush();
    // Overwrites bytes already written, e.g. the sizes in a local header.
    void PatchAt(std::uint64_t offset, const void* data, std::size_t size);
    // Cuts the file at `offset` and moves the write position there.
    void TruncateAt(std::uint64_t offset);

    std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t size);
    std::uint64_t FileSize();
    const std::string& path() const { return file_.path(); }

  private:
    CZipBigFile file_;
    std::uint64_t writeOffset_ = 0;  // file offset of buffer_[0]
    std::vector<unsigned char> buffer_;
};

}  // namespace zip
