#pragma once
#include <string>

namespace store {
class ConfigStore;
}

namespace app {

inline constexpr const char* kEncryptBoxName = "加密目录";
inline constexpr const char* kDecryptBoxName = "解密目录";
inline constexpr const char* kAddressBookFileName = "Friend.wab";
inline constexpr const char* kErrorPromptFileName = "commErrorPrompt.ini";

struct DataDirectorySetup {
    std::string dataDirectory;    // ends in "/"; "" when it could not be created
    bool createdNow = false;      // it did not exist before this start
    std::string addressBookFile;  // the default personal address-book file
};

// The data directory step of the main instance's start: computes the data directory, creates
// it with all levels and hands it and the prompt file to the key library. A data directory that
// did not exist yet marks this user's first start: the first-run flag file is put in place
// saying true, as installation does for the shared folder on other systems, so the main window
// greets the user once.
DataDirectorySetup PrepareDataDirectory();

// Applies the password rule of the configuration to the key library: keys stay unlocked for the
// run unless every decryption must ask for the password.
void ApplyDecryptPasswordRule();
void ApplyDecryptPasswordRule(const store::ConfigStore& config);

// Empty box settings become the default boxes below the data directory, which are created when
// missing. True when a setting was changed.
bool ApplyDefaultBoxes(store::ConfigStore& config, const std::string& dataDirectory);

// Empties the scratch folders "temp", "tmp" and "zip" and the data directory's "temp".
void EmptyScratchFolders();

}  // namespace app
