/*
 * Decodes a stored entry name to UTF-8 by taking the first reading the evidence supports. The raw
 * bytes are returned unchanged whenever they are already acceptable as UTF-8 or ASCII. Only the
 * last resort converts them, through the platform text codec, from GBK or else CP437.
 */
#include "zip/zip_name_codec.h"

#include <zlib.h>

#include "platform/text_codec.h"
#include "zip/zip_format.h"

namespace zip {
namespace {

bool IsAscii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

std::string DecodeLegacy(std::string_view raw) {
    if (platform::IsValidGbk(raw)) {
        // Bytes that pass the GBK check can still fail to convert; those then go to CP437.
        if (auto utf8 = platform::GbkToUtf8(raw)) {
            return *utf8;
        }
    }
    return platform::Cp437ToUtf8(raw);
}

}  // namespace

std::string DecodeEntryName(std::string_view raw, std::uint16_t flags, std::uint8_t hostSystem,
                            std::string_view extraField) {
    // A set flag on bytes that are not valid UTF-8 falls through to the weaker evidence below.
    if ((flags & kFlagUtf8) != 0 && platform::IsValidUtf8(raw)) {
        return std::string(raw);
    }
    if (auto block = FindExtraBlock(extraField, kExtraUnicodePath)) {
        ByteReader reader(*block);
        const std::uint8_t version = reader.U8();
        const std::uint32_t nameCrc = reader.U32();
        const std::string_view name = reader.Bytes(reader.remaining());
        // The CRC is taken over the stored name, so the Unicode path is used only while it still
        // matches the name it was written for.
        const auto rawCrc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uInt>(raw.size())));
        // Only version 1 is read, and an empty or invalid replacement name is ignored.
        if (reader.ok() && version == 1 && nameCrc == rawCrc && !name.empty() &&
            platform::IsValidUtf8(name)) {
            return std::string(name);
        }
    }
    if (IsAscii(raw)) {
        return std::string(raw);
    }
    if ((hostSystem == kHostUnix || hostSystem == kHostMacOsX) && platform::IsValidUtf8(raw)) {
        return std::string(raw);
    }
    return DecodeLegacy(raw);
}

}  // namespace zip
