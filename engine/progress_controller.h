#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "engine/messages.h"
#include "engine/progress_figures.h"
#include "platform/message.h"

namespace engine {

class CEncryptDecryptProgressThread;
class CThreadMgrEx;
class CTaskQueue;
struct EngineSync;

// Modes of a progress dialog.
enum class ProgressMode : int {
    LocalEncrypt = 0,
    DecryptGroup = 2,
    UploadOnly = 3,
    EncryptUpload = 4,
    DownloadDecrypt = 5,
    Unset = 7,
};

// What a progress dialog shows; the Qt dialog implements it, tests record it.
class ProgressView {
  public:
    virtual ~ProgressView() = default;
    virtual void SetTitle(const std::string& title) = 0;
    virtual void SetBar(int position) = 0;  // 0..100
    virtual void SetShown(bool shown) = 0;
    virtual void CloseWindow() = 0;
    // The lines beside the bar: phase and file, amount, speed and time left.
    virtual void SetDetails(const ProgressTexts& texts) { (void)texts; }
};

// Hooks into the FTP side and the staged files, filled by the application.
struct ProgressHooks {
    // Sets the process-wide FTP flags FtpIdle and TransferCancel.
    std::function<void()> cancelFtp;
    // Waits between retries and after cancel; tests shorten them.
    std::chrono::milliseconds cancelWait{2000};
    std::chrono::milliseconds deleteRetryPause{500};
    // The clock of the speed and time-left figures; tests step it.
    std::function<ProgressClock::time_point()> now = [] { return ProgressClock::now(); };
};

// The toolkit-free half of a progress dialog: its mode, its reactions to the progress messages
// and the cancel protocol of every mode. Runs on the user-interface thread only.
class ProgressController {
  public:
    ProgressController(ProgressView& view, ProgressMode mode,
                       std::shared_ptr<CEncryptDecryptProgressThread> worker,
                       CThreadMgrEx& registry, CTaskQueue& queue, EngineSync& sync,
                       ProgressHooks hooks = {});

    // Dialog set-up once its window exists: title, bar, and the worker learns the window.
    void Initialise(platform::WindowId self);
    // Handles kWmCryptProgress, kWmCryptDone, kWmJobPhase, ftp::kWmFtpProgress and kWmClose;
    // other messages are ignored.
    void Handle(const platform::Message& message);
    // The cancel button.
    void Cancel();

    ProgressMode mode() const { return mode_; }
    bool cancelled() const { return cancelled_; }
    bool closed() const { return closed_; }
    const ProgressFigures& figures() const { return figures_; }
    // The detail lines as of now (speed and time left move on between messages).
    ProgressTexts Details() const;

  private:
    void OnCryptProgress(const platform::Message& message);
    void OnCryptDone(const platform::Message& message);
    void OnFtpProgress(const platform::Message& message);
    void OnJobPhase(const platform::Message& message);
    void CountBytes(const ProgressRecord& record);
    void ShowDetails();
    void ReleaseKeyLockOfHandle(TaskHandle handle);
    void ReleaseKeyLockOfTask(int taskId);
    void RefreshLeftPane();
    void DeleteStagedUpload();
    void Close();
    void WaitForWorker(const std::shared_ptr<CEncryptDecryptProgressThread>& worker);

    ProgressView& view_;
    ProgressMode mode_;
    std::shared_ptr<CEncryptDecryptProgressThread> worker_;
    CThreadMgrEx& registry_;
    CTaskQueue& queue_;
    EngineSync& sync_;
    ProgressHooks hooks_;
    platform::WindowId self_ = 0;
    bool cancelled_ = false;
    bool closed_ = false;
    ProgressFigures figures_;
};

}  // namespace engine
