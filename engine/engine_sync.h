#pragma once
#include <atomic>

#include "platform/event.h"
#include "platform/message.h"

namespace engine {

// The process-wide synchronisation objects of the task engine.
struct EngineSync {
    // Lets the queue thread start one decryption at a time; released once per task.
    platform::Event keyLock{platform::Event::Reset::Auto, true};
    // Set by the main window after it created a group's progress dialog.
    platform::Event dialogReady{platform::Event::Reset::Auto, false};
    // End of an FTP transfer batch.
    platform::Event batchDone{platform::Event::Reset::Manual, false};
    // The main window, 0 while it does not exist.
    std::atomic<platform::WindowId> mainWindow{0};
};

EngineSync& Sync();

}  // namespace engine
