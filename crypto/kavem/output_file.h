// The file a task writes. Bytes go to a private temporary file (mode 0600) beside the target,
// which becomes the target only when the task succeeds; otherwise it is removed, so a failed or
// cancelled task never leaves partial plaintext or a partial envelope behind.
#pragma once
#include <cstdint>
#include <string>

namespace kavem {

class OutputFile {
  public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary file. Returns KAVEM_S_OK or a failure code.
    std::int32_t Create(const std::string& target);
    std::int32_t Write(const void* data, std::size_t size);
    // Writes at an offset (to complete a header written earlier).
    std::int32_t WriteAt(std::uint64_t offset, const void* data, std::size_t size);
    // Closes the file and moves it to the target (replacing a file of that name).
    std::int32_t Commit();
    // Removes the temporary file now.
    void Discard();

    std::uint64_t written() const { return written_; }

  private:
    int fd_ = -1;
    std::string target_;
    std::string temporary_;
    std::uint64_t written_ = 0;
};

// The failure code for an errno of a write.
std::int32_t WriteErrorCode(int errorNumber);

}  // namespace kavem
