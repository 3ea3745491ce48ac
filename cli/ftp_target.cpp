#include "cli/ftp_target.h"

#include <cctype>
#include <cstdlib>

#include "platform/percent_escape.h"
#include "store/config_store.h"

namespace cli {
namespace {

constexpr const char* kScheme = "ftp://";

// Undoes "%XX" escapes; nullopt for a broken escape or a control character, which no name on
// a command line of the protocol may carry.
std::optional<std::string> Unescape(const std::string& text) {
    std::optional<std::string> out = platform::PercentDecoded(text);
    if (!out)
        return std::nullopt;
    for (char c : *out) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return std::nullopt;
    }
    return out;
}

// An empty text means the default port 21. The whole text must be consumed, and the first
// character must be a digit, because strtol would otherwise accept a leading blank or sign. So
// "2121" gives 2121, while " 21", "+21", "21x", "0" and "70000" all give nullopt.
std::optional<std::uint16_t> PortOf(const std::string& text) {
    if (text.empty())
        return std::uint16_t{21};
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || value < 1 || value > 65535 ||
        !std::isdigit(static_cast<unsigned char>(text[0])))
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

}  // namespace

std::optional<FtpTarget> ParseFtpUrl(const std::string& url, std::string& error) {
    if (url.rfind(kScheme, 0) != 0) {
        error = "the server must be given as ftp://[user@]host[:port]/dir";
        return std::nullopt;
    }
    std::string rest = url.substr(std::char_traits<char>::length(kScheme));
    std::string folder;
    if (auto slash = rest.find('/'); slash != std::string::npos) {
        folder = rest.substr(slash);
        rest.resize(slash);
    }
    std::string user;
    // The split is at the last "@", so everything before it, including any earlier "@", stays part
    // of the user name.
    if (auto at = rest.rfind('@'); at != std::string::npos) {
        user = rest.substr(0, at);
        rest = rest.substr(at + 1);
    }
    std::string portText;
    // The colon is looked for only after the user has been cut off. A colon in the user part is
    // therefore refused by the check below, which keeps a "user:password" form out.
    if (auto colon = rest.find(':'); colon != std::string::npos) {
        portText = rest.substr(colon + 1);
        rest.resize(colon);
    }
    auto port = PortOf(portText);
    auto userText = Unescape(user);
    auto folderText = Unescape(folder);
    // The host must be non-empty and hold no blank, tab or slash, and the user and folder must
    // have unescaped cleanly. The colon test reads the raw user text, so an escaped colon passes
    // it.
    if (rest.empty() || !port || !userText || !folderText ||
        rest.find_first_of(" \t/\\") != std::string::npos || user.find(':') != std::string::npos) {
        error =
            "not an FTP URL of the form ftp://[user@]host[:port]/dir (a password is never "
            "part of it): " +
            url;
        return std::nullopt;
    }
    // Trailing slashes are trimmed, so "/pub//" becomes "/pub". A lone "/" becomes "", which means
    // the login folder.
    while (folderText->size() > 1 && folderText->back() == '/')
        folderText->pop_back();
    if (*folderText == "/")
        folderText->clear();

    FtpTarget target;
    target.port = *port;
    target.folder = *folderText;
    target.display = rest + ":" + std::to_string(*port);
    // serverAddress carries host and folder together, for example "host/pub", while the port is
    // kept in its own field.
    target.account.serverAddress = rest + target.folder;
    // A URL without a user logs in anonymously. With a user, the password is left to be asked
    // later, which is marked by needsPassword.
    target.account.anonymous = userText->empty();
    target.account.userName = *userText;
    target.needsPassword = !userText->empty();
    if (!ftp::FitsFields(target.account)) {
        error = "the host, user or folder of the URL is too long: " + url;
        return std::nullopt;
    }
    return target;
}

std::optional<FtpTarget> FtpTargetOfAccount(const std::string& name, std::string& error) {
    store::ConfigStore config;
    config.LoadConfig();
    const store::FtpAccountEntry* found = nullptr;
    // There are two passes so that a match by account name anywhere in the list beats a match by
    // id. In the second pass the first id match is kept, because found no longer changes once it
    // is set.
    for (const auto& entry : config.FtpAccount) {
        if (entry.Accountname == name) {
            found = &entry;
            break;
        }
    }
    for (const auto& entry : config.FtpAccount) {
        if (found == nullptr && entry.ID == name)
            found = &entry;
    }
    if (found == nullptr) {
        error = "no FTP account named " + name;
        return std::nullopt;
    }
    auto port = PortOf(found->AccountPort);
    if (!port) {
        error = "the FTP account " + name + " has no valid port: " + found->AccountPort;
        return std::nullopt;
    }
    FtpTarget target;
    target.port = *port;
    target.account.serverAddress = found->AccountAddress;
    target.account.anonymous = found->anonymity;
    target.account.userName = found->UserName;
    target.account.password = found->PassWord;
    const std::string& address = found->AccountAddress;
    // The stored address holds host and folder as one text "host/dir". The host is everything
    // before the first "/", or the whole text when there is none. A slash at position 0 yields no
    // folder. A folder of "/" stays "/" here, since the trimming loop stops at one character.
    std::string host = address.substr(0, address.find('/'));
    if (auto slash = address.find('/'); slash != std::string::npos && slash > 0)
        target.folder = address.substr(slash);
    while (target.folder.size() > 1 && target.folder.back() == '/')
        target.folder.pop_back();
    target.display = host + ":" + std::to_string(*port);
    if (!ftp::FitsFields(target.account)) {
        error = "the FTP account " + name + " has a field that is too long";
        return std::nullopt;
    }
    return target;
}

}  // namespace cli
