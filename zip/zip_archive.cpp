/*
 * Reads and writes ZIP archives kept in a CZipStorage. OpenArchive either creates a file or reads
 * an existing central directory into centralDir_. The first change to an opened archive cuts the
 * file at that directory; each added entry then writes its local header and data there and pushes
 * its header into centralDir_, and CloseArchive writes the directory back only when something
 * changed. Extraction goes through a ZipExtractPlan built on demand and a cached ZipDestination.
 * The entryOpen_ flag keeps add and extract calls from nesting, and rollback guards cut the
 * storage and headers back after a failed addition.
 */
#include "zip/zip_archive.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <filesystem>
#include <limits>

#include "platform/text_codec.h"
#include "zip/zip_destination.h"
#include "zip/zip_entry_data.h"
#include "zip/zip_entry_path.h"
#include "zip/zip_extract_limits.h"
#include "zip/zip_extract_plan.h"
#include "zip/zip_format.h"
#include "zip/zip_pack_queue.h"
#include "zip/zip_time.h"

namespace zip {
namespace {

// The extended-timestamp block with the modification time, in both headers alike.
std::string TimestampExtra(std::time_t modified) {
    // The block stores the time in 32 bits, so a time outside the int32 range gets no block rather
    // than a wrapped value.
    std::string extra;
    if (modified < std::numeric_limits<std::int32_t>::min() ||
        modified > std::numeric_limits<std::int32_t>::max()) {
        return extra;
    }
    ByteWriter w(extra);
    w.U16(kExtraExtendedTimestamp);
    // Data size 5: one flag byte, whose bit 0 marks the modification time as present, followed by
    // the four-byte time.
    w.U16(5);
    w.U8(1);
    w.U32(static_cast<std::uint32_t>(static_cast<std::int32_t>(modified)));
    return extra;
}

std::uint32_t DosAttributes(const struct stat& status) {
    // Folders get the DOS directory bit and all else the archive bit; read-only is added when the
    // owner lacks write permission, as with mode 0444.
    std::uint32_t attributes = S_ISDIR(status.st_mode) ? kDosDirectory : kDosArchive;
    if ((status.st_mode & S_IWUSR) == 0) {
        attributes |= kDosReadOnly;
    }
    return attributes;
}

std::uint16_t DeflateOptionFlags(int level) {
    // Bits 1 and 2 of the general purpose flag record the deflate option: levels 8 and 9 are
    // maximum, 2 is fast, 1 is super fast, and every other level is normal (0).
    switch (level) {
        case 8:
        case 9:
            return 0x2;  // maximum
        case 2:
            return 0x4;  // fast
        case 1:
            return 0x6;  // super fast
        default:
            return 0;
    }
}

// The header of a new entry for a file or folder with `status`.
CZipFileHeader NewHeader(std::string name, const struct stat& status) {
    CZipFileHeader header;
    header.m_uVersionMadeBy = kVersionMadeBy;
    header.m_uVersionNeeded = 20;
    // The UTF-8 flag is set only when the name is valid UTF-8.
    if (platform::IsValidUtf8(name)) {
        header.m_uFlag |= kFlagUtf8;
    }
    const DosDateTime dos = ToDosDateTime(status.st_mtime);
    header.m_uModTime = dos.time;
    header.m_uModDate = dos.date;
    // The high 16 bits carry the Unix mode and the low bits the DOS attributes; a writable regular
    // file of mode 0100644 gives 0x81A4 in the high half.
    header.m_uExternalAttr =
        (static_cast<std::uint32_t>(status.st_mode & 0xFFFF) << 16) | DosAttributes(status);
    header.m_extraField = TimestampExtra(status.st_mtime);
    header.m_fileName = std::move(name);
    return header;
}

// Cuts the archive back to where an entry began unless the entry was completed.
class EntryRollback {
  public:
    EntryRollback(CZipStorage& storage, std::uint64_t start) : storage_(storage), start_(start) {}
    // Unless Commit ran, leaving scope by return or by exception cuts the file back to the entry's
    // start, which drops a partial local header and data.
    ~EntryRollback() {
        if (!committed_) {
            try {
                storage_.TruncateAt(start_);
            } catch (...) {
                // The archive is unusable now; the caller's error path deletes it.
            }
        }
    }
    void Commit() { committed_ = true; }

