/*
 * Builds the list of places the middleware plugin may live and picks the first readable one, then
 * wraps a dlopen handle in a move-only owner. KavemCandidatePaths fixes the search order,
 * FindKavemLibrary walks it, and KavemModule opens the chosen path, looks up the factory and
 * unloads the library when closed, moved from or destroyed.
 */
#include "crypto/kavem_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/paths.h"

namespace crypto {

std::vector<std::string> KavemCandidatePaths() {
    std::vector<std::string> paths;
    if (const char* explicitPath = std::getenv("ORVO_KAVEM_PATH");
        explicitPath != nullptr && *explicitPath != '\0')
        paths.emplace_back(explicitPath);
    std::string program = platform::ProgramFolder();
    if (!program.empty()) {
        paths.push_back(platform::JoinPath(program, "libkavem.so"));
        // This is compared as a string only, so the build-tree path is skipped just when the
        // configured relative folder spells out the same text.
        std::string installed = platform::JoinPath(program, ORVO_KAVEM_RELATIVE_DIR "/libkavem.so");
        paths.push_back(installed);
        std::string buildTree = platform::JoinPath(program, "../lib/orvo/libkavem.so");
        if (buildTree != installed)
            paths.push_back(buildTree);
    }
    return paths;
}

std::string FindKavemLibrary() {
    for (const auto& path : KavemCandidatePaths()) {
        // The check is only that the file is readable, so a readable file that is not a loadable
        // library is still returned and fails later in Open.
        if (access(path.c_str(), R_OK) == 0)
            return path;
    }
    return {};
}

KavemModule::~KavemModule() {
    Close();
}

KavemModule::KavemModule(KavemModule&& other) noexcept : handle_(other.handle_) {
    // The source gives up the handle so that its destructor does not dlclose a library this object
    // now owns.
    other.handle_ = nullptr;
}

KavemModule& KavemModule::operator=(KavemModule&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

bool KavemModule::Open(const std::string& path) {
    // Closing first means a failed Open leaves nothing loaded, not the previous library.
    Close();
    if (path.empty())
        return false;
    // RTLD_NOW resolves every symbol at load time, so a library with unresolved symbols fails here
    // instead of at a later call.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    return handle_ != nullptr;
}

KavemCreateInstanceFunction KavemModule::Factory() const {
    if (handle_ == nullptr)
        return nullptr;
    return reinterpret_cast<KavemCreateInstanceFunction>(dlsym(handle_, KAVEM_FACTORY_NAME));
}

void KavemModule::Close() {
    if (handle_ != nullptr) {
        dlclose(handle_);
        handle_ = nullptr;
    }
}

}  // namespace crypto
