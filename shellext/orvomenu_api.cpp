// The C interface of liborvomenu over the menu handler.
#include <cstring>
#include <mutex>

#include "shellext/context_menu.h"
#include "shellext/line_counter.h"
#include "shellext/orvomenu.h"
#include "shellext/shell_message.h"
#include "shellext/shell_sender.h"

// Keeps the destination name as its own string, so the pointer orvomenu_destination_name returns
// stays valid until the next orvomenu_initialize or orvomenu_destroy on this handler.
struct orvomenu_handler {
    shellext::CCountLines lines;
    std::string destination;
};

extern "C" {

// nothrow new: an allocation failure yields NULL rather than an exception crossing the C boundary.
orvomenu_handler* orvomenu_create(void) {
    return new (std::nothrow) orvomenu_handler();
}

void orvomenu_destroy(orvomenu_handler* handler) {
    delete handler;
}

// Bad arguments (no handler, negative count, paths missing for a positive count) are reported as a
// refused selection and leave the handler untouched; a NULL entry inside paths becomes an empty
// path. Once the arguments pass, the destination name is refreshed whatever Initialize returns.
int orvomenu_initialize(orvomenu_handler* handler, const char* const* paths, int count) {
    if (!handler || count < 0 || (count > 0 && !paths))
        return ORVOMENU_SELECTION_REFUSED;
    std::vector<std::string> selection;
    selection.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        selection.emplace_back(paths[i] ? paths[i] : "");
    int rc = handler->lines.Initialize(selection);
    handler->destination = handler->lines.DestinationName();
    return rc;
}

int orvomenu_query_context_menu(orvomenu_handler* handler, uint32_t index_menu,
                                uint32_t first_command_id, uint32_t last_command_id,
                                uint32_t flags) {
    if (!handler)
        return 0;
    return handler->lines.QueryContextMenu(index_menu, first_command_id, last_command_id, flags);
}

int orvomenu_item_count(const orvomenu_handler* handler) {
    return handler ? static_cast<int>(handler->lines.menu().size()) : 0;
}

int orvomenu_get_item(const orvomenu_handler* handler, int index, orvomenu_item* item) {
    // Out-of-range indexes and NULL arguments return -1 and leave *item unchanged; label points
    // into the handler's stored menu entry, so it lives no longer than the handler.
    if (!handler || !item || index < 0 || index >= orvomenu_item_count(handler))
        return -1;
    const auto& entry = handler->lines.menu()[static_cast<std::size_t>(index)];
    item->command_id = entry.commandId;
    item->offset = entry.offset;
    item->parent = entry.parent;
    item->position = entry.position;
    item->is_submenu = entry.submenu ? 1 : 0;
    item->bitmap = entry.bitmap;
    item->action = entry.action;
    item->label = entry.label.c_str();
    item->action_name = shellext::ActionName(entry.action);
    return 0;
}

int32_t orvomenu_invoke_offset(orvomenu_handler* handler, uint32_t offset, uint32_t owner_window) {
    if (!handler)
        return ORVOMENU_E_FAIL;
    return handler->lines.InvokeOffset(offset, owner_window);
}

int32_t orvomenu_invoke_verb(orvomenu_handler* handler, const char* verb, uint32_t owner_window) {
    if (!handler)
        return ORVOMENU_E_FAIL;
    return handler->lines.InvokeVerb(verb ? verb : "", owner_window);
}

// The buffer is cleared before anything else, so a caller that reads it whatever the result sees
// an empty string; a NULL handler gives E_INVALIDARG as well.
int32_t orvomenu_get_command_string(orvomenu_handler* handler, uint32_t, uint32_t, char* buffer,
                                    uint32_t size) {
    if (buffer && size > 0)
        buffer[0] = '\0';
    return handler ? handler->lines.GetCommandString() : ORVOMENU_E_INVALIDARG;
}

int orvomenu_last_result(const orvomenu_handler* handler) {
    return handler ? handler->lines.lastResult() : ORVOMENU_RESULT_NOTHING;
}

int orvomenu_selection_count(const orvomenu_handler* handler) {
    return handler ? handler->lines.count() : 0;
}

int orvomenu_all_encrypted(const orvomenu_handler* handler) {
    return handler && handler->lines.allEncrypted() ? 1 : 0;
}

int orvomenu_has_folder(const orvomenu_handler* handler) {
    return handler && handler->lines.hasFolder() ? 1 : 0;
}

const char* orvomenu_destination_name(const orvomenu_handler* handler) {
    return handler ? handler->destination.c_str() : "";
}

int orvomenu_action_from_name(const char* name) {
    return name ? shellext::ActionFromName(name) : -1;
}

// The C callback and its context are captured by value in a lambda, so the context pointer must
// stay usable for as long as this handler is installed. NULL installs an empty function, which
// ShowShellMessage treats as the default.
void orvomenu_set_message_handler(orvomenu_message_fn handler, void* context) {
    if (!handler) {
        shellext::SetShellMessageHandler({});
        return;
    }
    shellext::SetShellMessageHandler(
        [handler, context](const std::string& text, const std::string& caption) {
            handler(text.c_str(), caption.c_str(), context);
        });
}

void orvomenu_show_message(const char* text, const char* caption) {
    shellext::ShowShellMessage(text ? text : "", caption ? caption : "");
}

// Negative values are clamped to 0: orvomenu_set_waits(0, 1000, 12000) makes a started program
// count as timed out without a single check. The poll interval keeps the InstanceWaits default.
void orvomenu_set_waits(int tries, int try_sleep_ms, int window_wait_ms) {
    platform::InstanceWaits waits;
    waits.openTries = tries < 0 ? 0 : tries;
    waits.trySleep = std::chrono::milliseconds(try_sleep_ms < 0 ? 0 : try_sleep_ms);
    waits.signalWait = std::chrono::milliseconds(window_wait_ms < 0 ? 0 : window_wait_ms);
    shellext::SetShellWaits(waits);
}

// Works through a local so a NULL lines pointer is allowed; whatever GetFileLines left in the
// local, also on failure, is written out.
int32_t orvomenu_get_file_lines(const char* path, int32_t* lines) {
    int32_t local = 0;
    int32_t rc = shellext::GetFileLines(path ? path : "", local);
    if (lines)
        *lines = local;
    return rc;
}

int32_t orvomenu_get_folder_lines(const char* folder, int32_t* lines) {
    int32_t local = 0;
    int32_t rc = shellext::GetFolderLines(folder ? folder : "", local);
    if (lines)
        *lines = local;
    return rc;
}

}  // extern "C"
