/*
 * Supplies bytes sequentially: FileSource reads an owned descriptor, MemorySource copies from a
 * borrowed view, and BufferedReader keeps the unread window [begin_, end_) of its buffer. Ensure
 * compacts that window to the front and refills it from the source. Consume advances begin_ and
 * position_. ReadByte, ReadInto and Skip are loops of Ensure then Consume. Once the source returns
 * 0 or -1, atEnd_ stays set and the source is never read again.
 */
#include "crypto/kavem/byte_source.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kavem {

// A negative descriptor is treated as none and is not closed.
FileSource::~FileSource() {
    if (fd_ >= 0)
        close(fd_);
}

std::ptrdiff_t FileSource::Read(unsigned char* buffer, std::size_t size) {
    for (;;) {
        // Reads interrupted by a signal are retried. A real error sets failed_ for InputFailed,
        // and 0 at the end is passed through.
        ssize_t n = read(fd_, buffer, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            failed_ = true;
            return -1;
        }
        consumed_ += static_cast<std::uint64_t>(n);
        return n;
    }
}

std::ptrdiff_t MemorySource::Read(unsigned char* buffer, std::size_t size) {
    // position_ never passes bytes_.size(), so the subtraction cannot wrap; at the end count is 0
    // and nothing is copied.
    std::size_t count = std::min(size, bytes_.size() - position_);
    std::memcpy(buffer, bytes_.data() + position_, count);
    position_ += count;
    return static_cast<std::ptrdiff_t>(count);
}

BufferedReader::BufferedReader(std::unique_ptr<ByteSource> source, std::size_t capacity)
    : source_(std::move(source)), buffer_(std::max<std::size_t>(capacity, 64)) {}

std::size_t BufferedReader::Ensure(std::size_t count) {
    // A request larger than the buffer is cut to its size; ReadInto and Skip loop to move more.
    count = std::min(count, buffer_.size());
    if (available() >= count || atEnd_)
        return available();
    // Moves the unread bytes to the front so the whole remaining capacity is free for the next
    // read.
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, available());
        end_ -= begin_;
        begin_ = 0;
    }
    while (available() < count && !atEnd_) {
        std::ptrdiff_t n = source_->Read(buffer_.data() + end_, buffer_.size() - end_);
        // Both end of file and a read error end the input; readError_ records which one it was.
        if (n <= 0) {
            atEnd_ = true;
            readError_ = n < 0;
            break;
        }
        end_ += static_cast<std::size_t>(n);
    }
    return available();
}

void BufferedReader::Consume(std::size_t count) {
    count = std::min(count, available());
    begin_ += count;
    position_ += count;
    // Resetting an empty window lets the next Ensure skip the memmove.
    if (begin_ == end_)
        begin_ = end_ = 0;
}

bool BufferedReader::ReadByte(unsigned char& byte) {
    if (Ensure(1) < 1)
        return false;
    byte = data()[0];
    Consume(1);
    return true;
}

bool BufferedReader::ReadInto(std::uint64_t count, std::string& out) {
    while (count > 0) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(count, buffer_.size()));
        // When the input ends partway, the bytes already appended stay in out and the next Ensure
        // returns 0.
        std::size_t have = Ensure(want);
        if (have == 0)
            return false;
        std::size_t take = std::min<std::size_t>(have, want);
        out.append(reinterpret_cast<const char*>(data()), take);
        Consume(take);
        count -= take;
    }
    return true;
}

bool BufferedReader::Skip(std::uint64_t count) {
    while (count > 0) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(count, buffer_.size()));
        std::size_t have = Ensure(want);
        if (have == 0)
            return false;
        std::size_t take = std::min<std::size_t>(have, want);
        Consume(take);
        count -= take;
    }
    return true;
}

}  // namespace kavem
