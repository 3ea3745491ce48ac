/*
 * Loads a Nautilus extension module through a GTypeModule subclass and hands it fake file objects
 * as the selection. LoadProvider creates the type module once; its load callback opens the shared
 * library, calls nautilus_module_initialize and then nautilus_module_list_types, and keeps the
 * listed types in file-level statics. A provider is then created from the single listed type.
 * FileItems wraps each path or URI in a FakeFileInfo backed by a GFile and asks the provider for
 * its items, and Describe turns the returned items and their submenus into ItemView trees. The
 * module path is fixed by the first LoadProvider call, and later calls reuse that module whatever
 * path they pass.
 */
#include "tests/shellext/nautilus_host.h"

#include <gio/gio.h>
#include <gmodule.h>

// A file as Nautilus describes it: every interface function answers from a GFile.
extern "C" {

// The object holds one reference to location, which finalize drops. It is null until FileItems
// sets it, and Location passes it on without checking.
struct FakeFileInfo {
    GObject parent_instance;
    GFile* location;
};

struct FakeFileInfoClass {
    GObjectClass parent_class;
};

static void fake_file_info_iface_init(NautilusFileInfoInterface* iface);

// Registering the type with NautilusFileInfo implemented is what lets instances go into
// nautilus_menu_provider_get_file_items.
G_DEFINE_TYPE_WITH_CODE(FakeFileInfo, fake_file_info, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(NAUTILUS_TYPE_FILE_INFO, fake_file_info_iface_init))

static void fake_file_info_finalize(GObject* object) {
    // The GFile is released before chaining up, because the parent finalize frees the instance
    // memory.
    g_clear_object(&reinterpret_cast<FakeFileInfo*>(object)->location);
    G_OBJECT_CLASS(fake_file_info_parent_class)->finalize(object);
}

static void fake_file_info_class_init(FakeFileInfoClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = fake_file_info_finalize;
}

static void fake_file_info_init(FakeFileInfo* self) {
    self->location = nullptr;
}

static GFile* Location(NautilusFileInfo* info) {
    return reinterpret_cast<FakeFileInfo*>(info)->location;
}

static gboolean fake_is_gone(NautilusFileInfo*) {
    return FALSE;
}
static char* fake_get_name(NautilusFileInfo* info) {
    return g_file_get_basename(Location(info));
}
static char* fake_get_uri(NautilusFileInfo* info) {
    return g_file_get_uri(Location(info));
}
// A root location has no parent, so this returns an empty string rather than null. g_clear_object
// accepts the null parent.
static char* fake_get_parent_uri(NautilusFileInfo* info) {
    GFile* parent = g_file_get_parent(Location(info));
    char* uri = parent ? g_file_get_uri(parent) : g_strdup("");
    g_clear_object(&parent);
    return uri;
}
static char* fake_get_uri_scheme(NautilusFileInfo* info) {
    return g_file_get_uri_scheme(Location(info));
}
// Every file reports the same generic MIME type whatever its content, and is_mime_type matches
// only that exact string, so the extension cannot tell files apart by type.
static char* fake_get_mime_type(NautilusFileInfo*) {
    return g_strdup("application/octet-stream");
}
static gboolean fake_is_mime_type(NautilusFileInfo*, const char* mime) {
    return g_strcmp0(mime, "application/octet-stream") == 0;
}
// Queries the file system on each call. A path that does not exist or cannot be reached yields
// G_FILE_TYPE_UNKNOWN, so is_directory answers false for it.
static GFileType fake_get_file_type(NautilusFileInfo* info) {
    return g_file_query_file_type(Location(info), G_FILE_QUERY_INFO_NONE, nullptr);
}
static gboolean fake_is_directory(NautilusFileInfo* info) {
    return fake_get_file_type(info) == G_FILE_TYPE_DIRECTORY;
}
static void fake_add_emblem(NautilusFileInfo*, const char*) {}
static char* fake_get_string_attribute(NautilusFileInfo*, const char*) {
    return nullptr;
}
static void fake_add_string_attribute(NautilusFileInfo*, const char*, const char*) {}
static void fake_invalidate_extension_info(NautilusFileInfo*) {}
static char* fake_get_activation_uri(NautilusFileInfo* info) {
    return g_file_get_uri(Location(info));
}
// Callers own the GFile that get_location returns, so a new reference is taken. g_file_get_parent
// below already returns a new reference, or null at the root.
static GFile* fake_get_location(NautilusFileInfo* info) {
    return G_FILE(g_object_ref(Location(info)));
}
static GFile* fake_get_parent_location(NautilusFileInfo* info) {
    return g_file_get_parent(Location(info));
}
// No parent info and no mount are reported, and can_write always answers TRUE.
static NautilusFileInfo* fake_get_parent_info(NautilusFileInfo*) {
    return nullptr;
}
static GMount* fake_get_mount(NautilusFileInfo*) {
    return nullptr;
}
static gboolean fake_can_write(NautilusFileInfo*) {
    return TRUE;
}

static void fake_file_info_iface_init(NautilusFileInfoInterface* iface) {
    iface->is_gone = fake_is_gone;
    iface->get_name = fake_get_name;
    iface->get_uri = fake_get_uri;
    iface->get_parent_uri = fake_get_parent_uri;
    iface->get_uri_scheme = fake_get_uri_scheme;
    iface->get_mime_type = fake_get_mime_type;
    iface->is_mime_type = fake_is_mime_type;
    iface->is_directory = fake_is_directory;
    iface->add_emblem = fake_add_emblem;
    iface->get_string_attribute = fake_get_string_attribute;
    iface->add_string_attribute = fake_add_string_attribute;
    iface->invalidate_extension_info = fake_invalidate_extension_info;
    iface->get_activation_uri = fake_get_activation_uri;
    iface->get_file_type = fake_get_file_type;
    iface->get_location = fake_get_location;
    iface->get_parent_location = fake_get_parent_location;
    iface->get_parent_info = fake_get_parent_info;
    iface->get_mount = fake_get_mount;
    iface->can_write = fake_can_write;
}

// The type module Nautilus would create for the extension's file.
struct TestExtensionModule {
    GTypeModule parent_instance;
};

struct TestExtensionModuleClass {
    GTypeModuleClass parent_class;
};

// g_type_module_use runs the class's load callback on first use, and the extension registers its
// types against this module inside that callback.
G_DEFINE_TYPE(TestExtensionModule, test_extension_module, G_TYPE_TYPE_MODULE)

static const char* g_module_path = nullptr;
// The library handle is opened once and never closed. g_types points at the array that the
// module's list_types hands back, and g_type_count is its length.
static GModule* g_library = nullptr;
static const GType* g_types = nullptr;
static int g_type_count = 0;

// The library is opened only if no earlier load has opened it. Local binding keeps its symbols out
// of the global namespace. Loading fails unless all three entry points exist; shutdown is looked
// up only to require it and is never called.
static gboolean test_extension_module_load(GTypeModule* module) {
    if (!g_library)
        g_library = g_module_open(
            g_module_path, static_cast<GModuleFlags>(G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL));
    if (!g_library)
        return FALSE;
    gpointer initialize = nullptr;
    gpointer listTypes = nullptr;
    gpointer shutdown = nullptr;
    if (!g_module_symbol(g_library, "nautilus_module_initialize", &initialize) ||
        !g_module_symbol(g_library, "nautilus_module_list_types", &listTypes) ||
        !g_module_symbol(g_library, "nautilus_module_shutdown", &shutdown)) {
        return FALSE;
    }
    // initialize must run before list_types, because list_types reports the types that initialize
    // registered with this module.
    reinterpret_cast<void (*)(GTypeModule*)>(initialize)(module);
    reinterpret_cast<void (*)(const GType**, int*)>(listTypes)(&g_types, &g_type_count);
    return TRUE;
}

// Nothing is closed on unload, so the library and its registered types stay valid for any provider
// objects still alive.
static void test_extension_module_unload(GTypeModule*) {}

static void test_extension_module_class_init(TestExtensionModuleClass* klass) {
    G_TYPE_MODULE_CLASS(klass)->load = test_extension_module_load;
    G_TYPE_MODULE_CLASS(klass)->unload = test_extension_module_unload;
}

static void test_extension_module_init(TestExtensionModule*) {}

}  // extern "C"

