/*
 * Decides the lowest SMB dialect to offer from the smb.conf text libsmbclient would read.
 * ClientConfigText gathers that text, and GlobalValueIn picks the last value of a key in the
 * [global] section. The dialect and encryption checks then judge those values, and
 * ClientMinProtocol combines them so that required encryption lifts the floor to SMB3. Each public
 * call reads the files anew.
 */
#include "shares/client_protocol.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/text_trim.h"

namespace shares {
namespace {

constexpr const char* kSmb2Floor = "SMB2_02";

// Takes the text by value and upper-cases the copy; the unsigned char cast keeps bytes above 127
// from reaching toupper as negative values.
std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// A missing or unreadable file gives the same empty text as an empty file, which ClientConfigText
// relies on to fall back to the system file.
std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    if (!in)
        return {};
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Only dialects above the SMB2_02 floor count: SMB3, any SMB3_ value, or one of the three later
// SMB2 dialects. Empty text, NT1, plain SMB2 and anything unknown give false, so the floor stands.
bool IsStricterThanFloor(const std::string& dialect) {
    static const std::array<const char*, 3> kLaterSmb2 = {"SMB2_10", "SMB2_22", "SMB2_24"};
    if (dialect == "SMB3" || dialect.starts_with("SMB3_"))
        return true;
    return std::find(kLaterSmb2.begin(), kLaterSmb2.end(), dialect) != kLaterSmb2.end();
}

// The last value of `key` (upper case, without spaces) in the [global] section, upper-cased.
std::string GlobalValueIn(const std::string& configText, const std::string& key) {
    std::istringstream lines(configText);
    std::string line;
    bool inGlobal = false;
    std::string found;
    while (std::getline(lines, line)) {
        std::string trimmed = platform::Trimmed(line);
        // Only whole-line comments are skipped; a value keeps any text written after it on its
        // line.
        if (trimmed.empty() || trimmed[0] == '#' || trimmed[0] == ';')
            continue;
        if (trimmed[0] == '[') {
            // Any section header switches the state, so keys of later sections are ignored until
            // [global] comes again; "[ global ]" with inner spaces does not match.
            inGlobal = Upper(trimmed) == "[GLOBAL]";
            continue;
        }
        auto equals = trimmed.find('=');
        if (!inGlobal || equals == std::string::npos)
            continue;
        std::string name = Upper(platform::Trimmed(trimmed.substr(0, equals)));
        // Spaces inside the name are dropped, so "client min protocol" compares equal to
        // CLIENTMINPROTOCOL.
        name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
        if (name == key)
            found = Upper(platform::Trimmed(trimmed.substr(equals + 1)));
    }
    return found;
}

// The smb.conf libsmbclient reads: the user's own, else the system's, plus the user's append.
std::string ClientConfigText() {
    const char* home = std::getenv("HOME");
    std::string text;
    if (home && *home)
        text = ReadText(std::string(home) + "/.smb/smb.conf");
    if (text.empty())
        text = ReadText("/etc/samba/smb.conf");
    // The append file is added after whichever file was read, so its settings win, because
    // GlobalValueIn keeps the last value.
    if (home && *home)
        text += "\n" + ReadText(std::string(home) + "/.smb/smb.conf.append");
    return text;
}

}  // namespace

std::string StricterMinProtocolIn(const std::string& configText) {
    std::string value = GlobalValueIn(configText, "CLIENTMINPROTOCOL");
    return IsStricterThanFloor(value) ? value : std::string();
}

bool EncryptionRequiredIn(const std::string& configText) {
    std::string value = GlobalValueIn(configText, "CLIENTSMBENCRYPT");
    return value == "REQUIRED" || value == "MANDATORY" || value == "FORCE";
}

bool ClientRequiresEncryption() {
    return EncryptionRequiredIn(ClientConfigText());
}

std::string ClientMinProtocol() {
    const std::string text = ClientConfigText();
    std::string stricter = StricterMinProtocolIn(text);
    // Encryption exists from SMB3 on.
    if (EncryptionRequiredIn(text) && !stricter.starts_with("SMB3"))
        return "SMB3";
    return stricter.empty() ? kSmb2Floor : stricter;
}

}  // namespace shares
