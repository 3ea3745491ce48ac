#include <gtest/gtest.h>

#include "shares/client_protocol.h"
#include "shares/share_path.h"

namespace {

using shares::ParseSharePath;
using shares::SharePath;

// One expected parse result. A port of 0 means the text gave none.
struct ParseCase {
    std::string text;
    std::string server;
    std::uint16_t port;
    std::string share;
    std::vector<std::string> components;
};

TEST(SharePathTest, ParsesBothNotationsWithOptionalPort) {
    // Repeated separators collapse and trailing ones are ignored. An empty share means the server
    // root, percent escapes are decoded in URLs only, and a bracketed IPv6 address is stored
    // without its brackets.
    const std::vector<ParseCase> cases = {
        {R"(\\192.168.1.9\mydir)", "192.168.1.9", 0, "mydir", {}},
        {R"(\\nas:4445\备份\2024\报告)", "nas", 4445, "备份", {"2024", "报告"}},
        {R"(\\nas\)", "nas", 0, "", {}},
        {R"(\\nas)", "nas", 0, "", {}},
        {R"(\\nas\\share\\\dir\)", "nas", 0, "share", {"dir"}},
        {"smb://192.168.1.9/mydir", "192.168.1.9", 0, "mydir", {}},
        {"SMB://nas:139/", "nas", 139, "", {}},
        {"smb://nas/My%20Docs/%E6%96%87%E4%BB%B6", "nas", 0, "My Docs", {"文件"}},
        {"smb://nas/share//a/b/", "nas", 0, "share", {"a", "b"}},
        {"smb://[fe80::1]:4445/s", "fe80::1", 4445, "s", {}},
    };
    for (const auto& c : cases) {
        auto parsed = ParseSharePath(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(parsed->server, c.server) << c.text;
        EXPECT_EQ(parsed->port, c.port) << c.text;
        EXPECT_EQ(parsed->share, c.share) << c.text;
        EXPECT_EQ(parsed->components, c.components) << c.text;
    }
}

TEST(SharePathTest, RefusesWhatIsNoShareOrLeavesIt) {
    // Refused inputs are single or missing leading backslashes, forward-slash UNC and drive
    // letters. Also refused are an empty server; ports of 0, above 65535, empty or non-numeric;
    // user info; and . or .. whether plain or encoded. The rest are encoded separators, broken
    // escapes, mixed separators, a query and a third leading backslash.
    for (const char* text : {"",
                             "192.168.1.9\\mydir",
                             "\\192.168.1.9\\mydir",
                             "//nas/share",
                             "C:\\dir",
                             "\\\\",
                             "smb://",
                             "smb:///share",
                             "smb://nas:0/s",
                             "smb://nas:65536/s",
                             "smb://nas:/s",
                             "smb://nas:44a/s",
                             "smb://user@nas/s",
                             "\\\\nas\\share\\..\\x",
                             "\\\\nas\\.\\x",
                             "smb://nas/share/%2e%2e/x",
                             "smb://nas/a%2Fb",
                             "smb://nas/a%5Cb",
                             "smb://nas/a%2",
                             "smb://nas/a%zz",
                             "\\\\nas/share",
                             "smb://nas\\s",
                             "smb://nas/s?x=1",
                             "\\\\\\nas\\s"}) {
        EXPECT_FALSE(ParseSharePath(text).has_value()) << text;
    }
}

TEST(SharePathTest, WritesBothNotationsAndEncodesNamesForTheLibrary) {
    auto parsed = ParseSharePath(R"(\\nas:4445\备份\50% off\a b)");
    ASSERT_TRUE(parsed);
    // The UNC form keeps names raw, including % and spaces.
    EXPECT_EQ(parsed->Unc(), R"(\\nas:4445\备份\50% off\a b)");
    // The URL encodes each UTF-8 byte of 备份, writes % as %25 and a space as %20, and parsing it
    // back gives an equal path.
    EXPECT_EQ(parsed->Url(), "smb://nas:4445/%E5%A4%87%E4%BB%BD/50%25%20off/a%20b");
    auto again = ParseSharePath(parsed->Url());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *parsed);
    // A server without a share still gets a trailing slash in URL form, and an IPv6 host gets its
    // brackets back.
    EXPECT_EQ(ParseSharePath("smb://nas")->Url(), "smb://nas/");
    EXPECT_EQ(ParseSharePath("smb://[fe80::1]:4445/s")->Url(), "smb://[fe80::1]:4445/s");
}

TEST(SharePathTest, GoingUpEndsAtTheServerRootAndStaysThere) {
    // Parent drops one level at a time: first sub, then the share, leaving the server root, whose
    // parent is itself.
    SharePath path = *ParseSharePath(R"(\\192.168.1.9\mydir\sub)");
    path = path.Parent();
    EXPECT_EQ(path.Unc(), R"(\\192.168.1.9\mydir)");
    path = path.Parent();
    EXPECT_TRUE(path.IsServerRoot());
    EXPECT_EQ(path.Unc(), R"(\\192.168.1.9)");
    EXPECT_EQ(path.Parent(), path);
}

TEST(SharePathTest, ChildrenAreSingleSafeNames) {
    SharePath root = *ParseSharePath("smb://nas");
    // Below the server root a child is a share root.
    auto share = root.Child("docs");
    ASSERT_TRUE(share);
    EXPECT_TRUE(share->IsShareRoot());
    auto file = share->Child("报告.doc.P7M");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->Unc(), R"(\\nas\docs\报告.doc.P7M)");
    // Child takes exactly one name, refusing empty and dot names and anything that carries a
    // separator.
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "/etc"})
        EXPECT_FALSE(share->Child(bad).has_value()) << bad;
}

