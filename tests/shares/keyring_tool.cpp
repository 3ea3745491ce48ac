// Drives the credential store from the command line, so that the keyring tests run it in fresh
// processes against a session bus of their own:
//   keyring_tool remember|recall|recall-any|forget|roundtrip PROTOCOL SERVER USER
// "remember" and "roundtrip" read the password from the first line of standard input.
// "remember" prints where it went ("keyring" or "session"); "recall" prints the password or
// exits with 1; "recall-any" ignores USER and prints the user and the password of a login
// remembered for the server, or exits with 1; "roundtrip" remembers and recalls in this one process
// and prints both.
#include <iostream>
#include <string>

#include "shares/credential_store.h"

namespace {

const char* PersistenceName(shares::SecretPersistence persistence) {
    return persistence == shares::SecretPersistence::kKeyring ? "keyring" : "session";
}

}  // namespace

int main(int argc, char** argv) {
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
