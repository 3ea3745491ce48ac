#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct stat;

// A small file-system interface over the local disk and network shares, so that the pipelines,
// the share list and orvo-cli handle both alike. Every operation returns a VfsStatus; nothing
// throws across this boundary.
namespace platform::vfs {

enum class VfsError {
    kNone,
    kNotFound,
    kExists,
    kAccessDenied,  // no permission, or credentials the server refused
    kNotADirectory,
    kIsADirectory,
    kNotEmpty,
    kNoSpace,
    kInvalidPath,     // a path that cannot be parsed or a name that is not allowed
    kUnreachable,     // nothing answers at the address (refused, no route, unknown host)
    kTimedOut,        // the peer stopped answering within the bounded wait
    kConnectionLost,  // the peer went away in the middle of an operation
    kCancelled,
    kIo,  // any other failure
};

struct VfsStatus {
    VfsError code = VfsError::kNone;
    int sysErrno = 0;  // the errno behind the failure, 0 when none

    bool ok() const { return code == VfsError::kNone; }
    static VfsStatus Ok() { return {}; }
    static VfsStatus Fail(VfsError code, int err = 0) { return {code, err}; }
};

// Turns an errno of a file operation into a status.
VfsStatus FromErrno(int err);

// A short English reason for logs and the command line; the windows map VfsError to their own
// texts. It never contains a password or other secret.
const char* Describe(VfsError code);

enum class EntryKind { kFile, kFolder, kShare };

struct EntryInfo {
    std::string name;  // the last component, as the file system stores it
    EntryKind kind = EntryKind::kFile;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // seconds since the epoch
};

// The entry `name` as a stat result describes it: a folder (size 0) or a file.
EntryInfo InfoFromStat(const std::string& name, const struct stat& st);

class ReadStream {
  public:
    virtual ~ReadStream() = default;
    // Reads up to `capacity` bytes; `got` is 0 at the end of the file.
    virtual VfsStatus Read(char* buffer, std::size_t capacity, std::size_t& got) = 0;
};

class WriteStream {
  public:
    // A stream destroyed without Finish() closes its handle and leaves the file as written so
    // far; the caller removes it.
    virtual ~WriteStream() = default;
    virtual VfsStatus Write(const char* data, std::size_t size) = 0;
    // Flushes and closes; a failure here means the file is not complete.
    virtual VfsStatus Finish() = 0;
};

class FileSystem {
  public:
    virtual ~FileSystem() = default;
    virtual VfsStatus OpenRead(const std::string& path, std::unique_ptr<ReadStream>& stream) = 0;
    // Creates a new file; fails with kExists when the name is taken.
    virtual VfsStatus CreateNew(const std::string& path, std::unique_ptr<WriteStream>& stream) = 0;
    // The entries of a folder without "." and "..".
    virtual VfsStatus List(const std::string& path, std::vector<EntryInfo>& entries) = 0;
    virtual VfsStatus Stat(const std::string& path, EntryInfo& info) = 0;
    virtual VfsStatus MakeFolder(const std::string& path) = 0;
    // Moves `from` to `to`; fails with kExists instead of replacing an existing `to`.
    virtual VfsStatus RenameNoReplace(const std::string& from, const std::string& to) = 0;
    virtual VfsStatus RemoveFile(const std::string& path) = 0;
    // Removes a file, or a folder with everything below it.
    virtual VfsStatus RemoveTree(const std::string& path) = 0;
    // The path of `name` inside the folder `folder`, in this file system's notation; "" when
    // `name` is not one safe component (empty, ".", "..", or containing a separator).
    virtual std::string Child(const std::string& folder, const std::string& name) const = 0;
};

// Chunk size of stream copies: large requests keep network file systems near their line speed.
inline constexpr std::size_t kCopyChunkBytes = std::size_t{4} << 20;

// Chunk size of copies that read ahead: two 1 MiB chunks in flight kept loopback shares as fast
// as larger ones, with less memory.
inline constexpr std::size_t kReadAheadChunkBytes = std::size_t{1} << 20;

// Called after every chunk with the bytes copied so far; returning false cancels the copy.
using CopyProgress = std::function<bool(std::uint64_t copied)>;

// Copies `in` to `out` in chunks of kCopyChunkBytes and finishes `out`. A cancelled or failed copy
// leaves `out` unfinished.
VfsStatus CopyStream(ReadStream& in, WriteStream& out, const CopyProgress& progress = {});

// Copies like CopyStream, but a second thread reads the next chunk while the current one is being
// written, so that a slow source (an envelope still being made) and a slow target (a network
// write) overlap instead of adding up. `in` is read only on that thread and must not be tied to
// the calling thread; `out` is used only on the calling thread. Holds two chunks of `chunkBytes`.
VfsStatus CopyStreamReadingAhead(ReadStream& in, WriteStream& out,
                                 const CopyProgress& progress = {},
                                 std::size_t chunkBytes = kReadAheadChunkBytes);

// Reads from `in` until `buffer` is full or `in` ends (`atEnd`), so that every write is a large
// request.
VfsStatus FillChunk(ReadStream& in, std::vector<char>& buffer, std::size_t& filled, bool& atEnd);

std::unique_ptr<FileSystem> MakeLocalFileSystem();

}  // namespace platform::vfs
