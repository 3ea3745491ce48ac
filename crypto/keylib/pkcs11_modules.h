// The PKCS#11 modules of this desktop: those p11-kit has registered (OpenSC, vendor modules,
// SoftHSM) and one more module file the configuration may name. Loaded once per process and
// shared by everything that talks to a token; a reload makes a new set while keys opened from
// the old one keep it alive until they are freed.
#pragma once
#include <p11-kit/p11-kit.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tokens {

struct LoadedModule {
    std::string name;  // p11-kit's name, or the file name of the configured module
    CK_FUNCTION_LIST* functions = nullptr;
};

class ModuleSet {
  public:
    ~ModuleSet();
    ModuleSet(const ModuleSet&) = delete;
    ModuleSet& operator=(const ModuleSet&) = delete;

    const std::vector<LoadedModule>& modules() const { return modules_; }
    // Modules that could not be loaded: "<module>: <reason>".
    const std::vector<std::string>& problems() const { return problems_; }

    static std::shared_ptr<ModuleSet> Load(const std::string& extraModulePath);

  private:
    ModuleSet() = default;
    CK_FUNCTION_LIST** registered_ = nullptr;  // from p11-kit, released together
    CK_FUNCTION_LIST* extra_ = nullptr;
    std::vector<LoadedModule> modules_;
    std::vector<std::string> problems_;
};

// The process's current set. The configured module path is remembered; changing it reloads.
void SetExtraModulePath(const std::string& path);
std::string ExtraModulePath();
std::shared_ptr<ModuleSet> CurrentModules();
// Forgets the current set (tokens or the module registry may have changed); the next
// CurrentModules() loads afresh.
void ReloadModules();

// "a text" from a CK_UTF8CHAR field padded with blanks.
std::string PaddedText(const CK_UTF8CHAR* text, std::size_t size);

}  // namespace tokens
