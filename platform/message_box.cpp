/*
 * Keeps one process-wide message box hook behind a mutex and sends both show functions through it,
 * filling in the flag word and button captions before the hook sees them.
 */
#include "platform/message_box.h"

#include <mutex>

namespace platform {
namespace {

std::mutex& HookMutex() {
    static std::mutex mutex;
    return mutex;
}

MessageBoxHook& Hook() {
    static MessageBoxHook hook;
    return hook;
}

}  // namespace

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
    std::lock_guard lock(HookMutex());
    MessageBoxHook previous = std::move(Hook());
    Hook() = std::move(hook);
    return previous;
}

namespace {

// The hook is copied under the lock and called outside it, so a long-lived box, or a hook that
// installs another, never holds the mutex. With no hook the answer is IDCANCEL.
int ShowWithTitle(const std::string& text, const std::string& title, unsigned flags,
                  MessageBoxParams* params) {
    MessageBoxParams local;
    MessageBoxParams& block = params ? *params : local;
    block.flagWord = 1;
    block.okText = "确认";
    block.cancelText = "取消";
    block.yesText = "是";
    block.noText = "否";
    MessageBoxHook hook;
    {
        std::lock_guard lock(HookMutex());
        hook = Hook();
    }
    if (!hook)
        return IDCANCEL;
    return hook(text, title, flags, block);
}

}  // namespace

int ShowMessageBox(const std::string& text, unsigned flags, MessageBoxParams* params) {
    return ShowWithTitle(text, kMessageBoxTitle, flags, params);
}

int ShowMessageBoxTitled(const std::string& text, const std::string& title, unsigned flags) {
    return ShowWithTitle(text, title, flags, nullptr);
}

}  // namespace platform
