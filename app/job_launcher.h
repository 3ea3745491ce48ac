#pragma once
#include "engine/crypt_request.h"

class QWidget;

namespace engine {
class CProgressDlg;
}

namespace app {

// Starts a local encryption job for the request: a worker with a copy of it, started suspended,
// its progress dialog shown in front, both registered, then the worker runs. nullptr when the
// worker could not be started.
engine::CProgressDlg* StartEncryptionJob(QWidget* owner, const engine::CryptRequest& request);

// The progress dialog of a decryption group, asked for by the queue thread before the group's
// first task starts: registered for the group, then the queue thread is told it may go on.
// The queue thread is released even when no dialog could be made, so it never waits forever.
engine::CProgressDlg* CreateGroupProgressDialog(QWidget* owner, const engine::CryptTask* task);

}  // namespace app
