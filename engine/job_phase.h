// What a job is doing at the moment and on which file: the phases a progress dialog names, so
// that a bar that starts again from zero is explained. Workers post a phase as it starts; the
// dialog counts bytes, speed and time left from there.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

enum class JobPhase : int {
    None = 0,
    Packing,      // files go into a ZIP archive before encryption
    Encrypting,   // the envelope is written
    Decrypting,   // the envelope is opened
    Unpacking,    // a decrypted archive is unpacked
    Uploading,    // files go to the FTP server
    Downloading,  // files come from the FTP server
};

// The payload of kWmJobPhase with kPhaseStarted.
struct JobPhaseStart {
    JobPhase phase = JobPhase::None;
    std::string fileName;          // the file being worked on, without its folder
    std::uint64_t totalBytes = 0;  // 0 when not known
    int fileCount = 1;             // files of this phase (an FTP batch may carry several)
    // Each file's size in the order of a batch whose sender reports a percentage per file (an
    // FTP batch); the figures then count bytes over the whole batch. Empty when not known.
    std::vector<std::uint64_t> fileBytes;
    bool countsBytes = false;  // the sender reports the bytes done; percentages are ignored
};

// The verb the dialog shows for a phase ("加密" for Encrypting), "" for None.
const char* PhaseVerb(JobPhase phase);

}  // namespace engine
