#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "ftp/ftp_types.h"

namespace cli {

// The server an upload or download talks to.
struct FtpTarget {
    ftp::FtpAccountBlock account;
    std::uint16_t port = 21;
    // The folder on the server ("" for the login folder), with a leading "/".
    std::string folder;
    // "host:port" for messages.
    std::string display;
    // True when the user's password still has to be asked.
    bool needsPassword = false;
};

// Parses "ftp://[user@]host[:port][/dir]" ("%XX" escapes allowed in user and dir); nullopt
// with `error` set when the text is not such a URL.
std::optional<FtpTarget> ParseFtpUrl(const std::string& url, std::string& error);

// The FTP account of the configuration with this name (or id); nullopt with `error` set when
// there is none or its port is not a port.
std::optional<FtpTarget> FtpTargetOfAccount(const std::string& name, std::string& error);

}  // namespace cli
