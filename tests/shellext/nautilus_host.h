// Hosts the Nautilus extension module the way Nautilus does, without a Nautilus process: a type
// module opens it and calls its entry points, and file objects implementing NautilusFileInfo
// stand for the selection.
#pragma once
#include <glib-object.h>

extern "C" {
#include <nautilus-extension.h>
}

#include <string>
#include <vector>

namespace nautilushost {

struct ItemView {
    std::string name;
    std::string label;
    std::vector<ItemView> children;
    NautilusMenuItem* item = nullptr;  // owned by the list the test keeps
};

std::vector<ItemView> Describe(GList* items);

// Loads the module (once per process) and creates its menu provider; nullptr when the module
// cannot be loaded or does not list exactly one type that provides menus.
GObject* LoadProvider(const char* modulePath);

// The provider's items for the files named by `uris` (paths or URIs); the caller frees the list
// with g_list_free_full(list, g_object_unref).
GList* FileItems(GObject* provider, const std::vector<std::string>& uris);

}  // namespace nautilushost
