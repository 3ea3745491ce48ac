/*
 * Checks keylib::KavemErrorText. Every listed failure code gets its own worded, non-empty text,
 * and that text embeds the detail passed to it. Unknown codes fall back to a text that shows the
 * number in hex, and three codes are compared against their exact texts.
 */
#include "crypto/keylib/kavem_error_text.h"

#include <gtest/gtest.h>

#include <set>

#include "crypto/kavem/kavem_codes.h"

namespace {

constexpr std::int32_t kFailures[] = {
    KAVEM_E_NO_CERTIFICATE, KAVEM_E_NO_PRIVATE_KEY,  KAVEM_E_WRONG_PASSWORD, KAVEM_E_NOT_ENVELOPE,
    KAVEM_E_DAMAGED,        KAVEM_E_DISK_FULL,       KAVEM_E_READ_SOURCE,    KAVEM_E_WRITE_OUTPUT,
    KAVEM_E_UNSUPPORTED,    KAVEM_E_BAD_CERTIFICATE, KAVEM_E_KEY_STORE,      KAVEM_E_TOO_LARGE};

// Texts made with an empty detail are gathered in a set; the set's size equals the number of codes
// only if no two codes share a text.
TEST(CryptoKavemErrorText, EveryFailureHasItsOwnTextNamingTheDetail) {
    std::set<std::string> general;
    for (std::int32_t code : kFailures) {
        std::string text = keylib::KavemErrorText(code, "");
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.find("0x"), std::string::npos) << text;  // a worded text, not a number
        general.insert(text);
        // The detail contains non-ASCII characters, so it must appear in the text byte for byte.
        std::string named = keylib::KavemErrorText(code, "/home/u/报告.doc.P7M");
        EXPECT_NE(named.find("/home/u/报告.doc.P7M"), std::string::npos) << named;
    }
    EXPECT_EQ(general.size(), std::size(kFailures));
}

TEST(CryptoKavemErrorText, UnknownCodeShowsTheNumber) {
    // The unsigned literal is cast to the signed code type, the way the middleware returns it.
    EXPECT_EQ(keylib::KavemErrorText(static_cast<std::int32_t>(0x80004005u), ""),
              "加解密失败（错误码 0x80004005）！");
}

TEST(CryptoKavemErrorText, SpecificTexts) {
    EXPECT_EQ(keylib::KavemErrorText(KAVEM_E_NO_CERTIFICATE, "tom@example.org"),
              "找不到“tom@example.org”的证书，无法为其加密！请先导入对方的证书。");
    EXPECT_EQ(keylib::KavemErrorText(KAVEM_E_WRONG_PASSWORD, "tom@example.org"),
              "私钥“tom@example.org”的密码错误！");
    EXPECT_EQ(keylib::KavemErrorText(KAVEM_E_NOT_BOUND, ""), "加密中间件未加载，无法加解密！");
}

}  // namespace
