// How orvo-cli reads the server of an upload or download.
#include <gtest/gtest.h>

#include "cli/ftp_target.h"

namespace {

struct UrlCase {
    const char* url;
    bool valid;
    const char* user;
    int port;
    const char* folder;
    const char* serverAddress;  // what the session connects to and enters
    // This lets gtest print a failing case as its URL rather than as raw struct bytes.
    friend void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.url; }
};

class FtpUrl : public testing::TestWithParam<UrlCase> {};

TEST_P(FtpUrl, IsReadIntoTheAccountOrRefused) {
    const UrlCase& c = GetParam();
    std::string error;
    auto target = cli::ParseFtpUrl(c.url, error);
    ASSERT_EQ(target.has_value(), c.valid) << error;
    if (!c.valid) {
        EXPECT_FALSE(error.empty());
        return;
    }
    EXPECT_EQ(target->account.userName, c.user);
    // An empty user means an anonymous login that needs no password; a named user needs one.
    EXPECT_EQ(target->account.anonymous, std::string(c.user).empty());
    EXPECT_EQ(target->needsPassword, !std::string(c.user).empty());
    EXPECT_EQ(target->port, c.port);
    EXPECT_EQ(target->folder, c.folder);
    // The session's address is the host followed by the decoded folder, e.g. host and /in/box give
    // host/in/box.
    EXPECT_EQ(target->account.serverAddress, c.serverAddress);
}

// The port defaults to 21, a trailing slash is dropped from the folder, and percent escapes in the
// user and path are decoded. A non-ftp scheme, a missing host, a password in the URL, a port
// outside 1 to 65535 or followed by text, and a broken escape are all refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, FtpUrl,
    testing::Values(
        UrlCase{"ftp://127.0.0.1", true, "", 21, "", "127.0.0.1"},
        UrlCase{"ftp://host/", true, "", 21, "", "host"},
        UrlCase{"ftp://bob@host:2121/in/box/", true, "bob", 2121, "/in/box", "host/in/box"},
        UrlCase{"ftp://b%40x@host/%E6%94%B6%E4%BB%B6", true, "b@x", 21, "/收件", "host/收件"},
        UrlCase{"http://host/", false, "", 0, "", ""}, UrlCase{"ftp://", false, "", 0, "", ""},
        UrlCase{"ftp://bob:pw@host/", false, "", 0, "", ""},
        UrlCase{"ftp://host:0/", false, "", 0, "", ""},
        UrlCase{"ftp://host:65536/", false, "", 0, "", ""},
        UrlCase{"ftp://host:21x/", false, "", 0, "", ""},
        // A line break would end the command line and start another.
        UrlCase{"ftp://host/a%0D%0ADELE%20x", false, "", 0, "", ""},
        UrlCase{"ftp://host/%zz", false, "", 0, "", ""},
        UrlCase{"ftp://host/%4", false, "", 0, "", ""}));

}  // namespace
