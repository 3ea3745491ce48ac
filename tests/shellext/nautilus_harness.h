#pragma once
// Loads a Nautilus extension module the way Nautilus does, without a Nautilus process: a type
// module opens it (lazy, local binding) and calls its entry points, and file objects
// implementing NautilusFileInfo stand for the selection. One module per process.
#include <glib-object.h>

extern "C" {
#include <nautilus-extension.h>
}

#include <string>
#include <vector>

namespace nautilustest {

struct ItemView {
    std::string name;
    std::string label;
    std::vector<ItemView> children;
    NautilusMenuItem* item = nullptr;  // owned by the MenuItems that described it
};

// The menu provider of the module at `modulePath`; nullptr (and `error`) when it does not load.
GObject* LoadMenuProvider(const std::string& modulePath, std::string& error);

// The items a provider offers for a selection (paths or URIs), kept alive with the object.
class MenuItems {
  public:
    MenuItems() = default;
    MenuItems(GObject* provider, const std::vector<std::string>& selection);
    ~MenuItems();
    MenuItems(const MenuItems&) = delete;
    MenuItems& operator=(const MenuItems&) = delete;
    MenuItems(MenuItems&& other) noexcept;
    MenuItems& operator=(MenuItems&& other) noexcept;

    const std::vector<ItemView>& views() const { return views_; }

  private:
    GList* items_ = nullptr;
    std::vector<ItemView> views_;
};

// Counts GLib warnings and criticals (and reports each as a test failure) from now on.
void CountGLibProblems();
int GLibProblems();

}  // namespace nautilustest
