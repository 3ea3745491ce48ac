#include "shares/client_protocol.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace shares {
namespace {

constexpr const char* kSmb2Floor = "SMB2_02";

std::string Trim(const std::string& text) {
    auto begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos)
        return {};
    auto end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    if (!in)
        return {};
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool IsStricterThanFloor(const std::string& dialect) {
    static const std::array<const char*, 3> kLaterSmb2 = {"SMB2_10", "SMB2_22", "SMB2_24"};
    if (dialect == "SMB3" || dialect.starts_with("SMB3_"))
        return true;
    return std::find(kLaterSmb2.begin(), kLaterSmb2.end(), dialect) != kLaterSmb2.end();
}

}  // namespace

std::string StricterMinProtocolIn(const std::string& configText) {
    std::istringstream lines(configText);
    std::string line;
    bool inGlobal = false;
    std::string found;
    while (std::getline(lines, line)) {
        std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == '#' || trimmed[0] == ';')
            continue;
        if (trimmed[0] == '[') {
            inGlobal = Upper(trimmed) == "[GLOBAL]";
            continue;
        }
        auto equals = trimmed.find('=');
        if (!inGlobal || equals == std::string::npos)
            continue;
        std::string key = Upper(Trim(trimmed.substr(0, equals)));
        key.erase(std::remove(key.begin(), key.end(), ' '), key.end());
        if (key != "CLIENTMINPROTOCOL")
            continue;
        std::string value = Upper(Trim(trimmed.substr(equals + 1)));
        found = IsStricterThanFloor(value) ? value : std::string();
    }
    return found;
}

std::string ClientMinProtocol() {
    const char* home = std::getenv("HOME");
    std::string text;
    if (home && *home) {
        text = ReadText(std::string(home) + "/.smb/smb.conf");
    }
    if (text.empty())
        text = ReadText("/etc/samba/smb.conf");
    if (home && *home)
        text += "\n" + ReadText(std::string(home) + "/.smb/smb.conf.append");
    std::string stricter = StricterMinProtocolIn(text);
    return stricter.empty() ? kSmb2Floor : stricter;
}

}  // namespace shares
