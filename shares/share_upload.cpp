/*
 * Uploads a stream into a folder without replacing anything. The data is first written with
 * CreateNew under a random hidden temporary name. It is then renamed with RenameNoReplace to the
 * first free name among name and its numbered variants. If no rename succeeds, the temporary file
 * is removed.
 */
#include "shares/share_upload.h"

#include <openssl/rand.h>

#include <memory>

#include "shares/share_path.h"

namespace shares {
namespace {

using platform::vfs::VfsError;
using platform::vfs::VfsStatus;

// Candidates tried before giving up; far beyond any real folder.
constexpr int kMaxCandidates = 10000;

// Turns 8 random bytes into 16 lowercase hex digits, high nibble first. The leading dot hides the
// name in most listings.
std::string TemporaryName() {
    unsigned char random[8] = {};
    RAND_bytes(random, sizeof random);
    static const char* kHex = "0123456789abcdef";
    std::string name = ".orvo-upload-";
    for (unsigned char byte : random) {
        name += kHex[byte >> 4];
        name += kHex[byte & 15];
    }
    return name + ".part";
}

}  // namespace

// Zero or a negative n returns the name unchanged. Otherwise a bracketed prefix holding n goes
// before it; for example, n = 2 places "2" in the prefix ahead of "photo.jpg".
std::string CollisionName(const std::string& name, int n) {
    if (n <= 0)
        return name;
    return "(复件" + std::to_string(n) + ")" + name;
}

VfsStatus UploadToFreeName(platform::vfs::FileSystem& target, const std::string& folder,
                           const std::string& name, platform::vfs::ReadStream& source,
                           const platform::vfs::CopyProgress& progress, std::string& finalPath) {
    finalPath.clear();
    if (!IsSafeEntryName(name))
        return VfsStatus::Fail(VfsError::kInvalidPath);
    const std::string temporary = target.Child(folder, TemporaryName());
    if (temporary.empty())
        return VfsStatus::Fail(VfsError::kInvalidPath);
    VfsStatus status;
    {
        std::unique_ptr<platform::vfs::WriteStream> out;
        status = target.CreateNew(temporary, out);
        if (!status.ok())
            return status;
        status = platform::vfs::CopyStreamReadingAhead(source, *out, progress);
    }
    // kExists moves on to the next candidate, and any other error stops the loop. If all
    // kMaxCandidates names exist, the status is still Ok, and it becomes kExists below.
    for (int n = 0; status.ok() && n < kMaxCandidates; ++n) {
        const std::string candidate = target.Child(folder, CollisionName(name, n));
        status = target.RenameNoReplace(temporary, candidate);
        if (status.ok()) {
            finalPath = candidate;
            return status;
        }
        if (status.code == VfsError::kExists)
            status = VfsStatus::Ok();
        else
            break;
    }
    if (status.ok())
        status = VfsStatus::Fail(VfsError::kExists);
    // The removal's result is ignored, so the caller sees the copy or rename failure.
    target.RemoveFile(temporary);
    return status;
}

}  // namespace shares
