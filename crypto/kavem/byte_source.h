// Sequential byte input for the envelope reader: files, memory, and a buffered reader on top that
// hands out small headers and large content pieces without copying.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kavem {

class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Reads up to `size` bytes: the count, 0 at the end, -1 on a read error.
    virtual std::ptrdiff_t Read(unsigned char* buffer, std::size_t size) = 0;
    // Bytes of the underlying file consumed so far (for progress).
    virtual std::uint64_t Consumed() const = 0;
    // True when the last failure was an error of the underlying input (not of its content).
    virtual bool InputFailed() const { return false; }
};

// Reads a file descriptor it owns.
class FileSource : public ByteSource {
  public:
    explicit FileSource(int fd) : fd_(fd) {}
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    std::ptrdiff_t Read(unsigned char* buffer, std::size_t size) override;
    std::uint64_t Consumed() const override { return consumed_; }
    bool InputFailed() const override { return failed_; }

  private:
    int fd_;
    std::uint64_t consumed_ = 0;
    bool failed_ = false;
};

// Reads bytes it does not own (they must outlive the source).
class MemorySource : public ByteSource {
  public:
    explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
    std::ptrdiff_t Read(unsigned char* buffer, std::size_t size) override;
    std::uint64_t Consumed() const override { return position_; }

  private:
    std::string_view bytes_;
    std::size_t position_ = 0;
};

// A read-ahead buffer over a source. Peek and Take look at buffered bytes; Fill refills.
class BufferedReader {
  public:
    explicit BufferedReader(std::unique_ptr<ByteSource> source, std::size_t capacity = 1 << 20);

    // Makes at least `count` bytes available (fewer at the end of input); the number available.
    std::size_t Ensure(std::size_t count);
    // The bytes available now (without reading).
    const unsigned char* data() const { return buffer_.data() + begin_; }
    std::size_t available() const { return end_ - begin_; }
    // Drops `count` available bytes.
    void Consume(std::size_t count);
    // Reads one byte; false at the end.
    bool ReadByte(unsigned char& byte);
    // Appends exactly `count` bytes to `out`; false when the input ends first.
    bool ReadInto(std::uint64_t count, std::string& out);
    // Skips exactly `count` bytes; false when the input ends first.
    bool Skip(std::uint64_t count);

    // Offset of the next byte in the decoded stream.
    std::uint64_t position() const { return position_; }
    // Bytes of the file consumed (including read-ahead).
    std::uint64_t consumed() const { return source_->Consumed(); }
    bool inputFailed() const { return source_->InputFailed(); }
    ByteSource& source() { return *source_; }

  private:
    std::unique_ptr<ByteSource> source_;
    std::vector<unsigned char> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::uint64_t position_ = 0;
    bool atEnd_ = false;
    bool readError_ = false;
};

}  // namespace kavem
