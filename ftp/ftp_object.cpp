/*
 * Runs one FTP session on its own thread. Start launches ThreadMain and returns once Login sets
 * m_StartEvent as its first step, so the login continues after Start returns. After connecting and
 * logging in, Login stays in RequestLoop, which wakes every poll interval to send a heartbeat,
 * drain queued transfer batches and serve one posted thread command. Other threads post commands
 * through m_ThreadCommands and queue batches through QueueTransfer under m_QueueMutex. Each path
 * that ends a batch (finish, drop, refusal, thread exit) sets the shared batch-done event so the
 * waiting worker wakes.
 */
#include "ftp/ftp_object.h"

#include <chrono>

#include "ftp/ftp_messages.h"
#include "ftp/ftp_state.h"
#include "ftp/local_names.h"
#include "ftp/login_failure.h"
#include "ftp/socket_util.h"
#include "platform/message_box.h"
#include "platform/paths.h"

namespace ftp {

CFtpObject::CFtpObject(platform::Event& batchDone) : m_BatchDoneEvent(batchDone) {}

CFtpObject::~CFtpObject() {
    Logout();
}

int CFtpObject::Start() {
    if (m_Thread.joinable()) {
        // A session whose thread still runs is left alone; a thread that has ended but was never
        // joined is joined before a new one starts.
        if (m_Running)
            return 1;
        m_Thread.join();
    }
    m_Abort = false;
    m_ThreadCommands.Clear();
    {
        std::lock_guard lock(m_FailureMutex);
        m_LoginFailureText.clear();
    }
    m_StartEvent.ResetEvent();
    m_ThreadEnded.ResetEvent();
    m_Running = true;
    m_Thread = std::thread(&CFtpObject::ThreadMain, this);
    // Blocks only until Login's first step, not until the login ends.
    m_StartEvent.Wait();
    return 1;
}

void CFtpObject::Logout() {
    if (!m_Thread.joinable())
        return;
    m_ThreadCommands.Post(ThreadCommand{kCmdQuit, {}, nullptr});
    // The quit request is served only between requests; if the thread is still busy after the
    // logout wait, the abort flag and socket shutdown force its blocking calls to return.
    if (!m_ThreadEnded.WaitFor(std::chrono::milliseconds(m_Timeouts.logout))) {
        // The thread is inside a long request: make every blocking call return now.
        m_Abort = true;
        ShutdownSockets();
    }
    m_Thread.join();
    CloseTracked(m_ControlSocket);
    // Cleared after the join so the next Start begins without an abort pending.
    m_Abort = false;
}

void CFtpObject::PausedNotice(const std::string& text) {
    PostNotice(text);
    // Waits up to failurePause milliseconds in 10 ms steps and stops early on abort, so Logout is
    // not held up by the pause.
    for (long long end = NowMilliseconds() + m_Timeouts.failurePause;
         NowMilliseconds() < end && !m_Abort;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void CFtpObject::ThreadMain() {
    FtpState& state = GlobalFtpState();
    // Shared flags are reset per session so a cancel or broken link from an earlier session does
    // not carry over.
    state.LinkHealthy = true;
    state.TransferCancel = false;
    WinsockStart();
    // Login returns true only after RequestLoop ends, so false means the connect, login or
    // post-login probes failed.
    if (!Login()) {
        PausedNotice("与服务器通讯失败!\r\n");
        PausedNotice("请检查服务器信息是否正确!或者是服务器连接已满!\r\n");
        PostNotice("请稍候再尝试!\r\n");
    }
    // QUIT is sent only over a control link that is still usable and only when no abort is in
    // progress.
    if (m_LoggedIn && state.LinkHealthy && !m_Abort && m_ControlSocket >= 0) {
        SendCommand("QUIT\r\n", m_ControlSocket, true);
    }
    CloseTracked(m_ControlSocket);
    m_LoggedIn = false;
    m_LinkUp = false;
    m_StartEvent.Set();
    // Nobody may wait forever for a batch this session will never run.
    {
        // m_Running is cleared under the same mutex QueueTransfer checks. A batch queued before
        // this point is drained and signalled here, and a later one sees the session is not
        // running and signals failure itself.
        std::lock_guard lock(m_QueueMutex);
        m_Running = false;
        if (!m_QueueMsgType.empty()) {
            m_QueueMsgType.clear();
            m_BatchQueue.Clear();
            m_LastBatchOk = false;
            state.FtpIdle = true;
            m_BatchDoneEvent.Set();
        }
    }
    m_ThreadCommands.Clear();
    PostState(m_LogSink, kStateSessionEnded, kStateLast);
    PostState(m_StateSink, kStateIdle);
    WinsockStop();
    // Set last so Logout's wait returns only after every final message has been posted.
    m_ThreadEnded.Set();
}

bool CFtpObject::Login() {
    m_StartEvent.Set();
    PostState(m_StateSink, kStateBusy);
    if (!WinsockStart())
        return false;
    PostNotice("欢迎使用 ORVO 传输工具!\r\n");
    PostNotice("技术支持：请联系您的系统管理员\r\n");
    PostNotice("开始连接 " + m_Account.serverAddress + " 站点........");
    int sock = ConnectServer(m_Account.serverAddress);
    if (sock < 0) {
        SetLoginFailure(ConnectFailure());
        PostNotice("连接错误!");
        return false;
    }
    // Bounds every blocking reply read by m_Timeouts.reply so a silent server cannot hang the
    // login.
    SetSocketTimeouts(sock, m_Timeouts.reply);
    bool loggedIn = m_Account.anonymous ? LoginAnonymous(sock, true)
                                        : LoginUser(sock, m_Account.userName, m_Account.password);
    if (!loggedIn) {
        // A broken control link is reported as no answer; a link that still works means the server
        // refused the credentials.
        SetLoginFailure(ControlBroken() ? LoginFailure::NoAnswer : LoginFailure::Rejected);
        PostNotice("登录错误!");
        return false;
    }
    PostNotice("成功登录Ftp服务器");
    if (!ProbeResume() || !QuerySystem()) {
        SetLoginFailure(ControlBroken() ? LoginFailure::NoAnswer : LoginFailure::ServerRefused);
        return false;
    }
    m_LoggedIn = true;
    m_LinkUp = true;
    PostState(m_LogSink, kStateLoggedIn);
    PostState(m_StateSink, kStateIdle);
    // A start directory that cannot be entered is not fatal; the session continues in the server's
    // default directory.
    if (!EnterStartDir())
        PostNotice("无法进入起始目录，当前目录为服务器给出的目录");
    QueryCurrentDir();
    PostNotice("初始化完毕，等待命令");
    // Does not return until a quit command or an abort.
    RequestLoop();
    return true;
}

void CFtpObject::RequestLoop() {
    long long lastHeartbeat = NowMilliseconds();
    while (!m_Abort) {
        std::this_thread::sleep_for(std::chrono::milliseconds(m_Timeouts.poll));
        // Heartbeats run only while the link is healthy and more than heartbeat milliseconds have
        // passed since the last one.
        if (NowMilliseconds() - lastHeartbeat > m_Timeouts.heartbeat &&
            GlobalFtpState().LinkHealthy) {
            Heartbeat();
            lastHeartbeat = NowMilliseconds();
        }
        // Queued batches are served before a posted command in each cycle.
        ServeQueuedBatches();
        std::optional<ThreadCommand> command = m_ThreadCommands.TryTake();
        if (!command)
            continue;
        PostState(m_StateSink, kStateBusy);
        if (command->code == kCmdQuit) {
            PostState(m_StateSink, kStateIdle);
            return;
        }
        ServeCommand(*command);
        PostState(m_StateSink, kStateIdle);
    }
}

void CFtpObject::Heartbeat() {
    const int code = SendCommand("TYPE A\r\n", m_ControlSocket, false);
    // No answer closes the connection already; 421 is the server saying it closes it.
    if (code == kServiceClosing)
        BreakControl();
}

void CFtpObject::SetLoginFailure(LoginFailure kind) {
    // The message is built outside the lock; only the swap into the shared text is guarded,
    // because LoginFailureText reads it from other threads.
    std::string text = LoginFailureMessage(kind, m_Account.serverAddress, Port(), LastReplyLine());
    std::lock_guard lock(m_FailureMutex);
    m_LoginFailureText = std::move(text);
}

std::string CFtpObject::LoginFailureText() const {
    std::lock_guard lock(m_FailureMutex);
    return m_LoginFailureText;
}

void CFtpObject::ServeCommand(ThreadCommand& command) {
    switch (command.code) {
        case kCmdRaw:
            SendCommand(command.line, m_ControlSocket, true);
            break;
        case kCmdRefresh: {
            // m_SessionLock is recursive, so ListDir may take it again on this thread.
            std::lock_guard lock(m_SessionLock);
            ListDir(true);
            break;
        }
        case kCmdQueryDir:
            QueryCurrentDir();
            break;
        case kCmdDelete:
            if (command.item) {
                // After the deletions the directory is listed again so the view reflects what was
                // removed.
                RunDeletions(*command.item);
                std::lock_guard lock(m_SessionLock);
                ListDir(true);
            }
            break;
        default:
            break;
    }
}

bool CFtpObject::TakeQueueElement(QueueElement& element) {
    std::lock_guard lock(m_QueueMutex);
    // Elements come out in the order QueueTransfer added them.
    if (m_QueueMsgType.empty())
        return false;
    element = std::move(m_QueueMsgType.front());
    m_QueueMsgType.pop_front();
    return true;
}

void CFtpObject::DropQueuedBatches() {
    FtpState& state = GlobalFtpState();
    {
        std::lock_guard lock(m_QueueMutex);
        m_QueueMsgType.clear();
    }
    m_LastBatchOk = false;
    m_BatchQueue.Clear();
    // Clears the cancel request so the next queued batch is not cancelled by this one.
    state.TransferCancel = false;
    state.FtpIdle = true;
    // Signalled last, so the woken worker sees the final state.
    m_BatchDoneEvent.Set();
}

void CFtpObject::ServeQueuedBatches() {
    FtpState& state = GlobalFtpState();
    QueueElement element;
    while (TakeQueueElement(element)) {
        PostState(m_StateSink, kStateBusy);
        // Elements of any other type are taken from the queue and ignored.
        if (element.type == kQueueTransferBatch) {
            // A cancelled batch, or a link that is gone: nothing queued can run any more.
            if (state.TransferCancel || !state.LinkHealthy) {
                DropQueuedBatches();
            } else {
                m_LastOrigin = element.origin;
                state.FtpIdle = false;
                bool ok = false;
                {
                    ObserveCancelScope observe(*this);
                    ok = RunBatch(element.item);
                }
                // Recorded before the event is set, so the woken worker reads this batch's
                // outcome.
                m_LastBatchOk = ok;
                if (!ok)
                    PostNotice("操作不能完成，可能是没有权限，请联系管理员!");
                // The files a job staged are its own to remove: the scratch folders are shared
                // by every job of every process of the user.
                if (state.TransferCancel) {
                    DropQueuedBatches();
                } else {
                    state.TransferCancel = false;
                    state.FtpIdle = true;
                    PostProgress(kProgressBatchFinished);
                    m_BatchDoneEvent.Set();
                }
            }
            // Releases the loop's reference before the next element is taken.
            element.item.reset();
        }
        PostState(m_StateSink, kStateIdle);
    }
}

void CFtpObject::PostRawCommand(const std::string& line) {
    if (!m_Running) {
        platform::ShowMessageBox("Can't send command, not connected.");
        return;
    }
    // While running but not yet logged in, the command is dropped without a message.
    if (m_LoggedIn)
        m_ThreadCommands.Post(ThreadCommand{kCmdRaw, line, nullptr});
}

void CFtpObject::RequestRefresh() {
    if (m_Running)
        m_ThreadCommands.Post(ThreadCommand{kCmdRefresh, {}, nullptr});
}

void CFtpObject::RequestChangeDir(const std::string& path) {
    PostRawCommand("CWD " + path + "\r\n");
    if (m_LoggedIn)
        m_ThreadCommands.Post(ThreadCommand{kCmdQueryDir, {}, nullptr});
}

void CFtpObject::RequestChangeDirUp() {
    PostRawCommand("CDUP\r\n");
    if (m_LoggedIn)
        m_ThreadCommands.Post(ThreadCommand{kCmdQueryDir, {}, nullptr});
}

void CFtpObject::RequestMakeDir(const std::string& name) {
    PostRawCommand("MKD " + name + "\r\n");
}

void CFtpObject::RequestRename(const std::string& oldName, const std::string& newName) {
    PostRawCommand("RNFR " + oldName + "\r\n");
    // RNTO is posted right after RNFR, under the same running check.
    if (m_Running)
        PostRawCommand("RNTO " + newName + "\r\n");
}

bool CFtpObject::RequestDelete(const FtpTransferItem& item) {
    if (!m_Running)
        return false;
    // Two copies are stamped with the current control socket: one goes into the delete queue, the
    // other is owned by the posted command and passed to RunDeletions.
    auto copy = std::make_unique<FtpTransferItem>(item);
    copy->controlSocket = m_ControlSocket;
    FtpTransferItem queued = item;
    queued.controlSocket = m_ControlSocket;
    m_DeleteQueue.Add(queued);
    m_ThreadCommands.Post(ThreadCommand{kCmdDelete, {}, std::move(copy)});
    return true;
}

void CFtpObject::QueueTransfer(std::shared_ptr<FtpTransferItem> item, int origin) {
    // A null item is ignored and no batch-done event is set for it.
    if (!item)
        return;
    item->controlSocket = m_ControlSocket;
    std::lock_guard lock(m_QueueMutex);
    if (!m_Running) {
        // No session thread will serve it: the batch is over, and it failed.
        m_LastBatchOk = false;
        m_BatchDoneEvent.Set();
        return;
    }
    m_BatchQueue.Add(item);
    m_QueueMsgType.push_back(QueueElement{kQueueTransferBatch, origin, std::move(item)});
}

int CFtpObject::SetAccount(const FtpAccountBlock& account) {
    // An account with any over-long text is refused whole and leaves the current account
    // unchanged.
    if (!FitsFields(account))
        return 0;
    m_Account = account;
    m_ServerType = account.serverType;
    return 1;
}

std::string CFtpObject::BaseRemoteDir(const FtpTransferItem& item) const {
    std::string base = item.remoteDirectory.empty() ? CurrentRemoteDir() : item.remoteDirectory;
    // "/pub" becomes "/pub/" and "/a/" stays as it is; when both the item's directory and the
    // current one are empty, the result is "/".
    if (base.empty() || base.back() != '/')
        base += '/';
    return base;
}

}  // namespace ftp
