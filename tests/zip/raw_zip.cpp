/*
 * Builds ZIP archives byte by byte for the zip tests, with header fields open to override.
 * BuildRawZip writes a local header and data for each entry and collects the matching central
 * records. It then appends the central directory, an optional zip64 locator and the end record.
 * RawDeflate and Crc32 supply the default data and checksums through zlib.
 */
#include "tests/zip/raw_zip.h"

#include <zlib.h>

#include <stdexcept>

namespace ziptest {
namespace {

// Little-endian writers: U32 writes the low half, then the high half, so 0x01020304 becomes the
// bytes 04 03 02 01.
void U16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void U32(std::string& out, std::uint32_t v) {
    U16(out, v & 0xFFFF);
    U16(out, v >> 16);
}

}  // namespace

RawEntry Entry(std::string name, std::string content, std::uint16_t method) {
    RawEntry entry;
    entry.name = std::move(name);
    entry.content = std::move(content);
    entry.method = method;
    return entry;
}

std::string RawDeflate(const std::string& data) {
    z_stream s{};
    // Negative window bits give raw deflate, with no zlib header or trailer, which is how zip
    // method 8 stores data.
    if (deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    // deflateBound plus some slack lets a single Z_FINISH call complete; any other outcome throws.
    std::string out(deflateBound(&s, data.size()) + 16, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    if (deflate(&s, Z_FINISH) != Z_STREAM_END) {
        throw std::runtime_error("deflate");
    }
    out.resize(out.size() - s.avail_out);
    deflateEnd(&s);
    return out;
}

std::uint32_t Crc32(const std::string& data) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

std::string BuildRawZip(const std::vector<RawEntry>& entries, const RawArchiveOptions& options) {
    std::string out = options.prefix;
    std::string central;
    for (const auto& e : entries) {
        // storedData, crc and the two sizes override the computed values, so tests can write
        // archives whose fields disagree. The CRC and the uncompressed size default to the
        // content, not the stored bytes.
        const std::string stored =
            e.storedData ? *e.storedData : (e.method == 8 ? RawDeflate(e.content) : e.content);
        const std::uint32_t crc = e.crc.value_or(Crc32(e.content));
        const std::uint32_t csize =
            e.compressedSize.value_or(static_cast<std::uint32_t>(stored.size()));
        const std::uint32_t usize =
            e.uncompressedSize.value_or(static_cast<std::uint32_t>(e.content.size()));
        // Offsets count from after the prefix, so a prefix shifts the real positions while the
        // recorded offsets stay the same.
        const auto offset = static_cast<std::uint32_t>(out.size() - options.prefix.size());
        U32(out, 0x04034b50);
        U16(out, 20);
        U16(out, e.flags);
        U16(out, e.method);
        U16(out, 0);
        // A fixed packed date with zero time, so the same entries always produce the same bytes.
        U16(out, (44 << 9) | (1 << 5) | 1);
        U32(out, crc);
        U32(out, csize);
        U32(out, usize);
        U16(out, static_cast<std::uint32_t>(e.name.size()));
        U16(out, static_cast<std::uint32_t>(e.extra.size()));
        out += e.name;
        out += e.extra;
        out += stored;

        U32(central, 0x02014b50);
        U16(central, e.versionMadeBy);
        U16(central, 20);
        U16(central, e.flags);
        U16(central, e.method);
        U16(central, 0);
        U16(central, (44 << 9) | (1 << 5) | 1);
        U32(central, crc);
        U32(central, csize);
        U32(central, usize);
        U16(central, static_cast<std::uint32_t>(e.name.size()));
        U16(central, static_cast<std::uint32_t>(e.extra.size()));
        U16(central, 0);
        // options.disk is written here as the disk-start number, and also in both disk fields of
        // the end record.
        U16(central, options.disk);
        U16(central, 0);
        U32(central, e.externalAttributes);
        U32(central, offset);
        central += e.name;
        central += e.extra;
    }
    const auto centralOffset = static_cast<std::uint32_t>(out.size() - options.prefix.size());
    out += central;
    if (options.zip64Locator) {
        // The locator names disk 0 and offset 0, with one disk in total.
        U32(out, 0x07064b50);
        U32(out, 0);
        U32(out, 0);
        U32(out, 0);
        U32(out, 1);
    }
    U32(out, 0x06054b50);
    U16(out, options.disk);
    U16(out, options.disk);
    U16(out, static_cast<std::uint32_t>(entries.size()));
    U16(out, static_cast<std::uint32_t>(entries.size()));
    U32(out, static_cast<std::uint32_t>(central.size()));
    U32(out, centralOffset);
    U16(out, 0);
    return out;
}

}  // namespace ziptest
