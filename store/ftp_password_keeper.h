#pragma once
#include <memory>
#include <optional>
#include <string>

namespace store {

struct FtpAccountEntry;

// Keeps the passwords of saved FTP accounts outside the configuration file (the desktop's
// keyring). A program that has one installs it at start-up; without one, or when it cannot
// keep a password, the password stays in the configuration file (mode 0600) as before.
class FtpPasswordKeeper {
  public:
    virtual ~FtpPasswordKeeper() = default;
    // Keeps the account's password; true when it is now kept outside the file, so that the file
    // may hold it empty.
    virtual bool Keep(const FtpAccountEntry& account) = 0;
    // The password kept for the account; nullopt when none is.
    virtual std::optional<std::string> Recall(const FtpAccountEntry& account) = 0;
    // Forgets the password kept for the account's user on its server (the user cleared it).
    virtual void Forget(const FtpAccountEntry& account) = 0;
};

// Installs the keeper that every later load and save of the configuration uses (null removes
// it). Safe to call from any thread.
void SetFtpPasswordKeeper(std::shared_ptr<FtpPasswordKeeper> keeper);
std::shared_ptr<FtpPasswordKeeper> CurrentFtpPasswordKeeper();

}  // namespace store
