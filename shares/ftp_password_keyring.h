#pragma once
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "store/ftp_password_keeper.h"

namespace shares {

// The saved FTP accounts' passwords in the desktop's Secret Service keyring, named by protocol
// "ftp", server (with its port when not 21) and user. Where no keyring answers nothing is kept
// and the configuration file keeps the password as before. What was stored or read is
// remembered for this process, so that the many loads and saves of the configuration ask the
// keyring once per password.
class FtpPasswordKeyring final : public store::FtpPasswordKeeper {
  public:
    FtpPasswordKeyring() = default;
    ~FtpPasswordKeyring() override;
    FtpPasswordKeyring(const FtpPasswordKeyring&) = delete;
    FtpPasswordKeyring& operator=(const FtpPasswordKeyring&) = delete;

    bool Keep(const store::FtpAccountEntry& account) override;
    std::optional<std::string> Recall(const store::FtpAccountEntry& account) override;
    void Forget(const store::FtpAccountEntry& account) override;

    // Installs a keyring keeper for the configuration store of this process.
    static void Install();

  private:
    std::mutex lock_;
    std::map<std::string, std::string> known_;  // what the keyring holds, by key
};

}  // namespace shares
