#pragma once

namespace engine {

// What a pipeline job returns to its starter (and leaves in FtpJob::result).
enum JobResult : int {
    kJobDone = 0,
    kJobFailed = -1,       // the user was told why
    kJobCancelled = -2,    // the user cancelled
    kJobPathTooLong = -2,  // a decryption's output path is too long; the user was told
    kJobRefused = -88,     // the selection is too large to encrypt; the user was told
};

}  // namespace engine
