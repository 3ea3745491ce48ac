// The file a task writes. Bytes go to a private temporary file (mode 0600) beside the target,
// which becomes the target only when the task succeeds; otherwise it is removed, so a failed or
// cancelled task never leaves partial plaintext or a partial envelope behind. Where the file
// system allows it the temporary file has no name at all until it is complete, so that not even
// a killed process or a power loss leaves it behind; elsewhere its name carries the process id
// and it is recorded, so that the next start removes it once its process is gone.
#pragma once
#include <cstdint>
#include <string>

#include "platform/temp_file_journal.h"

namespace kavem {

class OutputFile {
  public:
    // How the temporary file is made: unnamed where the file system can, or always named.
    enum class Placement { Unnamed, Named };

    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary file. Returns KAVEM_S_OK or a failure code.
    std::int32_t Create(const std::string& target, Placement placement = Placement::Unnamed);
    // Writes in order to the caller's descriptor instead of a file; it is never closed here, and
    // Commit and Discard only let go of it.
    std::int32_t UseDescriptor(int descriptor);
    std::int32_t Write(const void* data, std::size_t size);
    // Writes at an offset (to complete a header written earlier).
    std::int32_t WriteAt(std::uint64_t offset, const void* data, std::size_t size);
    // Closes the file and gives it the target's name; fails, and removes the file, when that
    // name is taken (an existing file is never replaced).
    std::int32_t Commit();
    // Removes the temporary file now.
    void Discard();

    std::uint64_t written() const { return written_; }
    // True when the temporary file has no name (O_TMPFILE).
    bool unnamed() const { return fd_ >= 0 && temporary_.empty(); }

  private:
    std::int32_t CreateNamed(const std::string& folder, std::string name);
    std::int32_t LinkUnnamed();

    int fd_ = -1;
    bool borrowed_ = false;  // fd_ is the caller's descriptor
    std::string target_;
    std::string temporary_;  // empty for an unnamed file
    platform::TempFileRecord record_;
    std::uint64_t written_ = 0;
};

// The failure code for an errno of a write.
std::int32_t WriteErrorCode(int errorNumber);

}  // namespace kavem
