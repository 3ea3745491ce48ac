#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zip {

// Record signatures and fixed sizes of the PKWARE format.
inline constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
inline constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
inline constexpr std::uint32_t kEndOfCentralDirSignature = 0x06054b50;
inline constexpr std::uint32_t kZip64EndOfCentralDirSignature = 0x06064b50;
inline constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;

inline constexpr std::size_t kLocalHeaderSize = 30;
inline constexpr std::size_t kCentralHeaderSize = 46;
inline constexpr std::size_t kEndOfCentralDirSize = 22;
inline constexpr std::size_t kZip64LocatorSize = 20;
inline constexpr std::size_t kZip64EndOfCentralDirSize = 56;

// All ones in a 16- or 32-bit field: the value is in the ZIP64 records instead.
inline constexpr std::uint32_t kMax32 = 0xFFFFFFFFu;
inline constexpr std::uint16_t kMax16 = 0xFFFF;
// Files from this size on get ZIP64 sizes in their local header: their compressed size is not
// known when the header is written and could pass 4 GiB.
inline constexpr std::uint64_t kZip64LocalThreshold = 0xFF000000u;

// "Version made by" (Unix, 3.0) and the version needed for ZIP64 fields (4.5).
inline constexpr std::uint16_t kVersionMadeBy = (3 << 8) | 30;
inline constexpr std::uint16_t kVersionMadeByZip64 = (3 << 8) | 45;
inline constexpr std::uint16_t kVersionNeededZip64 = 45;

// General-purpose flag bits.
inline constexpr std::uint16_t kFlagEncrypted = 0x0001;
inline constexpr std::uint16_t kFlagDataDescriptor = 0x0008;
inline constexpr std::uint16_t kFlagStrongEncryption = 0x0040;
inline constexpr std::uint16_t kFlagUtf8 = 0x0800;

// Compression methods this code reads and writes.
inline constexpr std::uint16_t kMethodStored = 0;
inline constexpr std::uint16_t kMethodDeflate = 8;

// Host systems in the high byte of "version made by".
inline constexpr std::uint8_t kHostMsDos = 0;
inline constexpr std::uint8_t kHostUnix = 3;
inline constexpr std::uint8_t kHostNtfs = 10;
inline constexpr std::uint8_t kHostVfat = 14;
inline constexpr std::uint8_t kHostMacOsX = 19;

// Extra-field block ids.
inline constexpr std::uint16_t kExtraZip64 = 0x0001;
inline constexpr std::uint16_t kExtraNtfs = 0x000a;
inline constexpr std::uint16_t kExtraExtendedTimestamp = 0x5455;
inline constexpr std::uint16_t kExtraUnicodePath = 0x7075;

// DOS attribute bits in the low byte of the external attributes.
inline constexpr std::uint32_t kDosReadOnly = 0x01;
inline constexpr std::uint32_t kDosDirectory = 0x10;
inline constexpr std::uint32_t kDosArchive = 0x20;

// Appends little-endian fields to a byte string.
class ByteWriter {
  public:
    explicit ByteWriter(std::string& out) : out_(out) {}
    void U8(std::uint8_t v) { out_.push_back(static_cast<char>(v)); }
    void U16(std::uint16_t v) {
        U8(static_cast<std::uint8_t>(v));
        U8(static_cast<std::uint8_t>(v >> 8));
    }
    void U32(std::uint32_t v) {
        U16(static_cast<std::uint16_t>(v));
        U16(static_cast<std::uint16_t>(v >> 16));
    }
    void U64(std::uint64_t v) {
        U32(static_cast<std::uint32_t>(v));
        U32(static_cast<std::uint32_t>(v >> 32));
    }
    void Bytes(std::string_view bytes) { out_.append(bytes); }

  private:
    std::string& out_;
};

// Reads little-endian fields from a byte range; reading past the end leaves ok() false and
// yields zeros, so a parser checks ok() once after a group of fields.
class ByteReader {
  public:
    explicit ByteReader(std::string_view data) : data_(data) {}
    std::uint8_t U8() {
        if (pos_ + 1 > data_.size()) {
            ok_ = false;
            return 0;
        }
        return static_cast<std::uint8_t>(data_[pos_++]);
    }
    std::uint16_t U16() {
        const std::uint16_t lo = U8();
        const std::uint16_t hi = U8();
        return static_cast<std::uint16_t>(lo | (hi << 8));
    }
    std::uint32_t U32() {
        const std::uint32_t lo = U16();
        const std::uint32_t hi = U16();
        return lo | (hi << 16);
    }
    std::uint64_t U64() {
        const std::uint64_t lo = U32();
        const std::uint64_t hi = U32();
        return lo | (hi << 32);
    }
    std::string_view Bytes(std::size_t size) {
        if (size > data_.size() - pos_) {
            ok_ = false;
            pos_ = data_.size();
            return {};
        }
        std::string_view out = data_.substr(pos_, size);
        pos_ += size;
        return out;
    }
    bool ok() const { return ok_; }
    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return data_.size() - pos_; }

  private:
    std::string_view data_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

// The data of the first extra-field block with `id`, or nullopt. A malformed extra field ends
// the search instead of being read past its end.
std::optional<std::string_view> FindExtraBlock(std::string_view extra, std::uint16_t id);

// `extra` without its blocks of `id` (a malformed tail is dropped too).
std::string WithoutExtraBlock(std::string_view extra, std::uint16_t id);

}  // namespace zip
