#pragma once
#include <atomic>
#include <memory>
#include <vector>

#include "ftp/ftp_types.h"

namespace ftp {
class CFtpObject;
}

namespace engine {

class CEncryptDecryptProgressThread;
struct PipelineContext;

// What an FTP job of a worker (upload only, encryption with upload, download then decryption)
// works with, and what it leaves for its starter to read once the worker has ended.
struct FtpJob {
    // The session that runs the transfers; it must signal the engine's batch-done event and
    // outlive the job.
    ftp::CFtpObject* session = nullptr;
    // Upload only and download: the items to transfer. Encryption with upload: one prepared
    // item (account, remote directory); the job makes one upload of it per encrypted file.
    std::vector<std::shared_ptr<ftp::FtpTransferItem>> items;

    // Outcome.
    std::atomic<int> result{0};  // a JobResult
    std::atomic<bool> batchSucceeded{false};
    // Download then decryption: the downloaded files were handed to the decryption queue.
    std::atomic<bool> tasksQueued{false};
    // Encryption with upload: the uploads made, with the names the server gave them.
    std::vector<std::shared_ptr<ftp::FtpTransferItem>> uploads;
};

// Hands the job to the worker before it is resumed; the job body takes it when it starts.
void AttachFtpJob(const CEncryptDecryptProgressThread& worker, std::shared_ptr<FtpJob> job);
// Takes the job attached to the worker (null when none is) and forgets the attachment.
std::shared_ptr<FtpJob> TakeFtpJob(const CEncryptDecryptProgressThread& worker);

// Runs the items as one batch on the session, with the worker's dialog as progress window, and
// waits for its end. Items the batch did not reach are taken out of the session's queue, so a
// later batch never meets them. True when every item was transferred and nothing cancelled.
bool RunBatchAndWait(CEncryptDecryptProgressThread& worker, PipelineContext& context,
                     ftp::CFtpObject& session,
                     const std::vector<std::shared_ptr<ftp::FtpTransferItem>>& items);

// True when the session can take a batch now; otherwise shows "请先连接服务器！".
bool SessionReady(const FtpJob* job);

// The job kinds' bodies.
int RunUploadOnlyJob(CEncryptDecryptProgressThread& worker, PipelineContext& context);
int RunEncryptUploadJob(CEncryptDecryptProgressThread& worker, PipelineContext& context);
int RunDownloadDecryptJob(CEncryptDecryptProgressThread& worker, PipelineContext& context);

}  // namespace engine
