#include "engine/queue_thread.h"

#include <chrono>

#include "engine/engine_sync.h"
#include "engine/messages.h"
#include "engine/task_queue.h"
#include "engine/thread_registry.h"
#include "engine/worker_thread.h"
#include "platform/router.h"

namespace engine {

CQueueThread::CQueueThread(CTaskQueue& queue, CThreadMgrEx& registry, EngineSync& sync)
    : queue_(queue), registry_(registry), sync_(sync) {}

CQueueThread::~CQueueThread() {
    Join();
}

void CQueueThread::Start() {
    thread_ = std::thread([this] { Run(); });
}

void CQueueThread::Join() {
    if (thread_.joinable())
        thread_.join();
}

void CQueueThread::Run() {
    using namespace std::chrono_literals;
    const CryptTask* task = queue_.NextForThread(*this);
    while (task != nullptr) {
        if (task->Kind != kKindDecrypt) {
            task = queue_.NextForThread(*this);
            continue;
        }
        const CryptTask current = *task;  // the list may be cleared while we wait
        // The worker's thread is made before the wait, so that making it overlaps with the
        // decryption that holds the key; it runs nothing until it is resumed below. A worker
        // that is never resumed (stop request) is let go without running its job.
        auto worker = CEncryptDecryptProgressThread::Create();
        worker->task() = current;
        const bool started = worker->Start(JobKind::DecryptTask);
        for (;;) {
            sync_.keyLock.Wait();
            if (StopRequested()) {
                queue_.ClearForStop(*this);
                sync_.keyLock.Set();
                return;
            }
            if (registry_.DialogOfGroup(current.GroupId) != 0)
                break;
            platform::WindowId mainWindow = sync_.mainWindow.load();
            if (mainWindow != 0 &&
                platform::PostMessage(mainWindow, kWmCreateGroupDialog, 0, 0,
                                      platform::MakePayload<CryptTask>(current))) {
                sync_.dialogReady.Wait();
                if (StopRequested()) {
                    queue_.ClearForStop(*this);
                    sync_.keyLock.Set();
                    return;
                }
                break;
            }
            // No main window (yet): give the key back and try again shortly.
            sync_.keyLock.Set();
            std::this_thread::sleep_for(50ms);
        }

        if (started) {
            platform::WindowId dialog = registry_.DialogOfGroup(current.GroupId);
            worker->SetDialogWindow(dialog);
            registry_.RegisterWorker(worker, dialog);
            worker->Resume();
        }
        task = queue_.NextForThread(*this);
    }
}

}  // namespace engine
