// A fresh data directory per test, so that every test reads and writes its own configuration.
#pragma once
#include <stdlib.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace abtest {

class ScopedDataDirectory {
  public:
    ScopedDataDirectory() : dir_(temp_.path() / "data") {
        if (const char* old = getenv("ORVO_DATA_DIR"))
            previous_ = old;
        setenv("ORVO_DATA_DIR", dir_.c_str(), 1);
    }
    ~ScopedDataDirectory() { setenv("ORVO_DATA_DIR", previous_.c_str(), 1); }
    ScopedDataDirectory(const ScopedDataDirectory&) = delete;
    ScopedDataDirectory& operator=(const ScopedDataDirectory&) = delete;

    std::filesystem::path ConfigFile() const { return dir_ / "latelyLinkMans.xml"; }
    const testsupport::TempDir& temp() const { return temp_; }

  private:
    testsupport::TempDir temp_;
    std::filesystem::path dir_;
    std::string previous_;
};

}  // namespace abtest
