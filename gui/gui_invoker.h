#pragma once
#include <QObject>
#include <atomic>
#include <functional>

namespace gui {

// Runs work on the user-interface thread on behalf of other threads (message boxes and key
// dialogs asked for by workers, requests arriving on the instance socket) and waits for it.
// After Stop() no caller waits any more: pending calls are abandoned and report false, so a
// shutting-down program never deadlocks on a thread that waits for the event loop.
class GuiInvoker : public QObject {
  public:
    // Must be created on the user-interface thread; becomes the process-wide instance.
    GuiInvoker();
    ~GuiInvoker() override;
    GuiInvoker(const GuiInvoker&) = delete;
    GuiInvoker& operator=(const GuiInvoker&) = delete;

    // The current instance, nullptr when none exists.
    static GuiInvoker* Instance();

    // Runs `work` on the user-interface thread (directly when called there) and returns true
    // once it has run; false when the invoker stopped before it could run.
    bool Call(const std::function<void()>& work);
    // Refuses every later call and releases the waiting ones.
    void Stop();
    bool stopped() const { return stopped_.load(); }

  private:
    std::atomic<bool> stopped_{false};
};

// Runs `work` on the user-interface thread through the current invoker; false when there is
// none or it stopped.
bool RunOnGuiThread(const std::function<void()>& work);

}  // namespace gui
