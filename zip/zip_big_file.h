#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace zip {

// An archive file accessed by offset (pread/pwrite), so reads never disturb the write position.
// Every failure throws CZipException(fileError).
class CZipBigFile {
  public:
    enum class Mode {
        read,       // existing file, read only
        readWrite,  // existing file, read and write
        create,     // created or truncated, read and write, mode 0600 (it holds plain data)
    };

    CZipBigFile() = default;
    ~CZipBigFile();
    CZipBigFile(const CZipBigFile&) = delete;
    CZipBigFile& operator=(const CZipBigFile&) = delete;

    void Open(const std::string& path, Mode mode);
    // Closes the file; a failing close (e.g. a delayed write error) throws.
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // Reads up to `size` bytes; fewer only at the end of the file.
    std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const;
    void WriteAt(std::uint64_t offset, const void* data, std::size_t size);
    std::uint64_t Size() const;
    void Truncate(std::uint64_t size);

    const std::string& path() const { return path_; }

  private:
    int fd_ = -1;
    std::string path_;
};

}  // namespace zip
