#pragma once
#include <string>

#include "store/config_store.h"

namespace storetest {

// One of two large, easily told apart store contents that a writer alternates between; a reader
// that sees anything else has read a partial file.
inline store::ConfigStore RewriteVariant(int variant) {
    const std::string tag = "v" + std::to_string(variant);
    store::ConfigStore s;
    for (int i = 1; i <= 128; ++i)
        s.AddRecentRecipient(tag + "-user" + std::to_string(i) + "@example.com");
    for (int g = 1; g <= 30; ++g) {
        const std::string group = tag + " 组 " + std::to_string(g);
        s.AddGroup(group);
        for (int c = 1; c <= 8; ++c) {
            s.AddContact(group,
                         {"名字 " + std::to_string(c), tag + "-g" + std::to_string(g) + "-c" +
                                                           std::to_string(c) + "@example.com"});
        }
    }
    s.SelfAddress = tag + "@example.com";
    s.MainFrmWidth = 1000 + variant;
    for (int i = 1; i <= 5; ++i) {
        s.AddFtpAccount({"", tag + " server", "ftp.example.com", "21", "user",
                         tag + "-secret&<" + std::to_string(i) + ">", i % 2 == 0});
    }
    return s;
}

inline bool SameContent(const store::ConfigStore& a, const store::ConfigStore& b) {
    return a.ConfigText() == b.ConfigText();
}

}  // namespace storetest
