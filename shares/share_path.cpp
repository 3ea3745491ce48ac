#include "shares/share_path.h"

#include <cctype>
#include <charconv>

#include "platform/percent_escape.h"

namespace shares {
namespace {

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

// Empty pieces are dropped, so "a//b/" gives [a, b].
std::vector<std::string> SplitNonEmpty(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : text) {
        if (c == separator) {
            if (!current.empty())
                parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty())
        parts.push_back(current);
    return parts;
}

// Splits "host[:port]"; "[v6]:port" keeps the brackets' content as the host.
bool ParseHost(const std::string& text, std::string& host, std::uint16_t& port) {
    std::string portText;
    // The bracket form lets IPv6 addresses carry a port; anything after ']' must start with ':'.
    if (!text.empty() && text.front() == '[') {
        auto close = text.find(']');
        if (close == std::string::npos)
            return false;
        host = text.substr(1, close - 1);
        std::string rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return false;
            portText = rest.substr(1);
        }
    } else {
        // Without brackets the first colon splits host from port, so an IPv6 address without
        // brackets fails the digits-only port check; a trailing colon with no port is rejected.
        auto colon = text.find(':');
        host = text.substr(0, colon);
        if (colon != std::string::npos)
            portText = text.substr(colon + 1);
        if (colon != std::string::npos && portText.empty())
            return false;
    }
    if (host.empty())
        return false;
    for (char c : host) {
        // A user part, a path separator or white space in the host is refused.
        if (c == '@' || c == '/' || c == '\\' || std::isspace(static_cast<unsigned char>(c)))
            return false;
    }
    port = 0;
    if (!portText.empty()) {
        unsigned value = 0;
        auto [end, error] =
            std::from_chars(portText.data(), portText.data() + portText.size(), value);
        // The whole text must be digits giving 1..65535; port 0 stands for none given.
        if (error != std::errc() || end != portText.data() + portText.size() || value == 0 ||
            value > 65535)
            return false;
        port = static_cast<std::uint16_t>(value);
    }
    return true;
}

std::string PercentEncode(const std::string& name) {
    return platform::PercentEncoded(name, platform::KeepSlash::No);
}

std::string HostWithPort(const SharePath& path) {
    // A host holding a colon gets its brackets back, since only the bracket form of ParseHost lets
    // a colon into the host.
    std::string host =
        path.server.find(':') != std::string::npos ? "[" + path.server + "]" : path.server;
    if (path.port != 0)
        host += ":" + std::to_string(path.port);
    return host;
}

}  // namespace

bool LooksLikeSharePath(const std::string& text) {
    return StartsWithNoCase(text, "\\\\") || StartsWithNoCase(text, "smb://");
}

bool IsSafeEntryName(const std::string& name) {
    // These checks keep a name from leaving its folder, as "..", "a/b" or "a\b" would.
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name) {
        if (c == '/' || c == '\\' || c == '\0')
            return false;
    }
    return true;
}

std::optional<std::string> LocalChildPath(const std::string& localFolder, const std::string& name) {
    if (!IsSafeEntryName(name))
        return std::nullopt;
    // An empty folder gives the bare name, and a trailing slash is not doubled.
    if (localFolder.empty() || localFolder.back() == '/')
        return localFolder + name;
    return localFolder + "/" + name;
}

std::optional<SharePath> ParseSharePath(const std::string& text) {
    std::vector<std::string> parts;
    if (StartsWithNoCase(text, "smb://")) {
        std::string rest = text.substr(6);
        if (rest.empty() || rest.front() == '/' || rest.find('\\') != std::string::npos ||
            rest.find_first_of("?#") != std::string::npos)
            return std::nullopt;
        parts = SplitNonEmpty(rest, '/');
        // URLs (bookmarks, file managers) carry names percent-encoded.
        for (auto& part : parts) {
            // Decoding comes before the name checks, so "a%2Fb" decodes to "a/b" and is rejected.
            auto decoded = platform::PercentDecoded(part);
            if (!decoded)
                return std::nullopt;
            part = *decoded;
        }
    } else if (StartsWithNoCase(text, "\\\\")) {
        std::string rest = text.substr(2);
        if (rest.empty() || rest.front() == '\\' || rest.find('/') != std::string::npos)
            return std::nullopt;
        parts = SplitNonEmpty(rest, '\\');
    } else {
        return std::nullopt;
    }
    if (parts.empty())
        return std::nullopt;
    SharePath path;
    if (!ParseHost(parts.front(), path.server, path.port))
        return std::nullopt;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        if (!IsSafeEntryName(parts[i]))
            return std::nullopt;
        if (i == 1)
            path.share = parts[i];
        else
            path.components.push_back(parts[i]);
    }
    return path;
}

std::string SharePath::Url() const {
    std::string url = "smb://" + HostWithPort(*this) + "/";
    if (share.empty())
        return url;
    // Share and folder names are percent-encoded, slashes included, while Unc writes them raw.
    url += PercentEncode(share);
    for (const auto& name : components)
        url += "/" + PercentEncode(name);
    return url;
}

std::string SharePath::Unc() const {
    std::string unc = "\\\\" + HostWithPort(*this);
    if (share.empty())
        return unc;
    unc += "\\" + share;
    for (const auto& name : components)
        unc += "\\" + name;
    return unc;
}

SharePath SharePath::Parent() const {
    // At share level the share is cleared; at server level the path comes back unchanged.
    SharePath parent = *this;
    if (!parent.components.empty())
        parent.components.pop_back();
    else
        parent.share.clear();
    return parent;
}

std::optional<SharePath> SharePath::Child(const std::string& name) const {
    if (!IsSafeEntryName(name))
        return std::nullopt;
    SharePath child = *this;
    // Below a bare server the new name becomes the share.
    if (child.share.empty())
        child.share = name;
    else
        child.components.push_back(name);
    return child;
}

}  // namespace shares
