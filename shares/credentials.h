#pragma once
#include <string>

namespace shares {

// Who logs on to a server. An empty user logs on anonymously (guest shares). The password is
// wiped from memory when the object dies; it is never written to a log or a message.
struct Credentials {
    std::string user;
    std::string domain;  // workgroup or domain; empty: the client's default
    std::string password;

    Credentials() = default;
    Credentials(std::string user, std::string domain, std::string password)
        : user(std::move(user)), domain(std::move(domain)), password(std::move(password)) {}
    Credentials(const Credentials&) = default;
    Credentials& operator=(const Credentials&) = default;
    ~Credentials();

    bool Anonymous() const { return user.empty(); }
};

// Overwrites the characters of `secret` before it is released.
void WipeSecret(std::string& secret);

}  // namespace shares
