#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "zip/zip_central_dir.h"
#include "zip/zip_exception.h"
#include "zip/zip_file_header.h"
#include "zip/zip_storage.h"

namespace zip {

class ZipDestination;
class ZipExtractPlan;
class ZipPackQueue;

// Progress of adding or extracting one entry: (total bytes of the entry, bytes done so far,
// the caller's data). Non-zero continues, zero stops the operation.
using ZipProgressCallback = int (*)(std::uint64_t total, std::uint64_t done, void* data);

// A ZIP archive on disk (stored and deflated entries, no encryption, one volume). ZIP64 records
// are read, and written where a count, size or offset needs them (more than 65,534 entries,
// 4 GiB or more).
// One thread uses an archive at a time. Names are written as UTF-8 with flag bit 11 and "/"
// separators; the Unix mode, the DOS attributes and the modification time are stored and
// restored.
//
// Which calls throw CZipException:
//   OpenArchive       - cannot open or create the file, not a ZIP archive, damaged central
//                       directory, split archive, entries that overlap
//                       (overlappingEntries).
//   CheckFreeSpace    - the declared sizes do not fit (notEnoughSpace).
//   AddEntryFromFile  - no archive open / opened read-only, or the archive file cannot be
//                       written (fileError). A source that cannot be read is not an
//                       exception: the result is false.
//   ExtractEntry      - index out of range, encrypted entry, method other than 0 and 8,
//                       unsafe name or link entry, damaged data or sizes, data expanding
//                       beyond the declared size (sizeExceeded), CRC mismatch, or a
//                       file-system error below the destination (fileError).
//   CloseArchive      - the central directory cannot be written (fileError).
// GetEntryCount and GetEntryInfo never throw.
class CZipArchive {
  public:
    enum OpenMode {
        zipOpen = 0,          // existing archive, entries may be added
        zipOpenReadOnly = 1,  // existing archive, read only
        zipCreate = 2,        // new archive; an existing file is truncated
    };
    static constexpr std::size_t kDefaultBufferSize = 65535;

    CZipArchive();
    // Closes an archive still open, writing its central directory when it was changed.
    ~CZipArchive();
    CZipArchive(const CZipArchive&) = delete;
    CZipArchive& operator=(const CZipArchive&) = delete;

    // volumeSize is accepted for compatibility and ignored (no split archives).
    void OpenArchive(const std::string& path, int mode, int volumeSize = 0);

    // Adds the file or folder `filePath` as one entry. With fullPath the entry name is the
    // path relative to `rootText` (see EntryNameForPath), and every folder in that name that
    // has no entry yet gets one first, with the folder's own mode and time (so the top folder
    // of a packed tree is recorded too); a folder already recorded is not added again.
    // Without fullPath the name is the file's own name.
    // level: -1 zlib's default, 0 stored, 1..9. Files are read and compressed in pieces of
    // 256 KiB (bufferSize is accepted for compatibility); the callback is called with (file
    // size, bytes read so far) after each piece written, and once with (0, 0) for an empty file.
    // Returns false, leaving the archive as it was before the call, when the file cannot be read,
    // is not a regular file or folder, changes while it is read, or the callback stops.
    bool AddEntryFromFile(const std::string& filePath, const std::string& rootText, int level = -1,
                          bool fullPath = true, ZipProgressCallback callback = nullptr,
                          void* callbackData = nullptr,
                          std::size_t bufferSize = kDefaultBufferSize);

    // Optional: the files (in order) that will be added next with AddEntryFromFile, so that
    // they are read and compressed ahead on every core. Results do not depend on it.
    void PrepareEntries(const std::vector<std::string>& filePaths, int level = -1);
    // Threads used for compression; 0 (the default) means one per core.
    void SetCompressionThreads(unsigned threads);

    std::size_t GetEntryCount() const;
    // False when the index is out of range or no archive is open.
    bool GetEntryInfo(CZipFileHeader& header, std::size_t index) const;

    // Writes entry `index` below `destination`: with fullPath at its name's path (folders are
    // created), without it directly in `destination`. newName, when not empty, replaces the
    // entry's name. With fullPath and no newName the path comes from the plan of the whole
    // archive (ZipExtractPlan): an entry whose path an earlier entry took gets a free
    // "(复件N)" name instead of replacing it, and the top folder may be merged (below). The data
    // goes to a temporary file in the target folder that replaces an existing file only after the
    // whole entry was written and its CRC checked, so a failed or stopped extraction leaves an
    // existing file untouched and no partial file behind. The callback is called with (entry size,
    // bytes written so far). Returns false when the callback stopped.
    bool ExtractEntry(std::size_t index, const std::string& destination, bool fullPath = true,
                      std::string_view newName = {}, ZipProgressCallback callback = nullptr,
                      void* callbackData = nullptr, std::size_t bufferSize = kDefaultBufferSize);

    // Refuses, before anything is written, to extract the whole archive below `destination`
    // when the declared sizes of its entries (rounded up to the file system's blocks) and a
    // margin (see FreeSpaceMargin) do not fit in the space free there for the user: throws
    // CZipException(notEnoughSpace), or fileError when the free space cannot be read.
    void CheckFreeSpace(const std::string& destination) const;

    // Extraction with full paths puts the content of the top folder `folderName` directly
    // into the destination when every entry of the archive lies below that one folder (the
    // folder's own entry then sets the destination's mode); otherwise names stay as stored.
    // Empty (the default): names stay as stored.
    void MergeTopFolder(std::string folderName);

    // Writes the central directory when entries were added (unless afterException) and closes
    // the file. Safe to call when nothing is open.
    void CloseArchive(bool afterException = false);

    bool IsOpen() const { return storage_.IsOpen(); }

  private:
    class EntryGuard;
    class AdditionRollback;
    void RequireOpen() const;
    void AddMissingParentFolders(const std::string& filePath, const std::string& name);
    void RequireWritable();
    bool AddFolderEntry(CZipFileHeader header);
    bool AddFileEntry(CZipFileHeader header, const std::string& filePath, int level,
                      ZipProgressCallback callback, void* callbackData);
    void WriteLocalHeader(const CZipFileHeader& header, std::string_view localExtra,
                          bool zip64Sizes = false);
    ZipPackQueue& PackQueue();
    ZipDestination& Destination(const std::string& folder);
    const ZipExtractPlan& Plan();

    CZipStorage storage_;
    CZipCentralDir centralDir_;
    int mode_ = zipOpenReadOnly;
    bool modified_ = false;
    bool entryOpen_ = false;
    unsigned compressionThreads_ = 0;
    std::unique_ptr<ZipPackQueue> packQueue_;
    std::unique_ptr<ZipDestination> destination_;
    std::string topFolder_;
    std::unique_ptr<ZipExtractPlan> plan_;
    // Stored names of the folder entries, so that no folder is recorded twice.
    std::unordered_set<std::string> folderNames_;
};

}  // namespace zip
