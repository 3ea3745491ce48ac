#pragma once
#include <memory>
#include <vector>

#include "engine/crypt_request.h"
#include "engine/worker_thread.h"
#include "ftp/ftp_types.h"

class QWidget;

namespace ftp {
class CFtpObject;
}
namespace engine {
class CProgressDlg;
struct FtpJob;
}  // namespace engine

namespace panes {

// True while a transfer batch runs (FtpIdle cleared) or a job started here has not fully ended:
// its worker still runs, or its progress dialog has not yet handled the end of the batch (for a
// download that dialog signals the batch-done event once more, which must not reach the next
// job's wait). A dialog that stays open is waited for at most a few seconds after its worker.
bool TransferRunning();

// Starts one FTP job of the worker (upload only, encryption with upload, download then
// decryption) on the session with its progress dialog shown in front, and marks a transfer batch
// as running (FtpIdle cleared). When the worker has ended, FtpIdle is set again, so a job that
// ended before its batch ran (a lost connection, a failed encryption) cannot leave every later
// transfer refused. TransferRunning() holds until the job has fully ended. nullptr when the worker
// could not be started (FtpIdle is then untouched).
engine::CProgressDlg* StartFtpJob(QWidget* owner, engine::JobKind kind,
                                  const engine::CryptRequest& request, ftp::CFtpObject& session,
                                  std::vector<std::shared_ptr<ftp::FtpTransferItem>> items,
                                  std::shared_ptr<engine::FtpJob>* started = nullptr);

}  // namespace panes
