#pragma once
#include <optional>
#include <string>
#include <vector>

namespace cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitItemFailed = 1;
inline constexpr int kExitUsage = 2;

// The command line of orvo-cli, parsed; `error` is set for wrong usage.
struct CliOptions {
    std::vector<std::string> command;     // e.g. {"encrypt"}, {"identity", "create"}
    std::vector<std::string> recipients;  // --to
    bool pack = false;                    // --pack
    std::string identity;                 // --identity
    std::string out;                      // --out
    std::string email;                    // --email
    std::string name;                     // --name
    bool ec = false;                      // --ec: P-256 instead of RSA-3072
    std::string passwordFile;             // --password-file
    std::optional<int> passwordFd;        // --password-fd
    std::string ftpUrl;                   // --ftp ftp://[user@]host[:port]/dir
    std::string ftpAccount;               // --ftp-account NAME
    bool plain = false;                   // --plain: upload unchanged
    std::string smbUser;                  // --smb-user [DOMAIN\]USER for share paths
    std::string toToken;                  // --to-token URI: identity import onto a token
    int ftpTimeoutSeconds = 30;           // --timeout S: how long the server may be silent
    std::vector<std::string> paths;       // positional arguments after the command
    std::string error;
};

CliOptions ParseCommandLine(const std::vector<std::string>& args);

// The usage text printed for --help and with a usage error.
const char* UsageText();

}  // namespace cli
