/*
 * Maps errno values and VfsError codes to statuses and short texts, builds EntryInfo from a stat
 * result, and holds the single-thread stream copy. FillChunk keeps calling Read until the buffer
 * is full or the stream ends. CopyStream and the read-ahead copy both rely on it, so each Write
 * gets a full chunk except the last one.
 */
#include "platform/vfs.h"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

namespace platform::vfs {

EntryInfo InfoFromStat(const std::string& name, const struct stat& st) {
    EntryInfo info;
    info.name = name;
    // Anything that is not a directory, such as a symlink or device, is reported as a file with
    // its st_size; kShare is never produced here.
    info.kind = S_ISDIR(st.st_mode) ? EntryKind::kFolder : EntryKind::kFile;
    info.size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size);
    // Only whole seconds are kept; nanoseconds are dropped.
    info.modified = st.st_mtim.tv_sec;
    return info;
}

// Several errno values share one code; for example, EROFS gives kAccessDenied. Unlisted values
// give kIo, keeping the errno in sysErrno.
VfsStatus FromErrno(int err) {
    switch (err) {
        case 0:
            return VfsStatus::Ok();
        case ENOENT:
            return VfsStatus::Fail(VfsError::kNotFound, err);
        case EEXIST:
            return VfsStatus::Fail(VfsError::kExists, err);
        case EACCES:
        case EPERM:
        case EROFS:
            return VfsStatus::Fail(VfsError::kAccessDenied, err);
        case ENOTDIR:
            return VfsStatus::Fail(VfsError::kNotADirectory, err);
        case EISDIR:
            return VfsStatus::Fail(VfsError::kIsADirectory, err);
        case ENOTEMPTY:
            return VfsStatus::Fail(VfsError::kNotEmpty, err);
        case ENOSPC:
        case EDQUOT:
            return VfsStatus::Fail(VfsError::kNoSpace, err);
        case EINVAL:
        case ENAMETOOLONG:
            return VfsStatus::Fail(VfsError::kInvalidPath, err);
        case ECONNREFUSED:
        case EHOSTUNREACH:
        case ENETUNREACH:
        case EHOSTDOWN:
            return VfsStatus::Fail(VfsError::kUnreachable, err);
        case ETIMEDOUT:
            return VfsStatus::Fail(VfsError::kTimedOut, err);
        case ECONNRESET:
        case ECONNABORTED:
        case EPIPE:
        case ENOTCONN:
            return VfsStatus::Fail(VfsError::kConnectionLost, err);
        case ECANCELED:
            return VfsStatus::Fail(VfsError::kCancelled, err);
        default:
            return VfsStatus::Fail(VfsError::kIo, err);
    }
}

const char* Describe(VfsError code) {
    switch (code) {
        case VfsError::kNone:
            return "success";
        case VfsError::kNotFound:
            return "no such file or folder";
        case VfsError::kExists:
            return "the name is taken";
        case VfsError::kAccessDenied:
            return "access denied (credentials or permissions)";
        case VfsError::kNotADirectory:
            return "not a folder";
        case VfsError::kIsADirectory:
            return "is a folder";
        case VfsError::kNotEmpty:
            return "folder not empty";
        case VfsError::kNoSpace:
            return "no space left";
        case VfsError::kInvalidPath:
            return "invalid path or name";
        case VfsError::kUnreachable:
            return "server unreachable";
        case VfsError::kTimedOut:
            return "server did not answer in time";
        case VfsError::kConnectionLost:
            return "connection lost";
        case VfsError::kCancelled:
            return "cancelled";
        case VfsError::kIo:
            return "input/output error";
    }
    // Reached only for a value outside the listed enumerators.
    return "unknown error";
}

VfsStatus FillChunk(ReadStream& in, std::vector<char>& buffer, std::size_t& filled, bool& atEnd) {
    // Both outputs are reset first. On a failed Read, `filled` still counts the bytes read before
    // it.
    filled = 0;
    atEnd = false;
    while (filled < buffer.size()) {
        std::size_t got = 0;
        VfsStatus status = in.Read(buffer.data() + filled, buffer.size() - filled, got);
        if (!status.ok())
            return status;
        if (got == 0) {
            atEnd = true;
            break;
        }
        filled += got;
    }
    return VfsStatus::Ok();
}

VfsStatus CopyStream(ReadStream& in, WriteStream& out, const CopyProgress& progress) {
    // One 4 MiB buffer is allocated for the whole copy and reused.
    std::vector<char> buffer(kCopyChunkBytes);
    std::uint64_t copied = 0;
    for (;;) {
        std::size_t filled = 0;
        bool atEnd = false;
        VfsStatus status = FillChunk(in, buffer, filled, atEnd);
        if (!status.ok())
            return status;
        // An empty source, or one whose size is a multiple of the chunk, ends with filled 0:
        // nothing is written, but Finish still runs.
        if (filled > 0) {
            status = out.Write(buffer.data(), filled);
            if (!status.ok())
                return status;
            copied += filled;
            // Progress gets the running total after each written chunk. Returning false stops the
            // copy without Finish.
            if (progress && !progress(copied))
                return VfsStatus::Fail(VfsError::kCancelled);
        }
        if (atEnd)
            return out.Finish();
    }
}

}  // namespace platform::vfs
