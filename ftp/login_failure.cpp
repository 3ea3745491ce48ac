/*
 * Builds the text shown when connecting or logging in to an FTP server fails. The first line names
 * the host and port, the next gives a reason chosen by failure kind, and a refusal by the server
 * itself adds the server's reply line.
 */
#include "ftp/login_failure.h"

namespace ftp {
namespace {

// The host part of an address text: anything from a "/" after its first character on is the
// start directory.
std::string HostOf(const std::string& address) {
    // Example: " example.org/pub " is cut at the slash and trimmed to "example.org". A slash at
    // the very first position is not a cut point, so "/pub" is kept whole.
    std::string host = address;
    const std::size_t slash = host.find('/');
    if (slash != std::string::npos && slash > 0)
        host.resize(slash);
    const std::size_t first = host.find_first_not_of(" \t");
    const std::size_t last = host.find_last_not_of(" \t");
    return first == std::string::npos ? std::string() : host.substr(first, last - first + 1);
}

const char* Reason(LoginFailure kind) {
    switch (kind) {
        case LoginFailure::UnknownHost:
            return "找不到该服务器（主机名无法解析）";
        case LoginFailure::Refused:
            return "连接被拒绝（服务器没有运行，或端口不对）";
        case LoginFailure::NoAnswer:
            return "服务器没有应答";
        case LoginFailure::Closed:
            return "服务器关闭了连接";
        case LoginFailure::Rejected:
            return "用户名或密码错误";
        case LoginFailure::ServerRefused:
            return "服务器拒绝了连接";
        // None and Other fall through to the generic text, as does any value not listed.
        case LoginFailure::None:
        case LoginFailure::Other:
            break;
    }
    return "连接失败";
}

}  // namespace

std::string LoginFailureMessage(LoginFailure kind, const std::string& serverAddress,
                                std::uint16_t port, const std::string& serverReply) {
    const std::string host = HostOf(serverAddress);
    std::string text = "无法连接FTP服务器 " +
                       (host.empty() ? std::string("（未填写地址）") : host) + ":" +
                       std::to_string(port) + "\n" + Reason(kind);
    // Only these two kinds come from a server answer; for the other kinds no reply is shown, even
    // when serverReply has text.
    const bool serverSpoke = kind == LoginFailure::Rejected || kind == LoginFailure::ServerRefused;
    if (serverSpoke && !serverReply.empty())
        text += "\n服务器回答：" + serverReply;
    return text;
}

}  // namespace ftp
