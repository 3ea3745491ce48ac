#pragma once
#include <stdexcept>
#include <string>

namespace zip {

// The error type of the archive code. Errors inside the archive (bad or unsupported data, CRC
// mismatch, unsafe entries) and file-system errors (code fileError, with the errno value) are
// both reported with it, so a caller catches one type and tells them apart by code().
class CZipException : public std::runtime_error {
  public:
    enum Code : int {
        generic = 1,
        notOpen = 2,              // no archive is open
        readOnly = 3,             // the archive was opened read-only
        badArchive = 4,           // not a ZIP archive, or its central directory is damaged
        badData = 5,              // an entry's data is damaged or longer/shorter than declared
        crcMismatch = 6,          // the extracted data does not match the stored CRC-32
        unsupportedMethod = 7,    // compression method other than stored (0) or deflate (8)
        encrypted = 8,            // encrypted entries are not supported
        zip64 = 9,                // reserved: ZIP64 archives are read and written
        multiVolume = 10,         // split or spanned archives are not supported
        unsafeName = 11,          // the entry name would leave the destination folder
        unsafeEntryType = 12,     // symbolic link, device or other special file
        tooManyEntries = 13,      // reserved: ZIP64 lifts the limit of 65,535 entries
        archiveTooLarge = 14,     // a file grew past 4 GiB while it was packed
        entryOpen = 15,           // an entry is already being added or extracted
        badArgument = 16,         // an index or argument the call cannot use
        overlappingEntries = 17,  // entries share bytes of the archive (a zip bomb's trick)
        notEnoughSpace = 18,      // the declared sizes do not fit in the destination's free space
        sizeExceeded = 19,        // an entry expands beyond its declared size
        fileError = 100,          // a file-system call failed; SystemError() holds errno
    };

    CZipException(Code code, const std::string& message, int systemError = 0,
                  std::string path = {});

    Code code() const { return code_; }
    bool IsFileError() const { return code_ == fileError; }
    // errno of the failed call for fileError, else 0.
    int SystemError() const { return systemError_; }
    // The file the error is about, when there is one.
    const std::string& path() const { return path_; }

  private:
    Code code_;
    int systemError_;
    std::string path_;
};

// Throws CZipException(fileError) for the current errno.
[[noreturn]] void ThrowFileError(const std::string& operation, const std::string& path);

}  // namespace zip
