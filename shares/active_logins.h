#pragma once
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "shares/credentials.h"
#include "shares/share_path.h"

namespace shares {

// The logins this program made to share servers during this run, so that every job thread
// (which opens its own session) logs on as the window did without asking again. Kept in memory
// only, per server (name in any case, and port); a replaced or forgotten login's password is
// wiped. Safe to use from any thread.
class ActiveLogins {
  public:
    // The process-wide registry.
    static ActiveLogins& Instance();

    void Put(const SharePath& where, const Credentials& credentials);
    // The login for the server of `where`; nullopt when none was made.
    std::optional<Credentials> Find(const SharePath& where) const;
    void Forget(const SharePath& where);
    void ForgetAll();

  private:
    static std::string ServerKey(const SharePath& where);

    mutable std::mutex lock_;
    std::map<std::string, Credentials> logins_;
};

}  // namespace shares
