/*
 * Compresses the files to pack ahead of the archive writer. ZipPackQueue cuts each opened
 * PackSource into kPackChunkSize pieces, runs each piece as a packaged task on a ZipWorkerPool
 * created on first use, and Next returns the current file's pieces in file order. Prepare lists
 * the paths the caller is expected to open next; TopUp opens those and schedules their pieces
 * while the byte, piece and file budgets allow, and Open hands over a prepared source when the
 * file is unchanged. Skipped or dropped sources go through Release, which flags their shared
 * PackSourceFile as cancelled and returns their budget. The in-flight counters change only in
 * queue methods, never in tasks.
 */
#include "zip/zip_pack_queue.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "zip/zip_deflate_chunk.h"

namespace zip {
namespace {

// Bounds on the work compressed ahead of the writer.
constexpr std::uint64_t kMaxInFlightBytes = 24ull * 1024 * 1024;
// Caps the number of queued pieces, whatever their size.
constexpr std::size_t kMaxInFlightPieces = 512;
// Caps the number of look-ahead files held open at once, each with its own descriptor.
constexpr std::size_t kMaxPreparedFiles = 256;

bool SameFile(const struct stat& a, const struct stat& b) {
    // Same device and inode, plus the same size and modification time to the nanosecond; a file
    // rewritten since it was opened therefore does not match.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Reads exactly `size` bytes at `offset`; an early end of file counts as EIO.
int ReadExactly(int fd, std::uint64_t offset, unsigned char* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        // pread takes an explicit offset, so several workers can read one descriptor at once
        // without seeking.
        const ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (n == 0) {
            // A file that ended before `size` bytes were read reports EIO.
            return EIO;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

PackedPiece PackPiece(const PackSourceFile& file, std::uint64_t offset, std::uint32_t size,
                      int level, bool last) {
    PackedPiece piece;
    piece.inputSize = size;
    // Release sets this flag, so tasks still queued for a dropped source return without reading.
    if (file.cancelled.load(std::memory_order_relaxed)) {
        piece.error = ECANCELED;
        return piece;
    }
    // Level 0 stores the bytes unchanged, with the CRC taken over them.
    if (level == 0) {
        piece.data.resize(size);
        piece.error = ReadExactly(file.fd, offset, piece.data.data(), size);
        piece.crc = static_cast<std::uint32_t>(crc32(0, piece.data.data(), size));
        return piece;
    }
    // Up to kDeflateWindow bytes before the piece are read as a preset dictionary, so each piece
    // compresses as if the stream continued; a piece at offset 10 gets 10 dictionary bytes, and
    // the first piece gets none.
    const std::size_t dictionarySize =
        static_cast<std::size_t>(std::min<std::uint64_t>(offset, kDeflateWindow));
    // One buffer per worker thread, reused across pieces; the compressed output goes to piece.data
    // instead.
    thread_local std::vector<unsigned char> input;
    input.resize(dictionarySize + size);
    piece.error = ReadExactly(file.fd, offset - dictionarySize, input.data(), input.size());
    if (piece.error != 0) {
        return piece;
    }
    const unsigned char* data = input.data() + dictionarySize;
    // The CRC covers only the piece's own bytes, not the dictionary.
    piece.crc = static_cast<std::uint32_t>(crc32(0, data, size));
    // A failed deflate is reported as ENOMEM.
    if (!DeflatePiece(input.data(), dictionarySize, data, size, level, last, piece.data)) {
        piece.error = ENOMEM;
    }
    return piece;
}

}  // namespace

PackSourceFile::~PackSourceFile() {
    if (fd >= 0) {
        ::close(fd);
    }
}

bool PackSource::Unchanged() const {
    struct stat now {};
    return ::fstat(file_->fd, &now) == 0 && SameFile(now, status_);
}

ZipPackQueue::ZipPackQueue(unsigned threads)
    : threads_(threads != 0 ? threads : std::max(1u, std::thread::hardware_concurrency())) {}

ZipPackQueue::~ZipPackQueue() {
    // Prepared sources are cancelled first, so their queued tasks skip their reads.
    Clear();
    pool_.reset();
}

ZipWorkerPool& ZipPackQueue::Pool() {
    // No threads start until the first piece is scheduled.
    if (!pool_) {
        pool_ = std::make_unique<ZipWorkerPool>(threads_);
    }
    return *pool_;
}

void ZipPackQueue::Prepare(const std::vector<std::string>& paths, int level) {
    // A new list replaces the old one, and everything prepared from the old list is released.
    Clear();
    lookAhead_.assign(paths.begin(), paths.end());
    lookAheadLevel_ = level;
}

void ZipPackQueue::Clear() {
    lookAhead_.clear();
    while (!prepared_.empty()) {
        auto source = std::move(prepared_.front());
        prepared_.pop_front();
        Release(std::move(source));
    }
}

std::unique_ptr<PackSource> ZipPackQueue::OpenFile(const std::string& path, int level) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below anyway.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return nullptr;
    }
    auto file = std::make_shared<PackSourceFile>();
    file->fd = fd;
    auto source = std::make_unique<PackSource>();
    // On these early returns the PackSourceFile owns fd, and its destructor closes it.
    if (::fstat(fd, &source->status_) != 0) {
        return nullptr;
    }
    if (!S_ISREG(source->status_.st_mode)) {
        // Sets errno so the caller can report why the path was refused.
        errno = S_ISDIR(source->status_.st_mode) ? EISDIR : EINVAL;
        return nullptr;
    }
    source->path_ = path;
    source->file_ = std::move(file);
    source->level_ = level;
    return source;
}

std::unique_ptr<PackSource> ZipPackQueue::Open(const std::string& path, int level) {
    const auto prepared = std::find_if(prepared_.begin(), prepared_.end(),
                                       [&](const auto& source) { return source->path_ == path; });
    if (prepared != prepared_.end()) {
        // Everything prepared before this file was skipped by the caller.
        const auto count = static_cast<std::size_t>(prepared - prepared_.begin()) + 1;
        std::unique_ptr<PackSource> candidate;
        for (std::size_t i = 0; i < count; ++i) {
            auto source = std::move(prepared_.front());
            prepared_.pop_front();
            if (i + 1 == count) {
                candidate = std::move(source);
            } else {
                Release(std::move(source));
            }
        }
        struct stat now {};
        // The source is reused only with the same level and when the path still names the file as
        // it was at open; stat by path also catches a file replaced under the same name.
        if (candidate->level_ == level && ::stat(path.c_str(), &now) == 0 &&
            SameFile(now, candidate->status_)) {
            return candidate;
        }
        // A stale or mismatched source is dropped and the file opened afresh.
        Release(std::move(candidate));
    } else {
        // Prepared sources come from the front of the look-ahead list, so all of them come before
        // this path and are released, and the list is trimmed through it.
        const auto ahead = std::find(lookAhead_.begin(), lookAhead_.end(), path);
        if (ahead != lookAhead_.end()) {
            while (!prepared_.empty()) {
                auto source = std::move(prepared_.front());
                prepared_.pop_front();
                Release(std::move(source));
            }
            lookAhead_.erase(lookAhead_.begin(), ahead + 1);
        }
    }
    return OpenFile(path, level);
}

bool ZipPackQueue::ScheduleOne(PackSource& source) {
    const auto size = static_cast<std::uint64_t>(source.status_.st_size);
    // Once `scheduled_` reaches the size, nothing more is scheduled; an empty file never schedules
    // a piece.
    if (source.scheduled_ >= size) {
        return false;
    }
    const std::uint64_t offset = source.scheduled_;
    const auto length =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(kPackChunkSize, size - offset));
    // `last` tells the deflater to finish the stream on this piece.
    const bool last = offset + length == size;
    const int level = source.level_;
    auto task = std::make_shared<std::packaged_task<PackedPiece()>>(
        [file = source.file_, offset, length, level, last] {
            return PackPiece(*file, offset, length, level, last);
        });
    // Futures are queued in offset order, which is the order Next returns them in.
    source.pending_.push_back({task->get_future(), length});
    source.scheduled_ += length;
    inFlightBytes_ += length;
    ++inFlightPieces_;
    Pool().Submit([task] { (*task)(); });
    return true;
}

bool ZipPackQueue::HasBudget() const {
    return inFlightBytes_ < kMaxInFlightBytes && inFlightPieces_ < kMaxInFlightPieces;
}

void ZipPackQueue::TopUp(PackSource* current) {
    if (current != nullptr) {
        // Budget goes first to the current file, then to prepared files in order, and only then to
        // opening new look-ahead files.
        while (HasBudget() && ScheduleOne(*current)) {
        }
    }
    for (auto& source : prepared_) {
        while (HasBudget() && ScheduleOne(*source)) {
        }
        if (!HasBudget()) {
            return;
        }
    }
    // No further files are opened once kMaxPreparedFiles are prepared.
    while (HasBudget() && !lookAhead_.empty() && prepared_.size() < kMaxPreparedFiles) {
        const std::string path = std::move(lookAhead_.front());
        lookAhead_.pop_front();
        auto source = OpenFile(path, lookAheadLevel_);
        if (!source) {
            continue;  // a folder, or a file the caller will find unreadable itself
        }
        while (HasBudget() && ScheduleOne(*source)) {
        }
        prepared_.push_back(std::move(source));
    }
}

std::optional<PackedPiece> ZipPackQueue::Next(PackSource& source) {
    TopUp(&source);
    // Look-ahead work may have used up the budget; the current file always advances.
    if (source.pending_.empty() && !ScheduleOne(source)) {
        return std::nullopt;
    }
    PackSource::Pending pending = std::move(source.pending_.front());
    source.pending_.pop_front();
    // Blocks until a worker has produced the piece.
    PackedPiece piece = pending.piece.get();
    // The piece's budget is returned once its result has been taken.
    inFlightBytes_ -= pending.inputSize;
    --inFlightPieces_;
    // Refills the budget just freed, so workers stay busy while the caller writes this piece.
    TopUp(&source);
    return piece;
}

void ZipPackQueue::Release(std::unique_ptr<PackSource> source) {
    if (!source) {
        return;
    }
    if (source->file_) {
        source->file_->cancelled.store(true, std::memory_order_relaxed);
    }
    // The budget returns at once, even though the pieces may still be running; their results are
    // never read.
    for (const auto& pending : source->pending_) {
        inFlightBytes_ -= pending.inputSize;
        --inFlightPieces_;
    }
    source->pending_.clear();
}

}  // namespace zip
