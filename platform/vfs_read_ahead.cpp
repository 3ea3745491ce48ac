// A stream copy whose reading runs one chunk ahead of its writing, on a thread of its own.
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/vfs.h"

namespace platform::vfs {
namespace {

struct Chunk {
    std::vector<char> bytes;
    std::size_t filled = 0;
    bool last = false;
    VfsStatus status;
};

// The chunks passed between the reading thread and the writer: each is either waiting to be
// filled or waiting to be written, never both.
enum class ChunkQueue { kToFill, kToWrite };

class ChunkExchange {
  public:
    void Offer(Chunk* chunk, ChunkQueue to) {
        {
            std::lock_guard lock(mutex_);
            Queue(to).push_back(chunk);
        }
        changed_.notify_all();
    }
    // The next chunk of `from`, or nullptr once the exchange is stopped.
    Chunk* Take(ChunkQueue from) {
        std::unique_lock lock(mutex_);
        std::deque<Chunk*>& queue = Queue(from);
        changed_.wait(lock, [&] { return stopped_ || !queue.empty(); });
        if (queue.empty())
            return nullptr;
        Chunk* chunk = queue.front();
        queue.pop_front();
        return chunk;
    }
    void Stop() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
    }

  private:
    std::deque<Chunk*>& Queue(ChunkQueue which) {
        return which == ChunkQueue::kToFill ? toFill_ : toWrite_;
    }

    std::deque<Chunk*> toFill_;
    std::deque<Chunk*> toWrite_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopped_ = false;
};

// Stops the reading thread on every way out of the copy, before that thread is joined.
struct StopOnExit {
    ChunkExchange& exchange;
    ~StopOnExit() { exchange.Stop(); }
};

void ReadAhead(ReadStream& in, ChunkExchange& exchange) {
    while (Chunk* chunk = exchange.Take(ChunkQueue::kToFill)) {
        chunk->status = FillChunk(in, chunk->bytes, chunk->filled, chunk->last);
        const bool done = chunk->last || !chunk->status.ok();
        exchange.Offer(chunk, ChunkQueue::kToWrite);
        if (done)
            return;
    }
}

}  // namespace

VfsStatus CopyStreamReadingAhead(ReadStream& in, WriteStream& out, const CopyProgress& progress,
                                 std::size_t chunkBytes) {
    std::array<Chunk, 2> chunks;
    ChunkExchange exchange;
    for (Chunk& chunk : chunks) {
        chunk.bytes.resize(chunkBytes);
        exchange.Offer(&chunk, ChunkQueue::kToFill);
    }
    std::jthread reader([&] { ReadAhead(in, exchange); });
    StopOnExit stop{exchange};  // destroyed before `reader`, whose destructor joins

    std::uint64_t copied = 0;
    while (Chunk* chunk = exchange.Take(ChunkQueue::kToWrite)) {
        if (!chunk->status.ok())
            return chunk->status;
        if (chunk->filled > 0) {
            VfsStatus status = out.Write(chunk->bytes.data(), chunk->filled);
            if (!status.ok())
                return status;
            copied += chunk->filled;
            if (progress && !progress(copied))
                return VfsStatus::Fail(VfsError::kCancelled);
        }
        if (chunk->last)
            return out.Finish();
        exchange.Offer(chunk, ChunkQueue::kToFill);
    }
    return VfsStatus::Fail(VfsError::kCancelled);  // not reached: only the writer stops
}

}  // namespace platform::vfs
