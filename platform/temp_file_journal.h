// Named temporary files that a crash (kill -9, power loss) would leave behind beside their
// targets are recorded in the data directory while they exist. The next start of the program or
// of orvo-cli removes the files of processes that no longer run.
#pragma once
#include <string>

namespace platform {

// The running process's mark in a temporary file name: "<pid>". A recorded file is removed by a
// sweep only when its name carries the mark of the process that recorded it.
std::string ProcessTag();

// The record of one temporary file of this process, forgotten when the object dies.
class TempFileRecord {
  public:
    TempFileRecord() = default;
    ~TempFileRecord();
    TempFileRecord(const TempFileRecord&) = delete;
    TempFileRecord& operator=(const TempFileRecord&) = delete;

    // Records `path` (absolute or relative to the current folder) before the file is created; a
    // path ending in "XXXXXX" (a mkstemp pattern) stands for every file that fits it. False when
    // the record could not be written to disk.
    bool Record(const std::string& path);
    // Drops the record (the file became its target or was removed).
    void Forget();

  private:
    std::string recordPath_;
};

// Removes the recorded temporary files of processes that no longer run, and their records.
// Returns how many files were removed.
int SweepStaleTempFiles();

}  // namespace platform
