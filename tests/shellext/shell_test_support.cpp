/*
 * Wraps the orvomenu C API for tests. MakeHandler creates a handler, initialises it with the
 * selected paths and builds its menu. Items and OffsetOf read that menu back to find the item for
 * an action. MessageRecorder installs a message callback and short retry waits for its lifetime,
 * and puts back the longer waits when it ends.
 */
#include "tests/shellext/shell_test_support.h"

namespace shelltest {

// The raw pointers borrow from paths and are only valid during orvomenu_initialize. The menu is
// queried with command ids from firstId to firstId + 100, inserted at position index.
Handler MakeHandler(const std::vector<std::string>& paths, unsigned firstId, unsigned index) {
    Handler handler(orvomenu_create());
    std::vector<const char*> raw;
    for (const auto& path : paths)
        raw.push_back(path.c_str());
    orvomenu_initialize(handler.get(), raw.data(), static_cast<int>(raw.size()));
    orvomenu_query_context_menu(handler.get(), index, firstId, firstId + 100, 0);
    return handler;
}

std::vector<orvomenu_item> Items(const orvomenu_handler* handler) {
    std::vector<orvomenu_item> items;
    for (int i = 0; i < orvomenu_item_count(handler); ++i) {
        orvomenu_item item{};
        orvomenu_get_item(handler, i, &item);
        items.push_back(item);
    }
    return items;
}

// Skips submenu headers, so an action that a header shares with a leaf returns the leaf's offset.
// Returns -1 when no leaf has the action.
int OffsetOf(const orvomenu_handler* handler, int action) {
    for (const auto& item : Items(handler)) {
        if (item.action == action && !item.is_submenu)
            return static_cast<int>(item.offset);
    }
    return -1;
}

MessageRecorder::MessageRecorder() {
    orvomenu_set_message_handler(&MessageRecorder::Record, this);
    orvomenu_set_waits(3, 100, 5000);
}

// Unregisters the callback and restores waits of 3, 1000 and 12000, so a later handler neither
// calls into this destroyed recorder nor keeps the short test waits.
MessageRecorder::~MessageRecorder() {
    orvomenu_set_message_handler(nullptr, nullptr);
    orvomenu_set_waits(3, 1000, 12000);
}

std::vector<MessageRecorder::Shown> MessageRecorder::shown() {
    std::lock_guard lock(mutex_);
    return shown_;
}

// Static trampoline that receives the recorder as its user pointer. It locks the same mutex as
// shown(), so a reader always copies a consistent list.
void MessageRecorder::Record(const char* text, const char* caption, void* self) {
    auto* recorder = static_cast<MessageRecorder*>(self);
    std::lock_guard lock(recorder->mutex_);
    recorder->shown_.push_back({text, caption});
}

}  // namespace shelltest
