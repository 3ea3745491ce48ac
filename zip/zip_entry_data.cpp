/*
 * Finds and decodes the bytes of one archive entry. LocateEntryData reads the fixed local header
 * at the entry's offset, takes the name and extra-field lengths from it, and returns where the
 * data begins after checking that the data ends before the central directory. ReadEntryData then
 * reads from that offset and either copies stored data or inflates raw deflate data. Every output
 * piece goes through one routine that updates a running CRC-32, calls the sink and asks the
 * progress callback whether to continue. The central header's sizes bound both sides: input is
 * read only up to the declared compressed length, and output may not exceed the declared length.
 */
#include "zip/zip_entry_data.h"

#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "zip/zip_exception.h"
#include "zip/zip_file_header.h"
#include "zip/zip_format.h"
#include "zip/zip_storage.h"

namespace zip {
namespace {

// Compressed input is read in 256 KiB blocks, independent of the caller's output buffer size.
constexpr std::size_t kReadSize = 256 * 1024;

// Builds the message from the entry's name and attaches the archive's path. The code is badData
// unless the caller gives another.
[[noreturn]] void Damaged(const CZipStorage& storage, const CZipFileHeader& header,
                          const std::string& what,
                          CZipException::Code code = CZipException::badData) {
    throw CZipException(code, "damaged entry " + header.GetFileName() + " (" + what + ")", 0,
                        storage.path());
}

class Inflater {
  public:
    // Negative window bits select raw deflate, because ZIP entry data carries no zlib header.
    Inflater() {
        if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) {
            throw CZipException(CZipException::generic, "zlib cannot start inflating");
        }
    }
    ~Inflater() { inflateEnd(&stream_); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    z_stream* get() { return &stream_; }

  private:
    z_stream stream_{};
};

}  // namespace

std::uint64_t LocateEntryData(CZipStorage& storage, const CZipFileHeader& header,
                              std::uint64_t dataAreaEnd) {
    std::string local(kLocalHeaderSize, '\0');
    if (storage.ReadAt(header.m_uOffset, local.data(), local.size()) != local.size()) {
        Damaged(storage, header, "local header cut off");
    }
    ByteReader reader(local);
    if (reader.U32() != kLocalHeaderSignature) {
        Damaged(storage, header, "no local header");
    }
    // Skips version, flags, method, time, date, CRC and both sizes (2+2+2+2+2+4+4+4 = 22 bytes) to
    // reach the two length fields. Only these lengths come from the local header; the sizes come
    // from the central header.
    reader.Bytes(22);
    const std::uint16_t nameSize = reader.U16();
    const std::uint16_t extraSize = reader.U16();
    // Example: offset 1000 with an 8-byte name and no extra field gives data at 1000 + 30 + 8 =
    // 1038, since the fixed header is 30 bytes.
    const std::uint64_t dataOffset = header.m_uOffset + kLocalHeaderSize + nameSize + extraSize;
    // Data that ends exactly at dataAreaEnd is accepted.
    if (dataOffset + header.m_uComprSize > dataAreaEnd) {
        Damaged(storage, header, "data reaches into the central directory");
    }
    return dataOffset;
}

EntryDataResult ReadEntryData(CZipStorage& storage, const CZipFileHeader& header,
                              std::uint64_t dataOffset, std::size_t bufferSize,
                              const std::function<void(const unsigned char*, std::size_t)>& sink,
                              const std::function<bool(std::uint64_t)>& progress) {
    // Output pieces are kept between 4 KiB and 16 MiB, so a requested size of 0 becomes 4096.
    bufferSize = std::clamp<std::size_t>(bufferSize, 4096, 16 * 1024 * 1024);
    EntryDataResult result;
    std::uint64_t done = 0;
    uLong crc = crc32(0, nullptr, 0);
    // Every delivered byte passes through here, so the CRC, the sink and the progress count always
    // agree. The return value is the progress callback's answer.
    auto deliver = [&](const unsigned char* data, std::size_t size) {
        crc = crc32(crc, data, static_cast<uInt>(size));
        sink(data, size);
        done += size;
        return progress(done);
    };

    if (header.m_uMethod == kMethodStored) {
        // Stored data is copied unchanged, so its two sizes must be equal.
        if (header.m_uComprSize != header.m_uUncomprSize) {
            Damaged(storage, header, "stored sizes differ");
        }
        std::vector<unsigned char> buffer(bufferSize);
        std::uint64_t left = header.m_uComprSize;
        while (left > 0) {
            const auto want =
                static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
            // `done` counts the bytes delivered so far, which for stored data is also the read
            // position relative to dataOffset.
            if (storage.ReadAt(dataOffset + done, buffer.data(), want) != want) {
                Damaged(storage, header, "data cut off");
            }
            left -= want;
            if (!deliver(buffer.data(), want)) {
                // Stopping early returns completed as false and leaves the CRC at 0.
                return result;
            }
        }
        result.completed = true;
        result.crc = static_cast<std::uint32_t>(crc);
        return result;
    }

    // An entry that declares zero bytes on both sides is accepted without inflating anything.
    if (header.m_uComprSize == 0 && header.m_uUncomprSize == 0) {
        result.completed = true;  // an empty entry some writers leave without a stream
        result.crc = static_cast<std::uint32_t>(crc);
        return result;
    }
    Inflater inflater;
    z_stream* stream = inflater.get();
    std::vector<unsigned char> input(kReadSize);
    std::vector<unsigned char> output(bufferSize);
    std::uint64_t inputLeft = header.m_uComprSize;
    std::uint64_t readOffset = dataOffset;
    for (;;) {
        // Refills only after zlib has consumed the previous block, and never reads past the
        // declared compressed size.
        if (stream->avail_in == 0 && inputLeft > 0) {
            const auto want =
                static_cast<std::size_t>(std::min<std::uint64_t>(inputLeft, input.size()));
            if (storage.ReadAt(readOffset, input.data(), want) != want) {
                Damaged(storage, header, "data cut off");
            }
            readOffset += want;
            inputLeft -= want;
            stream->next_in = input.data();
            stream->avail_in = static_cast<uInt>(want);
        }
        stream->next_out = output.data();
        stream->avail_out = static_cast<uInt>(output.size());
        const int rc = inflate(stream, Z_NO_FLUSH);
        const std::size_t produced = output.size() - stream->avail_out;
        if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR) {
            Damaged(storage, header, "invalid deflate data");
        }
        // Z_BUF_ERROR with no output while all declared input is used up means the stream needs
        // bytes the entry does not have. Without this check the loop would repeat forever.
        if (rc == Z_BUF_ERROR && produced == 0 && stream->avail_in == 0 && inputLeft == 0) {
            Damaged(storage, header, "compressed data ends early");
        }
        // Checked before delivery, so the sink never receives a byte beyond the declared size.
        // Example: with 100 declared and 90 done, producing 20 more gives 110 > 100, which throws.
        if (done + produced > header.m_uUncomprSize) {
            Damaged(storage, header, "expands beyond its declared size",
                    CZipException::sizeExceeded);
        }
        if (produced > 0 && !deliver(output.data(), produced)) {
            return result;
        }
        // Z_STREAM_END can arrive together with output, which has already been delivered above.
        if (rc == Z_STREAM_END) {
            break;
        }
    }
    // Bytes left after the deflate stream ends, whether still in the buffer or not yet read, mean
    // the declared compressed size is longer than the stream.
    if (stream->avail_in != 0 || inputLeft != 0) {
        Damaged(storage, header, "compressed data longer than its stream");
    }
    if (done != header.m_uUncomprSize) {
        Damaged(storage, header, "shorter than its declared size");
    }
    result.completed = true;
    result.crc = static_cast<std::uint32_t>(crc);
    return result;
}

}  // namespace zip
