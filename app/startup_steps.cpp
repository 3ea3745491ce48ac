/*
 * Start-up steps of the main instance. They prepare the data directory and give the key library
 * its paths, apply configuration to the key library, fill in default box folders and clear
 * leftover scratch files. Each step is a free function that the caller runs in its own order;
 * ApplyDefaultBoxes needs the directory that PrepareDataDirectory returned.
 */
#include "app/startup_steps.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "crypto/keylib/key_library.h"
#include "engine/fs_utils.h"
#include "platform/paths.h"
#include "store/config_store.h"

namespace app {
DataDirectorySetup PrepareDataDirectory() {
    DataDirectorySetup setup;
    const std::string wanted = platform::DataDirectory();
    // Checked before EnsureDataDirectory, since afterwards the folder exists either way; this is
    // what marks a first start.
    const bool existed = platform::IsFolder(wanted);
    setup.dataDirectory = platform::EnsureDataDirectory();
    // If creation failed, the setup comes back with an empty directory, false and no address book,
    // and the key library is given no path.
    if (setup.dataDirectory.empty())
        return setup;
    setup.createdNow = !existed;
    // Plain concatenation relies on the directory ending in "/".
    setup.addressBookFile = setup.dataDirectory + kAddressBookFileName;
    keylib::SetComonseFilePath(setup.dataDirectory);
    keylib::SetConfigFilePath(setup.dataDirectory + kErrorPromptFileName);
    if (setup.createdNow)
        store::ConfigStore::MarkFirstStart();
    return setup;
}

void ApplyDecryptPasswordRule(const store::ConfigStore& config) {
    // The key library's flag is the inverse of the setting: asking for the password on every
    // decryption passes 0.
    keylib::SetDecEnabled(config.InputPwdDecrypt ? 0 : 1);
    keylib::SetTokenModulePath(config.TokenModule);
}

void ApplyDecryptPasswordRule() {
    store::ConfigStore config;
    config.LoadConfig();
    ApplyDecryptPasswordRule(config);
}

bool ApplyDefaultBoxes(store::ConfigStore& config, const std::string& dataDirectory) {
    if (dataDirectory.empty())
        return false;
    bool changed = false;
    if (config.EncryptDir.empty()) {
        config.EncryptDir = dataDirectory + kEncryptBoxName;
        engine::CreateFolderTree(config.EncryptDir);
        changed = true;
    }
    if (config.DecryptDir.empty()) {
        config.DecryptDir = dataDirectory + kDecryptBoxName;
        engine::CreateFolderTree(config.DecryptDir);
        changed = true;
    }
    return changed;
}

void EmptyScratchFolders() {
    // Another instance or an orvo-cli run of this user may be working in its own job folder:
    // only what no running process owns goes.
    for (const char* name : {"temp", "tmp", "zip"}) {
        const std::string folder = platform::ScratchFolder(name);
        // A scratch folder with no path is skipped.
        if (folder.empty())
            continue;
        std::error_code ec;
        // An unreadable folder sets ec and yields an empty range, so nothing in it is removed.
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
            const std::string entryName = entry.path().filename().string();
            if (platform::JobFolderInUse(entryName))
                continue;
            const std::string path = entry.path().string();
            // is_directory follows links, so a symlink to a folder is unlinked here rather than
            // having its target's tree deleted.
            if (entry.is_directory(ec) && !entry.is_symlink(ec))
                engine::DeleteDirectoryTree(path);
            else
                unlink(path.c_str());
        }
    }
    const std::string dataDirectory = platform::DataDirectory();
    // Without a data directory the path stays empty instead of becoming a relative "temp".
    const std::string dataTemp = dataDirectory.empty() ? "" : dataDirectory + "temp";
    if (platform::IsFolder(dataTemp))
        engine::DeletePathAllFile(dataTemp, 0);
}

}  // namespace app
