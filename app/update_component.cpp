/*
 * Looks for the update library in a list of folders. In the first folder where it loads, it checks
 * the entry points, calls SmartUpdate and turns the answer into a yes or no. The Library wrapper
 * ties dlopen to scope, so the library is closed again as soon as the check returns.
 */
#include "app/update_component.h"

#include <dlfcn.h>

#include "platform/paths.h"

namespace app {
namespace {

using SmartUpdateFunction = int (*)(const char* productCode, int reserved);

class Library {
  public:
    explicit Library(const std::string& path)
        : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    ~Library() {
        if (handle_ != nullptr)
            dlclose(handle_);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    // Without a handle there is no symbol, so callers need not check loaded() first.
    void* Symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

  private:
    void* handle_;
};

}  // namespace

std::vector<std::string> UpdateComponentFolders() {
    std::vector<std::string> folders;
    const std::string program = platform::ProgramFolder();
    if (!program.empty()) {
        // An empty program folder adds neither of its two entries.
        folders.push_back(platform::JoinPath(program, "../lib/orvo/"));
        folders.push_back(program);
    }
    const std::string resources = platform::ResourceFolder();
    if (!resources.empty())
        folders.push_back(platform::JoinPath(resources, "help/"));
    return folders;
}

bool UpdateComponentTakesOver(const std::vector<std::string>& folders) {
    for (const auto& folder : folders) {
        Library library(platform::JoinPath(folder, kUpdateLibraryName));
        if (!library.loaded())
            continue;
        for (const char* name : {"GetNewVersion", "DownloadNewVersion", "InstallVersion"}) {
            // The first library that loads decides the result: a missing entry point ends the
            // search instead of trying the next folder.
            if (library.Symbol(name) == nullptr)
                return false;
        }
        auto smartUpdate = reinterpret_cast<SmartUpdateFunction>(library.Symbol("SmartUpdate"));
        if (smartUpdate == nullptr)
            return false;
        return smartUpdate(kUpdateProductCode, 0) == 1;
    }
    return false;
}

}  // namespace app
