/*
 * Turns a failure code of the crypto middleware into the text shown to the user. KavemErrorText
 * looks the code up in a fixed table that holds, for each code, a wording with a "%s" slot for the
 * detail and a general one. ReadPromptOverrides reads replacement texts from a key=value file.
 * FillPrompt puts the detail into a pattern; KavemErrorText uses it for the built-in wordings, and
 * override texts can be passed to it directly. Codes missing from the table get a generic text
 * that carries the code in hex.
 */
#include "crypto/keylib/kavem_error_text.h"

#include <cstdio>
#include <fstream>

#include "crypto/kavem/kavem_codes.h"
#include "platform/text_trim.h"

namespace keylib {
namespace {

// One table row. `withDetail` is used when a detail is known and `general` when the detail is
// empty. Some rows hold the same text twice because their wording has no slot.
struct Wording {
    std::int32_t code;
    const char* withDetail;  // "%s" is the detail
    const char* general;
};

constexpr Wording kWordings[] = {
    {KAVEM_E_NO_CERTIFICATE, "找不到“%s”的证书，无法为其加密！请先导入对方的证书。",
     "找不到收件人的证书，无法为其加密！"},
    {KAVEM_E_NO_PRIVATE_KEY, "本机没有能打开文件“%s”的私钥！", "本机没有能打开该文件的私钥！"},
    {KAVEM_E_WRONG_PASSWORD, "私钥“%s”的密码错误！", "私钥密码错误！"},
    {KAVEM_E_NOT_ENVELOPE, "文件“%s”不是加密文件！", "该文件不是加密文件！"},
    {KAVEM_E_DAMAGED, "文件“%s”已损坏（校验失败或内容不完整），无法解密！",
     "文件已损坏（校验失败或内容不完整），无法解密！"},
    {KAVEM_E_DISK_FULL, "磁盘空间不足，无法写入文件“%s”！", "磁盘空间不足，无法写入文件！"},
    {KAVEM_E_READ_SOURCE, "无法读取文件“%s”！", "无法读取源文件！"},
    {KAVEM_E_WRITE_OUTPUT, "无法写入文件“%s”！", "无法写入输出文件！"},
    {KAVEM_E_INVALID_TASK, "加解密任务无效！", "加解密任务无效！"},
    {KAVEM_E_UNSUPPORTED, "文件“%s”使用了不支持的加密格式！", "该文件使用了不支持的加密格式！"},
    {KAVEM_E_BAD_CERTIFICATE, "“%s”的证书不能用于加密！", "证书不能用于加密！"},
    {KAVEM_E_KEY_STORE, "无法读取或保存“%s”的私钥！", "无法读取或保存私钥！"},
    {KAVEM_E_CRYPTO, "加解密运算失败（%s）！", "加解密运算失败！"},
    {KAVEM_E_TOO_LARGE, "文件“%s”的加密信息过大，无法处理！", "加密信息过大，无法处理！"},
    {KAVEM_E_WRONG_PIN, "令牌上“%s”的PIN码错误！", "令牌的PIN码错误！"},
    {KAVEM_E_PIN_LOCKED, "令牌上“%s”的PIN码已被锁定，请用管理员PIN码（SO PIN）解锁后再试！",
     "令牌的PIN码已被锁定，请用管理员PIN码（SO PIN）解锁后再试！"},
    {KAVEM_E_TOKEN_REMOVED, "令牌已被拔出，文件“%s”未能解密！请插入令牌后重新解密。",
     "令牌已被拔出，文件未能解密！请插入令牌后重新解密。"},
    {KAVEM_E_TOKEN_MODULE, "无法加载令牌模块“%s”！", "无法加载令牌模块！"},
    {KAVEM_E_NOT_BOUND, "加密中间件未加载，无法加解密！", "加密中间件未加载，无法加解密！"},
    {KAVEM_E_INVALID_ARGUMENT, "加解密参数无效！", "加解密参数无效！"},
    {KAVEM_E_OUT_OF_MEMORY, "内存不足，无法完成加解密！", "内存不足，无法完成加解密！"},
};

}  // namespace

// Copies the pattern, putting the detail in place of every "%s". Any other '%' is kept as it is,
// and the inserted detail is not scanned again. Example: pattern "a%sb%" with detail "x" gives
// "axb%".
std::string FillPrompt(const std::string& pattern, const std::string& detail) {
    std::string text;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's') {
            text += detail;
            ++i;
        } else {
            text.push_back(pattern[i]);
        }
    }
    return text;
}

// Linear search of the table; the first row with the code wins. An unknown code prints its 32 bits
// as eight hex digits, so -1 shows as FFFFFFFF.
std::string KavemErrorText(std::int32_t code, const std::string& detail) {
    for (const auto& wording : kWordings) {
        if (wording.code == code)
            return detail.empty() ? wording.general : FillPrompt(wording.withDetail, detail);
    }
    char text[96];
    std::snprintf(text, sizeof text, "加解密失败（错误码 0x%08X）！", static_cast<unsigned>(code));
    return text;
}

std::map<std::int32_t, std::string> ReadPromptOverrides(const std::string& path) {
    std::map<std::int32_t, std::string> overrides;
    // A missing or unreadable file leaves the stream failed, so the loop never runs and the map
    // stays empty.
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        line = platform::Trimmed(line);
        // Blank lines and lines starting with ';', '#' or '[' (section headers) are skipped.
        if (line.empty() || line[0] == ';' || line[0] == '[' || line[0] == '#')
            continue;
        size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        std::string key = platform::Trimmed(line.substr(0, equals));
        std::string value = platform::Trimmed(line.substr(equals + 1));
        char* end = nullptr;
        // Base 0 accepts the key in hex with "0x", in octal with a leading 0, or in decimal. A
        // line is dropped if the key is empty, characters follow the number, the text is empty, or
        // the value exceeds 32 bits.
        unsigned long code = std::strtoul(key.c_str(), &end, 0);
        if (key.empty() || end == nullptr || *end != '\0' || value.empty() || code > 0xFFFFFFFFul)
            continue;
        // Going through uint32 turns a hex code with the top bit set into the negative int32 with
        // the same bits. A later line for the same code replaces an earlier one.
        overrides[static_cast<std::int32_t>(static_cast<std::uint32_t>(code))] = value;
    }
    return overrides;
}

}  // namespace keylib
