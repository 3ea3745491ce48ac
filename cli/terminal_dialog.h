#pragma once
#include <chrono>
#include <functional>
#include <memory>

#include "cli/terminal_progress.h"
#include "engine/progress_controller.h"
#include "platform/queue_target.h"

namespace engine {
class CEncryptDecryptProgressThread;
}

namespace cli {

// A progress "dialog" on the calling thread: a router target whose messages drive a controller
// that draws on the terminal.
struct TerminalDialog {
    TerminalDialog(engine::ProgressMode mode,
                   std::shared_ptr<engine::CEncryptDecryptProgressThread> worker,
                   engine::ProgressHooks hooks = {});
    ~TerminalDialog();
    TerminalDialog(const TerminalDialog&) = delete;
    TerminalDialog& operator=(const TerminalDialog&) = delete;

    TerminalProgress view;
    engine::ProgressController controller;
    std::shared_ptr<platform::QueueTarget> target;
};

// The main window of a command-line run: it creates the progress dialog of a decryption group
// when the queue asks for it, and waits until that group is done.
class DecryptGroupWindow {
  public:
    DecryptGroupWindow();
    ~DecryptGroupWindow();
    DecryptGroupWindow(const DecryptGroupWindow&) = delete;
    DecryptGroupWindow& operator=(const DecryptGroupWindow&) = delete;

    // Handles the window's messages now.
    void Pump();
    // Pumps until the group's dialog has closed; `alsoPump` runs with every round.
    void WaitUntilGroupDone(const std::function<void()>& alsoPump = nullptr);
    // Stops the queue and the decryption workers (after the group is done, or on failure).
    void Shutdown();

  private:
    std::unique_ptr<TerminalDialog> dialog_;
    std::shared_ptr<platform::QueueTarget> window_;
    bool shut_ = false;
};

// Set by SIGINT and SIGTERM while a transfer runs; the waiting loops cancel the job then.
bool InterruptRequested();
void InstallInterruptHandler();

}  // namespace cli
