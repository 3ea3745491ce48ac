/*
 * Keeps one process-wide set of PKCS#11 modules behind a mutex. CurrentModules loads it lazily
 * from p11-kit's registered modules plus the configured extra module file. SetExtraModulePath and
 * ReloadModules only drop the registry's reference, so holders of an older set keep it alive until
 * they release it, and its destructor then finalises its modules. Load failures are collected as
 * text and do not fail the load.
 */
#include "crypto/keylib/pkcs11_modules.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace tokens {
namespace {

struct Registry {
    std::mutex mutex;
    std::string extraPath;
    std::shared_ptr<ModuleSet> current;
};

// Never destroyed: modules finalised from a static destructor at exit would run after the
// modules' own clean-up; p11-kit finalises what is still loaded when the process ends.
Registry& TheRegistry() {
    static Registry& registry = *std::make_unique<Registry>().release();
    return registry;
}

// Trust modules hold only certificate authorities: never an identity, and slow to walk.
bool IsTrustModule(CK_FUNCTION_LIST* module) {
    // p11-kit hands back an allocated string or nullptr; only the exact value "yes" marks a trust
    // module.
    char* option = p11_kit_config_option(module, "trust-policy");
    bool trust = option != nullptr && std::strcmp(option, "yes") == 0;
    free(option);
    return trust;
}

}  // namespace

std::string PaddedText(const CK_UTF8CHAR* text, std::size_t size) {
    std::string value(reinterpret_cast<const char*>(text), size);
    // Trailing blanks and NULs are stripped, but leading ones stay. Example: a 32-byte label "My
    // Token" followed by 24 spaces gives "My Token".
    while (!value.empty() && (value.back() == ' ' || value.back() == '\0'))
        value.pop_back();
    return value;
}

ModuleSet::~ModuleSet() {
    // The registered list is finalised and released as one call; the extra module is finalised
    // before its handle is released.
    if (registered_ != nullptr)
        p11_kit_modules_finalize_and_release(registered_);
    if (extra_ != nullptr) {
        p11_kit_module_finalize(extra_);
        p11_kit_module_release(extra_);
    }
}

std::shared_ptr<ModuleSet> ModuleSet::Load(const std::string& extraModulePath) {
    std::shared_ptr<ModuleSet> set(new ModuleSet());
    set->registered_ = p11_kit_modules_load_and_initialize(0);
    if (set->registered_ == nullptr) {
        const char* message = p11_kit_message();
        set->problems_.push_back(std::string("p11-kit: ") +
                                 (message ? message : "the registered modules cannot be loaded"));
    } else {
        for (CK_FUNCTION_LIST** module = set->registered_; *module != nullptr; ++module) {
            // Skipped trust modules still stay in registered_, so they are finalised along with
            // the rest.
            if (IsTrustModule(*module))
                continue;
            char* name = p11_kit_module_get_name(*module);
            set->modules_.push_back({name ? name : "", *module});
            free(name);
        }
    }
    if (!extraModulePath.empty()) {
        std::string name = std::filesystem::path(extraModulePath).filename().string();
        CK_FUNCTION_LIST* module = p11_kit_module_load(extraModulePath.c_str(), 0);
        if (module == nullptr) {
            const char* message = p11_kit_message();
            set->problems_.push_back(extraModulePath + ": " +
                                     (message ? message : "cannot be loaded"));
        } else if (CK_RV rv = p11_kit_module_initialize(module);
                   rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
            // Any result other than CKR_OK or CKR_CRYPTOKI_ALREADY_INITIALIZED counts as a
            // failure: the module is released without finalising, and extra_ stays null.
            set->problems_.push_back(extraModulePath + ": " + p11_kit_strerror(rv));
            p11_kit_module_release(module);
        } else {
            set->extra_ = module;
            set->modules_.push_back({name, module});
        }
    }
    return set;
}

void SetExtraModulePath(const std::string& path) {
    std::lock_guard lock(TheRegistry().mutex);
    // Setting the same path again keeps the loaded set instead of forcing a reload.
    if (TheRegistry().extraPath == path)
        return;
    TheRegistry().extraPath = path;
    TheRegistry().current.reset();
}

std::string ExtraModulePath() {
    std::lock_guard lock(TheRegistry().mutex);
    return TheRegistry().extraPath;
}

std::shared_ptr<ModuleSet> CurrentModules() {
    std::lock_guard lock(TheRegistry().mutex);
    if (!TheRegistry().current)
        TheRegistry().current = ModuleSet::Load(TheRegistry().extraPath);
    return TheRegistry().current;
}

void ReloadModules() {
    std::lock_guard lock(TheRegistry().mutex);
    TheRegistry().current.reset();
}

}  // namespace tokens
