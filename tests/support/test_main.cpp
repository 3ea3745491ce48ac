// Every test binary runs with its own private runtime and data folders, so that no test reads
// or writes the user's real configuration, keys or lock files.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testsupport::TempDir home;
    std::filesystem::create_directories(home / "runtime");
    std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("ORVO_DATA_DIR", (home / "orvo-data").c_str(), 1);
    setenv("ORVO_TEST_HOME", home.str().c_str(), 1);
    // OpenSC's registered PKCS#11 module reads the machine's opensc.conf when a decryption looks
    // for identities on tokens; with it the sanitizer build's leak checker crashed at exit on
    // what OpenSC had loaded and unloaded. The tests that need a token bring their own module.
    setenv("OPENSC_CONF", "/dev/null", 1);
    return RUN_ALL_TESTS();
}
