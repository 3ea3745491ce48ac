/*
 * Runs a function on the invoker's own thread for callers on other threads and blocks them until
 * it has finished. Off that thread, Call posts a queued lambda and waits on a PendingCall shared
 * by both through a shared_ptr, so either side may outlive the other. The abandoned flag, set
 * under the mutex, makes a late lambda skip the work. Stop() sends no notification, so the 50 ms
 * timed wait is what lets a waiter notice it.
 */
#include "gui/gui_invoker.h"

#include <QThread>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace gui {
namespace {

// Set by the latest constructor. The destructor clears it only while it still points at that
// instance.
std::atomic<GuiInvoker*> g_instance{nullptr};

struct PendingCall {
    std::mutex mutex;
    std::condition_variable finished;
    bool started = false;
    bool done = false;
    bool abandoned = false;
};

}  // namespace

GuiInvoker::GuiInvoker() {
    g_instance.store(this);
}

GuiInvoker::~GuiInvoker() {
    Stop();
    GuiInvoker* self = this;
    g_instance.compare_exchange_strong(self, nullptr);
}

GuiInvoker* GuiInvoker::Instance() {
    return g_instance.load();
}

bool GuiInvoker::Call(const std::function<void()>& work) {
    if (stopped_.load())
        return false;
    // On the owning thread the work runs at once, because waiting for the queue the caller itself
    // must run would never end.
    if (QThread::currentThread() == thread()) {
        work();
        return true;
    }
    auto pending = std::make_shared<PendingCall>();
    // The queued call holds its own copy of `work`; it runs only if the caller still waits.
    QMetaObject::invokeMethod(
        this,
        [pending, work] {
            {
                std::lock_guard lock(pending->mutex);
                if (pending->abandoned)
                    return;
                pending->started = true;
            }
            work();
            std::lock_guard lock(pending->mutex);
            pending->done = true;
            pending->finished.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(pending->mutex);
    while (!pending->done) {
        // Work that has started is waited for: it may write into the caller's variables.
        if (stopped_.load() && !pending->started) {
            pending->abandoned = true;
            return false;
        }
        pending->finished.wait_for(lock, std::chrono::milliseconds(50));
    }
    return true;
}

void GuiInvoker::Stop() {
    stopped_.store(true);
}

bool RunOnGuiThread(const std::function<void()>& work) {
    GuiInvoker* invoker = GuiInvoker::Instance();
    return invoker != nullptr && invoker->Call(work);
}

}  // namespace gui
