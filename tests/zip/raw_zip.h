#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ziptest {

// One entry of a hand-made archive. Fields left empty are computed from `content`, so a test
// sets only what it wants to lie about.
struct RawEntry {
    std::string name;
    std::string content;  // the uncompressed data
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::uint16_t versionMadeBy = 0x031E;  // Unix
    std::uint32_t externalAttributes = 0100644u << 16;
    std::string extra;
    std::optional<std::string> storedData;  // replaces the compressed form of `content`
    std::optional<std::uint32_t> crc;
    std::optional<std::uint32_t> compressedSize;
    std::optional<std::uint32_t> uncompressedSize;
};

// An entry with the given name and content; the rest as in RawEntry.
RawEntry Entry(std::string name, std::string content, std::uint16_t method = 0);

struct RawArchiveOptions {
    bool zip64Locator = false;  // put a ZIP64 end-of-directory locator before the end record
    std::uint16_t disk = 0;
    std::string prefix;  // bytes in front of the archive (like a self-extractor)
};

// Raw deflate (no zlib header) of `data` at the default level.
std::string RawDeflate(const std::string& data);
std::uint32_t Crc32(const std::string& data);
// A complete archive with the entries in order.
std::string BuildRawZip(const std::vector<RawEntry>& entries,
                        const RawArchiveOptions& options = {});

}  // namespace ziptest