namespace nautilushost {

// Walks items recursively. g_object_get hands back string copies, freed right after use, and a new
// reference to the submenu. A null name or label becomes an empty string. The item pointer is
// stored without taking a reference.
std::vector<ItemView> Describe(GList* items) {
    std::vector<ItemView> views;
    for (GList* node = items; node; node = node->next) {
        auto* item = NAUTILUS_MENU_ITEM(node->data);
        gchar* name = nullptr;
        gchar* label = nullptr;
        NautilusMenu* menu = nullptr;
        g_object_get(item, "name", &name, "label", &label, "menu", &menu, nullptr);
        ItemView view{name ? name : "", label ? label : "", {}, item};
        g_free(name);
        g_free(label);
        if (menu) {
            GList* children = nautilus_menu_get_items(menu);
            view.children = Describe(children);
            nautilus_menu_item_list_free(children);  // the menu still holds its items
            g_object_unref(menu);
        }
        views.push_back(std::move(view));
    }
    return views;
}

// The type module lives in a function-level static. If the first g_type_module_use fails, module
// stays non-null and g_type_count stays unchanged, so every later call skips loading and returns
// nullptr at the count check. A module that lists two types fails the same way on every call.
GObject* LoadProvider(const char* modulePath) {
    static GTypeModule* module = nullptr;
    if (module == nullptr) {
        g_module_path = modulePath;
        module = G_TYPE_MODULE(g_object_new(test_extension_module_get_type(), nullptr));
        g_type_module_set_name(module, "orvo-nautilus");
        if (!g_type_module_use(module) || g_type_count != 1)
            return nullptr;
    }
    if (g_type_count != 1)
        return nullptr;
    // Each call creates a new provider instance, and the caller owns its reference.
    GObject* provider = G_OBJECT(g_object_new(g_types[0], nullptr));
    // An instance whose type does not implement the menu provider interface is released, and the
    // caller gets nullptr.
    if (!NAUTILUS_IS_MENU_PROVIDER(provider)) {
        g_object_unref(provider);
        return nullptr;
    }
    return provider;
}

// g_file_new_for_commandline_arg accepts absolute or relative paths as well as URIs. An empty uris
// vector passes a null list to the provider. The file list is freed once the provider returns, so
// the provider must take its own references to keep any file.
GList* FileItems(GObject* provider, const std::vector<std::string>& uris) {
    GList* files = nullptr;
    for (const auto& uri : uris) {
        auto* info = static_cast<FakeFileInfo*>(g_object_new(fake_file_info_get_type(), nullptr));
        info->location = g_file_new_for_commandline_arg(uri.c_str());
        files = g_list_append(files, info);
    }
    GList* items = nautilus_menu_provider_get_file_items(NAUTILUS_MENU_PROVIDER(provider), files);
    nautilus_file_info_list_free(files);
    return items;
}

}  // namespace nautilushost
