#pragma once
#include <cstdint>
#include <string>

#include "ftp/ftp_lib.h"

namespace ftp {

// The message a user gets when connecting or logging in to a server failed: what went wrong
// and which server it was ("host:port"). `serverReply` is the server's last reply line, shown
// when the server itself refused.
std::string LoginFailureMessage(LoginFailure kind, const std::string& serverAddress,
                                std::uint16_t port, const std::string& serverReply);

}  // namespace ftp
