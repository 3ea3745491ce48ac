/*
 * Walks an extra field, a sequence of blocks that each have a 2-byte id, a 2-byte size and that
 * many data bytes, either to find a block by id or to copy the field without it.
 */
#include "zip/zip_format.h"

namespace zip {

std::optional<std::string_view> FindExtraBlock(std::string_view extra, std::uint16_t id) {
    ByteReader reader(extra);
    // Fewer than 4 trailing bytes cannot hold a block header and are ignored.
    while (reader.remaining() >= 4) {
        const std::uint16_t blockId = reader.U16();
        const std::uint16_t size = reader.U16();
        const std::string_view block = reader.Bytes(size);
        if (!reader.ok()) {
            return std::nullopt;
        }
        if (blockId == id) {
            return block;
        }
    }
    return std::nullopt;
}

std::string WithoutExtraBlock(std::string_view extra, std::uint16_t id) {
    std::string out;
    ByteReader reader(extra);
    while (reader.remaining() >= 4) {
        const std::size_t start = reader.position();
        const std::uint16_t blockId = reader.U16();
        const std::uint16_t size = reader.U16();
        reader.Bytes(size);
        if (!reader.ok()) {
            break;
        }
        if (blockId != id) {
            // Copies the block's 4-byte header and its data exactly as stored.
            out.append(extra.substr(start, 4 + size));
        }
    }
    return out;
}

}  // namespace zip
