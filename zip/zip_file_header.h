#pragma once
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace zip {

class ByteReader;

// One entry as the format stores it in the central directory. The fields keep the stored
// values; the accessors interpret them (name decoding, attributes, times).
class CZipFileHeader {
  public:
    std::uint16_t m_uVersionMadeBy = 0;
    std::uint16_t m_uVersionNeeded = 20;
    std::uint16_t m_uFlag = 0;
    std::uint16_t m_uMethod = 0;
    std::uint16_t m_uModTime = 0;
    std::uint16_t m_uModDate = 0;
    std::uint32_t m_uCrc32 = 0;
    // Sizes and offset as 64-bit values: ZIP64 extra blocks are applied on reading and
    // written where a value needs them.
    std::uint64_t m_uComprSize = 0;
    std::uint64_t m_uUncomprSize = 0;
    std::uint16_t m_uDiskStart = 0;
    std::uint16_t m_uInternalAttr = 0;
    std::uint32_t m_uExternalAttr = 32;  // DOS "archive"
    // Absolute offset of the local header in the archive file.
    std::uint64_t m_uOffset = 0;
    std::string m_fileName;    // the stored bytes
    std::string m_extraField;  // the central directory's extra field
    std::string m_comment;

    // The name as UTF-8 text with the separators as stored (see DecodeEntryName).
    std::string GetFileName() const;
    std::uint8_t GetSystemCompatibility() const {
        return static_cast<std::uint8_t>(m_uVersionMadeBy >> 8);
    }
    bool IsDirectory() const;
    bool IsEncrypted() const;
    // The Unix file mode (type and permission bits) when the entry was made on a Unix-like
    // system and carries one.
    std::optional<mode_t> GetUnixMode() const;
    // A symbolic link, device, FIFO or socket: never extracted.
    bool IsSpecialFile() const;
    // The modification time: the extended-timestamp or NTFS extra block when present (exact,
    // time-zone free), else the DOS date and time read as local time.
    std::time_t GetModificationTime() const;

    // Serialises the central directory record; sizes and offset of 4 GiB or more go into a
    // ZIP64 extra block (replacing one the extra field carries).
    std::string CentralRecord() const;
    // Serialises a local header carrying `localExtra` as its extra field. With zip64Sizes both
    // sizes read all ones and `localExtra` must begin with the ZIP64 block that holds them.
    std::string LocalRecord(std::string_view localExtra, bool zip64Sizes = false) const;
    // Parses one central directory record (signature included), applying its ZIP64 extra
    // block; nullopt when it does not fit, carries the wrong signature or lacks a ZIP64 value
    // its fields announce.
    static std::optional<CZipFileHeader> ParseCentral(ByteReader& reader);
};

}  // namespace zip
