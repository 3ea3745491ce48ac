#pragma once
#include <sys/stat.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zip/zip_worker_pool.h"

namespace zip {

// One compressed piece of a file, ready to be written in order.
struct PackedPiece {
    std::vector<unsigned char> data;
    std::uint32_t crc = 0;        // CRC-32 of the piece's input
    std::uint32_t inputSize = 0;  // bytes of the file it covers
    int error = 0;                // errno of a failed read; EIO when the file got shorter
};

// An open file whose data is cut into pieces that the workers read and compress.
struct PackSourceFile {
    ~PackSourceFile();
    int fd = -1;
    std::atomic<bool> cancelled{false};
};

// A regular file opened for packing. Its status was taken on the open descriptor, so the entry
// describes exactly the file whose data is read.
class PackSource {
  public:
    const std::string& path() const { return path_; }
    const struct stat& status() const { return status_; }
    // True when the file still has the size and modification time it had when opened.
    bool Unchanged() const;

  private:
    friend class ZipPackQueue;
    struct Pending {
        std::future<PackedPiece> piece;
        std::uint32_t inputSize;
    };
    std::string path_;
    std::shared_ptr<PackSourceFile> file_;
    struct stat status_ {};
    int level_ = 0;  // 0: stored as is
    std::uint64_t scheduled_ = 0;
    std::deque<Pending> pending_;
};

// Compresses the pieces of the files being packed on a pool of threads, ahead of the writer,
// and hands them back strictly in archive order. With Prepare, the files the caller will add
// next are read and compressed in the background too, so that many small files keep every core
// busy; memory in flight stays bounded.
class ZipPackQueue {
  public:
    // threads 0: one per core.
    explicit ZipPackQueue(unsigned threads = 0);
    ~ZipPackQueue();

    // The files (in order) that are going to be added next, at `level`. Folders and files that
    // cannot be opened are skipped here and handled when they are added.
    void Prepare(const std::vector<std::string>& paths, int level);
    // Opens `path` for packing at `level` (0 = stored), reusing the prepared work when the
    // path still names the same, unchanged file. nullptr with errno set when it cannot be
    // opened or is not a regular file.
    std::unique_ptr<PackSource> Open(const std::string& path, int level);
    // The next piece of `source` in order; nullopt after the last.
    std::optional<PackedPiece> Next(PackSource& source);
    // Gives a source back; its outstanding pieces are abandoned.
    void Release(std::unique_ptr<PackSource> source);
    // Forgets the prepared files.
    void Clear();

  private:
    ZipWorkerPool& Pool();
    std::unique_ptr<PackSource> OpenFile(const std::string& path, int level);
    bool ScheduleOne(PackSource& source);
    bool HasBudget() const;
    void TopUp(PackSource* current);

    unsigned threads_;
    std::unique_ptr<ZipWorkerPool> pool_;
    std::deque<std::string> lookAhead_;
    int lookAheadLevel_ = -1;
    std::deque<std::unique_ptr<PackSource>> prepared_;
    std::uint64_t inFlightBytes_ = 0;
    std::size_t inFlightPieces_ = 0;
};

}  // namespace zip