  private:
    CZipStorage& storage_;
    std::uint64_t start_;
    bool committed_ = false;
};

// Modes from an archive keep only their permission bits (never set-id or sticky bits) and pass
// through the umask like the modes of any file the user creates.
mode_t ExtractedFileMode(const CZipFileHeader& header, mode_t umask) {
    mode_t mode = 0666;
    // Only the permission bits of a stored Unix mode are kept. Without one, a DOS read-only entry
    // gets 0444 and any other entry 0666, and the umask applies last; a stored 04755 with umask
    // 022 gives 0755.
    if (auto stored = header.GetUnixMode()) {
        mode = *stored & 0777;
    } else if ((header.m_uExternalAttr & kDosReadOnly) != 0) {
        mode = 0444;
    }
    return mode & ~umask;
}

// A folder's owner keeps full access, so that the entries after it can be written into it.
mode_t ExtractedFolderMode(mode_t stored, mode_t umask) {
    // A stored 0555 with umask 022 gives 0555 | 0700 = 0755.
    return ((stored & 0777) & ~umask) | S_IRWXU;
}

}  // namespace

// Marks an entry as being added or extracted for the duration of a call.
class CZipArchive::EntryGuard {
  public:
    explicit EntryGuard(bool& flag) : flag_(flag) {
        // A second guard on the same flag throws from its constructor, so its destructor never
        // runs and the outer call's flag stays set.
        if (flag_) {
            throw CZipException(CZipException::entryOpen, "an entry is already open");
        }
        flag_ = true;
    }
    ~EntryGuard() { flag_ = false; }
    EntryGuard(const EntryGuard&) = delete;
    EntryGuard& operator=(const EntryGuard&) = delete;

  private:
    bool& flag_;
};

// Removes the entries one AddEntryFromFile call added (its parent folders included) unless the
// call succeeded, so a failed call leaves the archive as it was.
class CZipArchive::AdditionRollback {
  public:
    // Records the entry count and the write position before anything is added.
    explicit AdditionRollback(CZipArchive& archive)
        : archive_(archive),
          entries_(archive.centralDir_.headers().size()),
          position_(archive.storage_.Position()) {}
    ~AdditionRollback() {
        if (committed_) {
            return;
        }
        auto& headers = archive_.centralDir_.headers();
        if (headers.size() == entries_) {
            return;
        }
        // Headers are popped newest first together with their folder names. The plan is dropped
        // because it was built from the old entries, and the file is cut back to where the call
        // began.
        while (headers.size() > entries_) {
            archive_.folderNames_.erase(headers.back().m_fileName);
            headers.pop_back();
        }
        archive_.plan_.reset();
        try {
            archive_.storage_.TruncateAt(position_);
        } catch (...) {
            // The archive is unusable now; the caller's error path deletes it.
        }
    }
    AdditionRollback(const AdditionRollback&) = delete;
    AdditionRollback& operator=(const AdditionRollback&) = delete;
    void Commit() { committed_ = true; }

