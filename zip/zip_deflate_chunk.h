#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zip {

// Size of the pieces a file is cut into for compression. Pieces are compressed independently
// (in parallel) and concatenate into one valid deflate stream; the cut points do not depend on
// the number of threads, so the archive bytes do not either.
inline constexpr std::size_t kPackChunkSize = 256 * 1024;
// Deflate's window: each piece is primed with this much of the data before it.
inline constexpr std::size_t kDeflateWindow = 32 * 1024;

// Compresses one piece of a file as part of a raw deflate stream. `dictionary` is the data
// just before the piece (empty for the first). The piece ends on a byte boundary with a sync
// flush, or with the final block when `last`. Data that does not shrink is emitted as stored
// blocks, so an entry never grows by more than a few bytes per 64 KiB.
// `level`: 1..9, or -1 for zlib's default. Returns false only when zlib fails.
bool DeflatePiece(const unsigned char* dictionary, std::size_t dictionarySize,
                  const unsigned char* input, std::size_t inputSize, int level, bool last,
                  std::vector<unsigned char>& out);

}  // namespace zip
