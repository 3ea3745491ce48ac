/*
 * Compresses one piece of a file into a raw deflate fragment that joins directly onto its
 * neighbours. DeflatePiece first runs a level-1 probe over the first 32 KiB of the piece. If that
 * probe barely shrinks the data, or if the real deflate output exceeds the input by more than 16
 * bytes, the piece is emitted as stored blocks through a level-0 stream instead. Each of the three
 * roles reuses its own thread-local z_stream from Deflater, so threads share no state, while
 * successive calls on one thread reset the same stream.
 */
#include "zip/zip_deflate_chunk.h"

#include <zlib.h>

#include <algorithm>

namespace zip {
namespace {

// A deflate stream per thread and level, reset between pieces instead of re-allocated.
class ThreadDeflater {
  public:
    ~ThreadDeflater() {
        if (ready_) {
            deflateEnd(&stream_);
        }
    }

    // Reuses the stream with deflateReset when the level is unchanged. Otherwise, or if the reset
    // fails, it ends the stream and initialises a new raw stream (negative window bits, so no zlib
    // header or trailer). Returns nullptr when initialisation fails and leaves the deflater not
    // ready.
    z_stream* Reset(int level) {
        if (ready_ && level_ == level) {
            if (deflateReset(&stream_) == Z_OK) {
                return &stream_;
            }
        }
        if (ready_) {
            deflateEnd(&stream_);
            ready_ = false;
        }
        stream_ = z_stream{};
        if (deflateInit2(&stream_, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            return nullptr;
        }
        ready_ = true;
        level_ = level;
        return &stream_;
    }

  private:
    z_stream stream_{};
    bool ready_ = false;
    int level_ = 0;
};

ThreadDeflater& Deflater(int slot) {
    // Slot 0: the piece's level; slot 1: the level-1 probe; slot 2: stored blocks.
    thread_local ThreadDeflater deflaters[3];
    return deflaters[slot];
}

// Appends deflate output for the whole input to `out`, starting with deflateBound plus slack and
// doubling the buffer whenever zlib fills it. A piece that is not last ends with a sync flush,
// which finishes on a byte boundary so the next piece's output can follow directly. With a nonzero
// `limit`, it stops once the output reaches that size and leaves the stream unfinished.
bool RunDeflate(z_stream* stream, const unsigned char* input, std::size_t inputSize, bool last,
                std::vector<unsigned char>& out, std::size_t limit) {
    stream->next_in = const_cast<Bytef*>(input);
    stream->avail_in = static_cast<uInt>(inputSize);
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    std::size_t produced = out.size();
    out.resize(produced + deflateBound(stream, static_cast<uLong>(inputSize)) + 16);
    for (;;) {
        stream->next_out = out.data() + produced;
        stream->avail_out = static_cast<uInt>(out.size() - produced);
        const int rc = deflate(stream, flush);
        produced = out.size() - stream->avail_out;
        if (rc == Z_STREAM_ERROR) {
            return false;
        }
        if (limit != 0 && produced >= limit) {
            out.resize(produced);
            return true;  // the caller only wanted to know that it does not shrink
        }
        // A sync flush is complete once all input is consumed and zlib left output space unused; a
        // full output buffer means flushed bytes may still be pending.
        if (last ? rc == Z_STREAM_END : (stream->avail_in == 0 && stream->avail_out != 0)) {
            break;
        }
        if (stream->avail_out == 0) {
            out.resize(out.size() * 2);
        }
    }
    out.resize(produced);
    return true;
}

// True when a quick level-1 pass over the start of the piece barely shrinks it (already
// compressed or random data): deflating such data at a high level costs time and gains nothing.
bool LooksIncompressible(const unsigned char* input, std::size_t inputSize) {
    constexpr std::size_t kSample = 32 * 1024;
    if (inputSize < kSample) {
        return false;
    }
    z_stream* probe = Deflater(1).Reset(1);
    if (probe == nullptr) {
        return false;
    }
    std::vector<unsigned char> out;
    // Example: 32768 - 655 = 32113 bytes, so a probe output of that size or more counts as
    // incompressible.
    const std::size_t limit = kSample - kSample / 50;  // shrinks by less than 2 %
    if (!RunDeflate(probe, input, kSample, true, out, limit)) {
        return false;
    }
    return out.size() >= limit;
}

bool StorePiece(const unsigned char* input, std::size_t inputSize, bool last,
                std::vector<unsigned char>& out) {
    // Level 0 makes zlib emit stored blocks, so the data is copied with only block headers around
    // it. No dictionary is set because stored blocks never refer back.
    z_stream* stream = Deflater(2).Reset(0);
    return stream != nullptr && RunDeflate(stream, input, inputSize, last, out, 0);
}

}  // namespace

bool DeflatePiece(const unsigned char* dictionary, std::size_t dictionarySize,
                  const unsigned char* input, std::size_t inputSize, int level, bool last,
                  std::vector<unsigned char>& out) {
    out.clear();
    // Z_DEFAULT_COMPRESSION (-1) passes through unchanged; any other value is forced into 1..9, so
    // 0 becomes 1 and 12 becomes 9.
    if (level != Z_DEFAULT_COMPRESSION) {
        level = std::clamp(level, 1, 9);
    }
    if (LooksIncompressible(input, inputSize)) {
        return StorePiece(input, inputSize, last, out);
    }
    z_stream* stream = Deflater(0).Reset(level);
    if (stream == nullptr) {
        return false;
    }
    // The data before the cut primes the window, so back-references in this piece can reach into
    // it.
    if (dictionarySize > 0 &&
        deflateSetDictionary(stream, dictionary, static_cast<uInt>(dictionarySize)) != Z_OK) {
        return false;
    }
    if (!RunDeflate(stream, input, inputSize, last, out, 0)) {
        return false;
    }
    // Growth beyond 16 bytes means deflate did worse than stored blocks, so the piece is redone
    // from scratch with the stored deflater.
    if (out.size() > inputSize + 16) {
        out.clear();
        return StorePiece(input, inputSize, last, out);
    }
    return true;
}

}  // namespace zip
