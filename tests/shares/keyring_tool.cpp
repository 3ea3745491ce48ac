// Drives the credential store from the command line, so that the keyring tests run it in fresh
// processes against a session bus of their own:
//   keyring_tool remember|recall|recall-any|forget|roundtrip PROTOCOL SERVER USER
// "remember" and "roundtrip" read the password from the first line of standard input.
// "remember" prints where it went ("keyring" or "session"); "recall" prints the password or
// exits with 1; "recall-any" ignores USER and prints the user and the password of a login
// remembered for the server, or exits with 1; "roundtrip" remembers and recalls in this one process
// and prints both.
// The saved FTP accounts of the configuration in ORVO_DATA_DIR:
//   keyring_tool ftp-save|ftp-save-plain NAME ADDRESS USER   (password on standard input)
//   keyring_tool ftp-password NAME
//   keyring_tool ftp-resave
//   keyring_tool ftp-clear NAME
// "ftp-save" saves (or replaces) the account as the program does, with the keyring keeper
// installed; "ftp-save-plain" saves it without one, as an older version did; "ftp-password"
// loads the configuration and prints the account's password or exits with 1; "ftp-resave"
// loads and saves the configuration; "ftp-clear" saves the account with its password cleared and
// tells the keyring to forget it, as the account editor does.
#include <algorithm>
#include <iostream>
#include <string>

#include "shares/credential_store.h"
#include "shares/ftp_password_keyring.h"
#include "store/config_store.h"

namespace {

const char* PersistenceName(shares::SecretPersistence persistence) {
    return persistence == shares::SecretPersistence::kKeyring ? "keyring" : "session";
}

}  // namespace

int FtpCommand(const std::string& command, int argc, char** argv) {
    if (command != "ftp-save-plain")
        shares::FtpPasswordKeyring::Install();
    store::ConfigStore config;
    config.LoadConfig();
    if (command == "ftp-resave")
        return config.SaveConfig() == store::kStoreOk ? 0 : 1;
    if (argc < 3)
        return 2;
    const std::string name = argv[2];
    auto account = std::find_if(config.FtpAccount.begin(), config.FtpAccount.end(),
                                [&](const auto& entry) { return entry.Accountname == name; });
    if (command == "ftp-clear") {
        if (account == config.FtpAccount.end())
            return 1;
        const store::FtpAccountEntry before = *account;
        account->PassWord.clear();
        if (config.SaveConfig() != store::kStoreOk)
            return 1;
        store::CurrentFtpPasswordKeeper()->Forget(before);
        return 0;
    }
    if (command == "ftp-password") {
        if (account == config.FtpAccount.end() || account->PassWord.empty())
            return 1;
        std::cout << account->PassWord << "\n";
        return 0;
    }
    if (argc != 5)
        return 2;
    store::FtpAccountEntry entry;
    entry.Accountname = name;
    entry.AccountAddress = argv[3];
    entry.AccountPort = "21";
    entry.UserName = argv[4];
    std::getline(std::cin, entry.PassWord);
    if (account != config.FtpAccount.end()) {
        entry.ID = account->ID;
        *account = entry;
    } else {
        config.AddFtpAccount(entry);
    }
    return config.SaveConfig() == store::kStoreOk ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]).rfind("ftp-", 0) == 0)
        return FtpCommand(argv[1], argc, argv);
    if (argc != 5) {
        std::cerr << "usage: keyring_tool remember|recall|forget|roundtrip PROTOCOL SERVER USER\n";
        return 2;
    }
    const std::string command = argv[1];
    const shares::SecretKey key{argv[2], argv[3], argv[4]};
    auto& store = shares::CredentialStore::Instance();
    if (command == "recall") {
        auto password = store.Recall(key);
        if (!password)
            return 1;
        std::cout << *password << "\n";
        return 0;
    }
    if (command == "recall-any") {
        shares::SecretKey any{argv[2], argv[3], ""};
        auto password = store.RecallAnyUser(any);
        if (!password)
            return 1;
        std::cout << any.user << "\n" << *password << "\n";
        return 0;
    }
    if (command == "forget") {
        store.Forget(key);
        return 0;
    }
    std::string password;
    std::getline(std::cin, password);
    if (command == "remember") {
        std::cout << PersistenceName(store.Remember(key, password)) << "\n";
        return 0;
    }
    if (command == "roundtrip") {
        std::cout << PersistenceName(store.Remember(key, password)) << "\n";
        auto recalled = store.Recall(key);
        std::cout << (recalled ? *recalled : std::string("<none>")) << "\n";
        return 0;
    }
    return 2;
}