TEST(SharePathTest, ServerNamesNeverBuildALocalPathOutsideTheFolder) {
    struct Case {
        std::string name;
        std::optional<std::string> path;
    };
    // Both spellings of the folder, with and without a trailing slash, must give the same answer.
    // Separators, dot names, an empty name or an embedded NUL give no path, while ..hidden is an
    // ordinary name.
    const std::vector<Case> cases = {
        {"报告.doc", "/home/u/out/报告.doc"},
        {"..", std::nullopt},
        {".", std::nullopt},
        {"../../etc/passwd", std::nullopt},
        {"a/b", std::nullopt},
        {"a\\..\\b", std::nullopt},
        {"", std::nullopt},
        {std::string("a\0b", 3), std::nullopt},
        {"..hidden", "/home/u/out/..hidden"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shares::LocalChildPath("/home/u/out", c.name), c.path) << c.name;
        EXPECT_EQ(shares::LocalChildPath("/home/u/out/", c.name), c.path) << c.name;
    }
}

TEST(ClientProtocolTest, NeverBelowSmb2AndKeepsAStricterConfiguredMinimum) {
    struct Case {
        std::string config;
        std::string stricter;
    };
    // Only a [global] minimum stricter than SMB2_02 comes back, in upper case. Key case and blanks
    // do not matter, commented lines and other sections are ignored, and when [global] appears
    // twice the later value wins.
    const std::vector<Case> cases = {
        {"", ""},
        {"[global]\nclient min protocol = NT1\n", ""},
        {"[global]\nclient min protocol = CORE\n", ""},
        {"[global]\nclient min protocol = SMB2_02\n", ""},
        {"[global]\n  Client Min Protocol=smb3 \n", "SMB3"},
        {"[global]\nclient min protocol = SMB3_11\n", "SMB3_11"},
        {"[global]\nclient min protocol = SMB2_10\n", "SMB2_10"},
        {"[global]\n# client min protocol = SMB3\n", ""},
        {"[data]\nclient min protocol = SMB3\n", ""},
        {"[global]\nclient min protocol = SMB3\n[global]\nclient min protocol = NT1\n", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shares::StricterMinProtocolIn(c.config), c.stricter) << c.config;
}

TEST(ClientProtocolTest, RequiredEncryptionIsRecognised) {
    struct Case {
        std::string config;
        bool required;
    };
    // Only required or mandatory in [global], in any case, count. desired, if_required and off do
    // not, and neither does a setting in another section.
    const std::vector<Case> cases = {
        {"", false},
        {"[global]\nclient smb encrypt = desired\n", false},
        {"[global]\nclient smb encrypt = if_required\n", false},
        {"[global]\nclient smb encrypt = off\n", false},
        {"[global]\nclient smb encrypt = required\n", true},
        {"[global]\n  Client SMB Encrypt=Mandatory\n", true},
        {"[homes]\nclient smb encrypt = required\n", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shares::EncryptionRequiredIn(c.config), c.required) << c.config;
}

}  // namespace
