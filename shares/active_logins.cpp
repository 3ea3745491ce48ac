/*
 * Keeps one Credentials per server in a map guarded by a mutex; each member holds the lock for its
 * whole body. ServerKey lowercases the name and appends the port, so "FileSrv" and "filesrv" on
 * port 445 share the key "filesrv:445". Find returns a copy; Put replaces any earlier login.
 */
#include "shares/active_logins.h"

#include <algorithm>
#include <cctype>

namespace shares {

ActiveLogins& ActiveLogins::Instance() {
    static ActiveLogins registry;
    return registry;
}

std::string ActiveLogins::ServerKey(const SharePath& where) {
    std::string key = where.server;
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return key + ":" + std::to_string(where.port);
}

void ActiveLogins::Put(const SharePath& where, const Credentials& credentials) {
    std::lock_guard<std::mutex> guard(lock_);
    logins_.insert_or_assign(ServerKey(where), credentials);
}

std::optional<Credentials> ActiveLogins::Find(const SharePath& where) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = logins_.find(ServerKey(where));
    if (found == logins_.end())
        return std::nullopt;
    return found->second;
}

void ActiveLogins::Forget(const SharePath& where) {
    std::lock_guard<std::mutex> guard(lock_);
    logins_.erase(ServerKey(where));
}

void ActiveLogins::ForgetAll() {
    std::lock_guard<std::mutex> guard(lock_);
    logins_.clear();
}

}  // namespace shares
