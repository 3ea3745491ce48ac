// Nautilus extension: offers the context menu of liborvomenu for local files and folders. The
// module links neither a toolkit nor the program: an activated item runs the `orvomenu` command
// as a separate process, which finds or starts the program and hands it the request, so
// Nautilus never waits for the program. The menu logic is compiled in, so the module loads from
// Nautilus's extension folder without a library search path; the command is found in the bin/
// folder of the same install. A command that is missing or cannot be run is reported as a
// desktop notification.
#include <dlfcn.h>
#include <gio/gio.h>
#include <glib-object.h>
#include <gmodule.h>

extern "C" {
#include <nautilus-extension.h>
}

#include <cstdlib>
#include <string>
#include <vector>

#include "shellext/desktop_notification.h"
#include "shellext/orvomenu.h"

namespace {

constexpr const char* kArgvKey = "orvo-argv";
constexpr const char* kCommandName = "orvomenu";
constexpr const char* kCaption = "请注意";
constexpr const char* kCommandMissingText =
    "找不到 orvomenu 命令，加密菜单无法把所选项目交给ORVO程序。请重新安装Direredo。";
constexpr const char* kCommandFailedText = "orvomenu 命令无法运行，所选项目未被处理：";

// The folder of this module's file, with links resolved: a module linked into Nautilus's
// folder from a developer's prefix still finds the command of that prefix.
std::string ModuleFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&ModuleFolder), &info) == 0 || !info.dli_fname)
        return {};
    char* resolved = realpath(info.dli_fname, nullptr);
    if (!resolved)
        return {};
    gchar* folder = g_path_get_dirname(resolved);
    free(resolved);
    std::string result = folder;
    g_free(folder);
    return result;
}

// The command an activated item runs: $ORVOMENU_COMMAND, else the command in the bin/ folder of
// the install this module belongs to, else "orvomenu" from PATH; "" when there is none.
std::string OrvomenuCommand() {
    const char* fromEnv = g_getenv("ORVOMENU_COMMAND");
    if (fromEnv && *fromEnv)
        return fromEnv;
    std::string folder = ModuleFolder();
    if (!folder.empty()) {
        gchar* installed =
            g_build_filename(folder.c_str(), ORVO_MODULE_TO_BINDIR, kCommandName, nullptr);
        gchar* canonical = g_canonicalize_filename(installed, nullptr);
        std::string path = canonical;
        g_free(installed);
        g_free(canonical);
        if (g_file_test(path.c_str(), G_FILE_TEST_IS_EXECUTABLE))
            return path;
    }
    gchar* onPath = g_find_program_in_path(kCommandName);
    std::string path = onPath ? onPath : "";
    g_free(onPath);
    return path;
}

void OnActivate(NautilusMenuItem* item, gpointer) {
    auto** argv = static_cast<gchar**>(g_object_get_data(G_OBJECT(item), kArgvKey));
    if (!argv)
        return;
    std::string command = OrvomenuCommand();
    if (command.empty()) {
        shellext::NotifyUser(kCommandMissingText, kCaption, /*dialogFallback=*/false);
        return;
    }
    g_free(argv[0]);
    argv[0] = g_strdup(command.c_str());
    GError* error = nullptr;
    // Without G_SPAWN_DO_NOT_REAP_CHILD GLib detaches the command, so no zombie is left behind.
    if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                       &error)) {
        std::string text =
            std::string(kCommandFailedText) + command + " (" + (error ? error->message : "?") + ")";
        g_clear_error(&error);
        shellext::NotifyUser(text, kCaption, /*dialogFallback=*/false);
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
    // The command itself is looked up when the item is activated.
    auto** argv = g_new0(gchar*, paths.size() + 4);
    std::size_t n = 0;
    argv[n++] = g_strdup(kCommandName);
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
