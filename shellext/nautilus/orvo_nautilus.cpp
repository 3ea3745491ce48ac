// Nautilus extension: offers the context menu of liborvomenu for local files and folders. The
// module links neither a toolkit nor the program: an activated item runs the `orvomenu` command
// as a separate process, which finds or starts the program and hands it the request, so
// Nautilus never waits for the program.
#include <gio/gio.h>
#include <glib-object.h>
#include <gmodule.h>

extern "C" {
#include <nautilus-extension.h>
}

#include <string>
#include <vector>

#include "shellext/orvomenu.h"

namespace {

constexpr const char* kArgvKey = "orvo-argv";

// The command an activated item runs: $ORVOMENU_COMMAND, else the installed command, else
// "orvomenu" from PATH.
std::string OrvomenuCommand() {
    const char* fromEnv = g_getenv("ORVOMENU_COMMAND");
    if (fromEnv && *fromEnv)
        return fromEnv;
    if (g_file_test(ORVOMENU_INSTALLED_COMMAND, G_FILE_TEST_IS_EXECUTABLE))
        return ORVOMENU_INSTALLED_COMMAND;
    return "orvomenu";
}

void OnActivate(NautilusMenuItem* item, gpointer) {
    auto** argv = static_cast<gchar**>(g_object_get_data(G_OBJECT(item), kArgvKey));
    if (!argv)
        return;
    GError* error = nullptr;
    // Without G_SPAWN_DO_NOT_REAP_CHILD GLib detaches the command, so no zombie is left behind.
    if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                       &error)) {
        g_warning("orvomenu could not be started: %s", error ? error->message : "?");
        g_clear_error(&error);
    }
}

// The local paths of the selection; empty when any item is not a local file.
std::vector<std::string> LocalPaths(GList* files) {
    std::vector<std::string> paths;
    for (GList* node = files; node; node = node->next) {
        auto* info = NAUTILUS_FILE_INFO(node->data);
        GFile* location = nautilus_file_info_get_location(info);
        char* path = location ? g_file_get_path(location) : nullptr;
        if (location)
            g_object_unref(location);
        if (!path)
            return {};
        paths.emplace_back(path);
        g_free(path);
    }
    return paths;
}

NautilusMenuItem* NewItem(const orvomenu_item& entry, const std::vector<std::string>& paths) {
    std::string name =
        std::string("OrvoMenu::") + (entry.is_submenu ? "submenu-" + std::to_string(entry.offset)
                                                      : std::string(entry.action_name));
    NautilusMenuItem* item = nautilus_menu_item_new(name.c_str(), entry.label, nullptr, nullptr);
    if (entry.is_submenu)
        return item;
    std::string command = OrvomenuCommand();
    auto** argv = g_new0(gchar*, paths.size() + 4);
    std::size_t n = 0;
    argv[n++] = g_strdup(command.c_str());
    argv[n++] = g_strdup(entry.action_name);
    argv[n++] = g_strdup("--");
    for (const auto& path : paths)
        argv[n++] = g_strdup(path.c_str());
    g_object_set_data_full(G_OBJECT(item), kArgvKey, argv,
                           reinterpret_cast<GDestroyNotify>(g_strfreev));
    g_signal_connect(item, "activate", G_CALLBACK(OnActivate), nullptr);
    return item;
}

GList* GetFileItems(NautilusMenuProvider*, GList* files) {
    std::vector<std::string> paths = LocalPaths(files);
    if (paths.empty())
        return nullptr;
    orvomenu_handler* handler = orvomenu_create();
    if (!handler)
        return nullptr;
    std::vector<const char*> raw;
    for (const auto& path : paths)
        raw.push_back(path.c_str());
    orvomenu_initialize(handler, raw.data(), static_cast<int>(raw.size()));
    orvomenu_query_context_menu(handler, 0, 0, 0x7fff, 0);

    GList* items = nullptr;
    const int count = orvomenu_item_count(handler);
    for (int i = 0; i < count; ++i) {
        orvomenu_item entry{};
        orvomenu_get_item(handler, i, &entry);
        if (entry.parent >= 0)
            continue;
        NautilusMenuItem* item = NewItem(entry, paths);
        if (entry.is_submenu) {
            NautilusMenu* submenu = nautilus_menu_new();
            for (int j = 0; j < count; ++j) {
                orvomenu_item child{};
                orvomenu_get_item(handler, j, &child);
                if (child.parent != i)
                    continue;
                NautilusMenuItem* childItem = NewItem(child, paths);
                nautilus_menu_append_item(submenu, childItem);
                g_object_unref(childItem);
            }
            nautilus_menu_item_set_submenu(item, submenu);
            g_object_unref(submenu);
        }
        items = g_list_append(items, item);
    }
    orvomenu_destroy(handler);
    return items;
}

GList* GetBackgroundItems(NautilusMenuProvider*, NautilusFileInfo*) {
    return nullptr;
}

}  // namespace

extern "C" {

struct OrvoMenuProvider {
    GObject parent_instance;
};

struct OrvoMenuProviderClass {
    GObjectClass parent_class;
};

static void orvo_menu_provider_iface_init(NautilusMenuProviderInterface* iface) {
    iface->get_file_items = GetFileItems;
    iface->get_background_items = GetBackgroundItems;
}

G_DEFINE_DYNAMIC_TYPE_EXTENDED(OrvoMenuProvider, orvo_menu_provider, G_TYPE_OBJECT, 0,
                               G_IMPLEMENT_INTERFACE_DYNAMIC(NAUTILUS_TYPE_MENU_PROVIDER,
                                                             orvo_menu_provider_iface_init))

static void orvo_menu_provider_init(OrvoMenuProvider*) {}
static void orvo_menu_provider_class_init(OrvoMenuProviderClass*) {}
static void orvo_menu_provider_class_finalize(OrvoMenuProviderClass*) {}

static GType provider_types[1];

G_MODULE_EXPORT void nautilus_module_initialize(GTypeModule* module) {
    orvo_menu_provider_register_type(module);
    provider_types[0] = orvo_menu_provider_get_type();
}

G_MODULE_EXPORT void nautilus_module_shutdown(void) {}

G_MODULE_EXPORT void nautilus_module_list_types(const GType** types, int* num_types) {
    *types = provider_types;
    *num_types = 1;
}

}  // extern "C"
