#pragma once
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ftp/file_queue.h"
#include "ftp/ftp_function.h"
#include "ftp/ftp_types.h"
#include "platform/event.h"

namespace ftp {

// One queued transfer batch request.
struct QueueElement {
    int type = 4;    // 4 = transfer batch
    int origin = 0;  // who queued it; the workers pass 1
    std::shared_ptr<FtpTransferItem> item;
};

inline constexpr int kQueueTransferBatch = 4;

// Top layer of an FTP session: the session thread that connects, logs in and serves requests
// (thread commands and queued transfer batches) until it is told to stop, plus the transfer,
// directory and deletion jobs that run on it.
class CFtpObject : public CFtpFunction {
  public:
    // `batchDone` is the process-wide manual-reset event signalled when a batch ends; it must
    // outlive the session.
    explicit CFtpObject(platform::Event& batchDone);
    ~CFtpObject() override;

    // Starts the session thread; returns 1 once it has begun (the login goes on after that).
    int Start();
    // Stops the session thread: a quit request, then after the logout wait the sockets are shut
    // down so every blocking call returns. Returns when the thread has ended.
    void Logout();

    void PostRawCommand(const std::string& line);
    void RequestRefresh();
    void RequestChangeDir(const std::string& path);
    void RequestChangeDirUp();
    void RequestMakeDir(const std::string& name);
    void RequestRename(const std::string& oldName, const std::string& newName);
    // Queues the remote file or tree for deletion; false when the session thread does not run.
    bool RequestDelete(const FtpTransferItem& item);
    // Queues one item for the next batch. The caller keeps its reference and reads the item's
    // final names and state after the batch-done event.
    void QueueTransfer(std::shared_ptr<FtpTransferItem> item, int origin);
    // Copies the account into the session; 0 when a text does not fit its field.
    int SetAccount(const FtpAccountBlock& account);

    bool LoggedIn() const { return m_LoggedIn; }
    // Why the last login did not succeed, for the user: the reason and the server's address;
    // empty while a login runs or when it succeeded.
    std::string LoginFailureText() const;
    bool Running() const { return m_Running; }
    // Outcome of the last batch (what the transfer-result bytes carry to the waiting worker).
    bool LastBatchSucceeded() const { return m_LastBatchOk; }
    // Origin of the last batch served.
    int LastOrigin() const { return m_LastOrigin; }
    CDeleteFileQueue& DeleteQueue() { return m_DeleteQueue; }

    // Jobs of the session thread.
    bool RunBatch(const std::shared_ptr<FtpTransferItem>& item);
    bool ProcessItem(FtpTransferItem& item, RemoteList& listing);
    bool UploadDir(const FtpTransferItem& item);
    bool DownloadDir(const FtpTransferItem& item);
    void RunDeletions(const FtpTransferItem& copy);
    bool DeleteOne(const FtpTransferItem& item);
    bool DeleteDirContents(const FtpTransferItem& item);

  private:
    void ThreadMain();
    bool Login();
    void RequestLoop();
    void ServeQueuedBatches();
    bool TakeQueueElement(QueueElement& element);
    // Drops every queued batch, signals the waiting worker and clears the cancel request.
    void DropQueuedBatches();
    void ServeCommand(ThreadCommand& command);
    void PausedNotice(const std::string& text);
    void SetLoginFailure(LoginFailure kind);
    // The keep-alive: "TYPE A"; a link found dead ends the session.
    void Heartbeat();
    // The item's remote directory, or the current one when it has none, ending in "/".
    std::string BaseRemoteDir(const FtpTransferItem& item) const;

    platform::Event& m_BatchDoneEvent;
    platform::Event m_StartEvent{platform::Event::Reset::Auto};
    platform::Event m_ThreadEnded{platform::Event::Reset::Manual, true};
    std::thread m_Thread;
    std::atomic<bool> m_Running{false};
    std::atomic<bool> m_LoggedIn{false};
    std::recursive_mutex m_SessionLock;
    std::mutex m_QueueMutex;
    std::deque<QueueElement> m_QueueMsgType;
    CDeleteFileQueue m_DeleteQueue;
    std::atomic<bool> m_LastBatchOk{false};
    std::atomic<int> m_LastOrigin{0};
    mutable std::mutex m_FailureMutex;
    std::string m_LoginFailureText;
};

}  // namespace ftp