  private:
    CZipArchive& archive_;
    std::size_t entries_;
    std::uint64_t position_;
    bool committed_ = false;
};

CZipArchive::CZipArchive() = default;

CZipArchive::~CZipArchive() {
    try {
        // Passing false writes the central directory when the archive was changed.
        CloseArchive(false);
    } catch (...) {
        // A destructor cannot report it; callers that care call CloseArchive themselves.
    }
}

// volumeSize is ignored.
void CZipArchive::OpenArchive(const std::string& path, int mode, int /*volumeSize*/) {
    if (IsOpen()) {
        throw CZipException(CZipException::badArgument, "an archive is already open", 0, path);
    }
    switch (mode) {
        case zipCreate:
            storage_.Open(path, CZipBigFile::Mode::create);
            centralDir_.Clear();
            folderNames_.clear();
            modified_ = true;  // even an empty archive gets its end record
            break;
        case zipOpen:
        case zipOpenReadOnly:
            // zipOpen reads and writes; zipOpenReadOnly only reads.
            storage_.Open(path,
                          mode == zipOpen ? CZipBigFile::Mode::readWrite : CZipBigFile::Mode::read);
            try {
                centralDir_.Read(storage_);
                // On a failed read or overlapping entries, the storage is abandoned and the
                // directory cleared before the rethrow.
                RefuseOverlappingEntries(storage_, centralDir_.headers());
            } catch (...) {
                storage_.Abandon();
                centralDir_.Clear();
                throw;
            }
            // Positions at the old central directory, where new entries go once RequireWritable
            // cuts the file.
            storage_.SetPosition(centralDir_.start());
            plan_.reset();
            folderNames_.clear();
            // folderNames_ starts from the folder entries already present, so adding one of those
            // folders again is skipped.
            for (const auto& header : centralDir_.headers()) {
                if (header.IsDirectory()) {
                    folderNames_.insert(header.m_fileName);
                }
            }
            modified_ = false;
            break;
        default:
            throw CZipException(CZipException::badArgument,
                                "unknown open mode " + std::to_string(mode), 0, path);
    }
    // mode_ is set only after a successful open.
    mode_ = mode;
}

void CZipArchive::CloseArchive(bool afterException) {
    if (!IsOpen()) {
        return;
    }
    // All per-archive state is dropped before the directory is written, so none of it survives a
    // failed write.
    if (packQueue_) {
        packQueue_->Clear();
    }
    destination_.reset();
    folderNames_.clear();
    plan_.reset();
    // The directory is written only for a changed archive that was opened for writing, and never
    // after an exception.
    const bool writeDirectory = !afterException && modified_ && mode_ != zipOpenReadOnly;
    modified_ = false;
    mode_ = zipOpenReadOnly;
    if (!writeDirectory) {
        storage_.Abandon();
        centralDir_.Clear();
        return;
    }
    try {
        centralDir_.Write(storage_);
        storage_.Close();
    } catch (...) {
        storage_.Abandon();
        centralDir_.Clear();
        throw;
    }
    centralDir_.Clear();
}

void CZipArchive::RequireOpen() const {
    if (!IsOpen()) {
        throw CZipException(CZipException::notOpen, "no archive is open");
    }
}

void CZipArchive::RequireWritable() {
    RequireOpen();
    if (mode_ == zipOpenReadOnly) {
        throw CZipException(CZipException::readOnly, "the archive is open read-only", 0,
                            storage_.path());
    }
    if (!modified_) {
        // First change to an opened archive: new entries replace its central directory.
        storage_.TruncateAt(centralDir_.start());
        modified_ = true;
    }
}

void CZipArchive::SetCompressionThreads(unsigned threads) {
    compressionThreads_ = threads;
    // PackQueue builds the queue again on next use, with the new thread count.
    packQueue_.reset();
}

ZipPackQueue& CZipArchive::PackQueue() {
    if (!packQueue_) {
        // Created on first use, so a thread count set before then applies.
        packQueue_ = std::make_unique<ZipPackQueue>(compressionThreads_);
    }
    return *packQueue_;
}

void CZipArchive::PrepareEntries(const std::vector<std::string>& filePaths, int level) {
    PackQueue().Prepare(filePaths, level == 0 ? 0 : level);
}

std::size_t CZipArchive::GetEntryCount() const {
    return IsOpen() ? centralDir_.headers().size() : 0;
}

bool CZipArchive::GetEntryInfo(CZipFileHeader& header, std::size_t index) const {
    if (!IsOpen() || index >= centralDir_.headers().size()) {
        return false;
    }
    // Returns a copy of the header; a closed archive or an index past the end gives false rather
    // than an exception.
    header = centralDir_.headers()[index];
    return true;
}

void CZipArchive::WriteLocalHeader(const CZipFileHeader& header, std::string_view localExtra,
                                   bool zip64Sizes) {
    const std::string local = header.LocalRecord(localExtra, zip64Sizes);
    storage_.Write(local.data(), local.size());
}

bool CZipArchive::AddEntryFromFile(const std::string& filePath, const std::string& rootText,
                                   int level, bool fullPath, ZipProgressCallback callback,
                                   void* callbackData, std::size_t /*bufferSize*/) {
    RequireWritable();
    EntryGuard guard(entryOpen_);
    struct stat status {};
    // A failed stat, an over-long name, or an entry that is neither a regular file nor a folder
    // returns false before any byte is written.
    if (::stat(filePath.c_str(), &status) != 0) {
        return false;
    }
    const bool isDirectory = S_ISDIR(status.st_mode);
    std::string name = EntryNameForPath(filePath, rootText, fullPath, isDirectory);
    if (name.empty()) {
        // An empty entry name becomes "file" plus the current entry count, such as "file2" with
        // two entries already present, with a trailing '/' for a folder.
        name = "file" + std::to_string(centralDir_.headers().size()) + (isDirectory ? "/" : "");
    }
    // The ZIP name length field holds 16 bits.
    if (name.size() > 0xFFFF) {
        return false;
    }
    if (isDirectory && folderNames_.count(name) != 0) {
        return true;  // already recorded, e.g. as the parent of an earlier entry
    }
    if (!isDirectory && !S_ISREG(status.st_mode)) {
        return false;  // FIFOs, sockets and devices have no data to pack
    }
    // From here on, a false result or an exception removes every entry this call added, parent
    // folders included.
    AdditionRollback rollback(*this);
    if (fullPath) {
        // Parents are added first so that they come before the entry in the archive.
        AddMissingParentFolders(filePath, name);
    }
    bool added = false;
    if (isDirectory) {
        added = AddFolderEntry(NewHeader(std::move(name), status));
    } else {
        CZipFileHeader header;
        header.m_fileName = std::move(name);
        added = AddFileEntry(std::move(header), filePath, level, callback, callbackData);
    }
    if (added) {
        rollback.Commit();
    }
    return added;
}

// Every folder in front of the last component of `name` gets its own entry with the mode and
// time of the folder on disk, unless the archive has it already (as Info-ZIP records every
// folder it walks). So the packed folder itself keeps its mode when it is unpacked.
void CZipArchive::AddMissingParentFolders(const std::string& filePath, const std::string& name) {
    std::vector<std::size_t> ends;
    // Collects the offset just past each '/' except a trailing one: "a/b/c.txt" gives 2 and 4,
    // that is the prefixes "a/" and "a/b/", while the folder "a/b/" gives only "a/".
    for (std::size_t slash = name.find('/'); slash != std::string::npos && slash + 1 < name.size();
         slash = name.find('/', slash + 1)) {
        ends.push_back(slash + 1);
    }
    if (ends.empty()) {
        return;
    }
    std::error_code ec;
    std::filesystem::path onDisk = std::filesystem::absolute(filePath, ec).lexically_normal();
    if (ec) {
        return;
    }
    // A path ending in a separator has an empty last element, which is dropped so that the walk
    // below starts from the entry itself.
    if (!onDisk.has_filename()) {
        onDisk = onDisk.parent_path();
    }
    // The folder on disk for each prefix: one level up per component after it.
    std::vector<std::filesystem::path> folders(ends.size());
    // For /x/a/b/c.txt with the prefixes "a/" and "a/b/", the walk gives /x/a/b for "a/b/" and
    // then /x/a for "a/".
    for (std::size_t i = ends.size(); i-- > 0;) {
        onDisk = onDisk.parent_path();
        folders[i] = onDisk;
    }
    for (std::size_t i = 0; i < ends.size(); ++i) {
        std::string folderName = name.substr(0, ends[i]);
        if (folderNames_.count(folderName) != 0) {
            continue;
        }
        struct stat status {};
        // A prefix that is already recorded, or whose folder on disk cannot be stat'ed or is not a
        // folder, gets no entry; this never fails the addition.
        if (::stat(folders[i].c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
            continue;
        }
        AddFolderEntry(NewHeader(std::move(folderName), status));
    }
}

bool CZipArchive::AddFolderEntry(CZipFileHeader header) {
    header.m_uMethod = kMethodStored;
    // A folder entry is a local header with no data. Its name is recorded for the duplicate check,
    // and the plan is dropped because the set of entries changed.
    header.m_uOffset = storage_.Position();
    WriteLocalHeader(header, header.m_extraField);
    folderNames_.insert(header.m_fileName);
    centralDir_.headers().push_back(std::move(header));
    plan_.reset();
    return true;
}

bool CZipArchive::AddFileEntry(CZipFileHeader named, const std::string& filePath, int level,
                               ZipProgressCallback callback, void* callbackData) {
    ZipPackQueue& queue = PackQueue();
    const int pieceLevel = level == 0 ? 0 : level;
    // A source the queue cannot open fails the addition before anything is written.
    std::unique_ptr<PackSource> source = queue.Open(filePath, pieceLevel);
    if (!source) {
        return false;
    }
    struct SourceRelease {
        ZipPackQueue& queue;
        std::unique_ptr<PackSource>& source;
        // Returns the source to the queue on every exit, exceptions included.
        ~SourceRelease() { queue.Release(std::move(source)); }
    } release{queue, source};

    // The mode, time and size come from the opened source, not from the earlier stat.
    const struct stat& status = source->status();
    const auto size = static_cast<std::uint64_t>(status.st_size);
    CZipFileHeader header = NewHeader(std::move(named.m_fileName), status);
    // Level 0 and empty files are stored, needing version 1.0; everything else is deflated,
    // needing 2.0, with its option flags.
    const bool stored = level == 0 || size == 0;
    header.m_uMethod = stored ? kMethodStored : kMethodDeflate;
    header.m_uVersionNeeded = stored ? 10 : 20;
    if (!stored) {
        header.m_uFlag |= DeflateOptionFlags(level);
    }
    // Sizes that may pass 4 GiB get room in a ZIP64 block first in the local extra field.
    const bool zip64Sizes = size >= kZip64LocalThreshold;
    std::string localExtra = header.m_extraField;
    // The block sits first, so its two zero sizes lie at a fixed offset: after the local header,
    // the name, and the block's 4-byte id and length. That is where they are patched below.
    if (zip64Sizes) {
        std::string block;
        ByteWriter b(block);
        b.U16(kExtraZip64);
        b.U16(16);
        b.U64(0);
        b.U64(0);
        localExtra = block + localExtra;
    }
    header.m_uOffset = storage_.Position();
    // Any return or exception from here until Commit cuts the file back to this entry's local
    // header.
    EntryRollback rollback(storage_, header.m_uOffset);
    WriteLocalHeader(header, localExtra, zip64Sizes);

    uLong crc = crc32(0, nullptr, 0);
    std::uint64_t compressed = 0;
    std::uint64_t done = 0;
    while (auto piece = queue.Next(*source)) {
        // A read error ends the entry with that errno and false.
        if (piece->error != 0) {
            errno = piece->error;
            return false;
        }
        storage_.Write(piece->data.data(), piece->data.size());
        compressed += piece->data.size();
        // Without the ZIP64 block the 32-bit size fields cannot hold the result, so growth past
        // the limit throws.
        if (!zip64Sizes && compressed >= kMax32) {
            throw CZipException(CZipException::archiveTooLarge,
                                "the entry grew past 4 GiB while it was packed", 0, filePath);
        }
        // Each piece brings its own CRC, which is combined using the piece's uncompressed length.
        crc = crc32_combine(crc, piece->crc, static_cast<z_off_t>(piece->inputSize));
        done += piece->inputSize;
        // The callback receives the file size and the bytes read so far; returning 0 cancels.
        if (callback != nullptr && callback(size, done, callbackData) == 0) {
            return false;
        }
    }
    // An empty file produces no pieces, so the callback is called once with 0 of 0.
    if (size == 0 && callback != nullptr && callback(0, 0, callbackData) == 0) {
        return false;
    }
    // The bytes read must match the size from the opened source, and the source must report that
    // it is unchanged.
    if (done != size || !source->Unchanged()) {
        errno = EBUSY;  // the file changed while it was read
        return false;
    }
    header.m_uCrc32 = static_cast<std::uint32_t>(crc);
    header.m_uComprSize = compressed;
    header.m_uUncomprSize = size;
    std::string sizes;
    ByteWriter w(sizes);
    w.U32(header.m_uCrc32);
    if (zip64Sizes) {
        // Offset 14 of a local header is its CRC field. With ZIP64 only the CRC goes there, and
        // the two sizes, uncompressed then compressed, go into the ZIP64 block.
        storage_.PatchAt(header.m_uOffset + 14, sizes.data(), sizes.size());
        sizes.clear();
        w.U64(header.m_uUncomprSize);
        w.U64(header.m_uComprSize);
        storage_.PatchAt(header.m_uOffset + kLocalHeaderSize + header.m_fileName.size() + 4,
                         sizes.data(), sizes.size());
    } else {
        // Otherwise the CRC, compressed size and uncompressed size are 12 consecutive bytes at
        // offset 14.
        w.U32(static_cast<std::uint32_t>(header.m_uComprSize));
        w.U32(static_cast<std::uint32_t>(header.m_uUncomprSize));
        storage_.PatchAt(header.m_uOffset + 14, sizes.data(), sizes.size());
    }
    // Only a complete entry reaches the central directory.
    centralDir_.headers().push_back(std::move(header));
    plan_.reset();
    rollback.Commit();
    return true;
}

void CZipArchive::CheckFreeSpace(const std::string& destination) const {
    RequireOpen();
    RefuseWhenSpaceIsShort(centralDir_.headers(), destination);
}

void CZipArchive::MergeTopFolder(std::string folderName) {
    topFolder_ = std::move(folderName);
    // The plan depends on the top folder, so it is built again on next use.
    plan_.reset();
}

const ZipExtractPlan& CZipArchive::Plan() {
    // Built on demand from the current headers and top folder; a change to either resets plan_.
    if (!plan_) {
        plan_ = std::make_unique<ZipExtractPlan>(centralDir_.headers(), topFolder_);
    }
    return *plan_;
}

ZipDestination& CZipArchive::Destination(const std::string& folder) {
    // The destination is reused while it still names folder; a different folder replaces it, and
    // the old one is released first.
    if (!destination_ || !destination_->StillNames(folder)) {
        destination_.reset();
        destination_ = std::make_unique<ZipDestination>(folder);
    }
    return *destination_;
}

bool CZipArchive::ExtractEntry(std::size_t index, const std::string& destination, bool fullPath,
                               std::string_view newName, ZipProgressCallback callback,
                               void* callbackData, std::size_t bufferSize) {
    RequireOpen();
    EntryGuard guard(entryOpen_);
    // Unlike GetEntryInfo, a bad index throws here.
    if (index >= centralDir_.headers().size()) {
        throw CZipException(CZipException::badArgument,
                            "no entry " + std::to_string(index) + " in the archive", 0,
                            storage_.path());
    }
    const CZipFileHeader& header = centralDir_.headers()[index];
    const std::string name = newName.empty() ? header.GetFileName() : std::string(newName);
    if (header.IsEncrypted()) {
        throw CZipException(CZipException::encrypted, "encrypted entry " + name, 0,
                            storage_.path());
    }
    if (header.IsSpecialFile()) {
        throw CZipException(CZipException::unsafeEntryType,
                            "link or special file " + name + " is not extracted", 0,
                            storage_.path());
    }
    // With full paths and the stored name, the plan of the whole archive decides the path, so
    // that no two entries write the same file; a name given by the caller is taken as it is.
    const bool planned = fullPath && newName.empty();
    // A name given by the caller is checked by SafeEntryComponents alone; an empty result means
    // the name leads outside the destination.
    auto components = planned ? Plan().Components(index) : SafeEntryComponents(name);
    if (!components) {
        throw CZipException(CZipException::unsafeName,
                            "entry name " + name + " leads outside the destination", 0,
                            storage_.path());
    }
    // Without full paths only the last component stays, so "a/b/c.txt" becomes "c.txt".
    if (!fullPath && components->size() > 1) {
        components->erase(components->begin(), components->end() - 1);
    }
    ZipDestination& target = Destination(destination);

    if (header.IsDirectory()) {
        // An entry naming the destination itself only sets its mode when it is the merged
        // top folder; otherwise the destination is the caller's folder and keeps its mode.
        if (components->empty() && !(planned && Plan().mergedTopFolder())) {
            return true;
        }
        // Opens every component as a folder. Its mode is set only when the entry stores a Unix
        // mode, with owner access forced by ExtractedFolderMode.
        const int folder = target.OpenFolder(*components, components->size());
        if (auto mode = header.GetUnixMode()) {
            target.SetFolderMode(folder, ExtractedFolderMode(*mode, target.umask()),
                                 destination + "/" + name);
        }
        return true;
    }
    if (components->empty()) {
        throw CZipException(CZipException::unsafeName, "entry without a file name", 0,
                            storage_.path());
    }
    if (header.m_uMethod != kMethodStored && header.m_uMethod != kMethodDeflate) {
        throw CZipException(CZipException::unsupportedMethod,
                            "compression method " + std::to_string(header.m_uMethod) + " of " +
                                name + " is not supported",
                            0, storage_.path());
    }
    const std::uint64_t dataOffset = LocateEntryData(storage_, header, centralDir_.start());

    // folderPath spells out the parent folder for the temporary file; folder is opened up to, but
    // not including, the last component.
    std::string folderPath = target.folder();
    for (std::size_t i = 0; i + 1 < components->size(); ++i) {
        folderPath += "/" + (*components)[i];
    }
    const int folder = target.OpenFolder(*components, components->size() - 1);
    ZipTempFile output(folder, folderPath);
    const std::uint64_t total = header.m_uUncomprSize;
    const EntryDataResult result = ReadEntryData(
        storage_, header, dataOffset, bufferSize,
        [&](const unsigned char* data, std::size_t size) { output.Write(data, size); },
        [&](std::uint64_t done) {
            // Without a callback the read is never cancelled; a callback returning 0 stops it, and
            // false is returned before Commit.
            return callback == nullptr || callback(total, done, callbackData) != 0;
        });
    if (!result.completed) {
        return false;
    }
    // A CRC mismatch throws before Commit is reached.
    if (result.crc != header.m_uCrc32) {
        throw CZipException(CZipException::crcMismatch, "CRC mismatch in " + name, 0,
                            storage_.path());
    }
    // Only here does the file take its final name, its permission mode after the umask, and the
    // stored time.
    output.Commit(components->back(), ExtractedFileMode(header, target.umask()),
                  header.GetModificationTime());
    return true;
}

}  // namespace zip
