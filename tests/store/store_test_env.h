#pragma once
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/temp_dir.h"

namespace storetest {

// Sets (or with nullptr unsets) an environment variable and restores it afterwards.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = getenv(name))
            previous_ = old;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (previous_) {
            setenv(name_.c_str(), previous_->c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> previous_;
};

// Points ORVO_DATA_DIR at a fresh folder (not yet created) for one test and restores the
// previous value afterwards, so every test starts from a fresh data directory.
class ScopedDataDirectory {
  public:
    ScopedDataDirectory()
        : dir_(temp_.path() / "KDRA" / "LUX" / "ORVO"), env_("ORVO_DATA_DIR", dir_.c_str()) {}
    ScopedDataDirectory(const ScopedDataDirectory&) = delete;
    ScopedDataDirectory& operator=(const ScopedDataDirectory&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path ConfigFile() const { return dir_ / "latelyLinkMans.xml"; }
    std::filesystem::path SysConfigFile() const { return dir_ / "OrvoSysConfig.xml"; }
    const testsupport::TempDir& temp() const { return temp_; }

  private:
    testsupport::TempDir temp_;
    std::filesystem::path dir_;
    ScopedEnv env_;
};

// The golden file committed beside the tests.
inline std::filesystem::path GoldenFile(const std::string& name) {
    return std::filesystem::path(STORE_TEST_DATA_DIR) / name;
}

}  // namespace storetest
