/*
 * Tests the single ActiveLogins table. A login put for one share path is found for any path on the
 * same server and port, in either notation and whatever the server's letter case; a later login
 * replaces it.
 */
#include "shares/active_logins.h"

#include <gtest/gtest.h>

namespace shares {
namespace {

// A parse failure fails the test but still returns an empty SharePath, so the caller can go on.
SharePath At(const std::string& text) {
    auto parsed = ParseSharePath(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(SharePath{});
}

class ActiveLoginsTest : public ::testing::Test {
  protected:
    // Every test shares the one instance, so each clears it to keep logins from reaching the next
    // test.
    void TearDown() override { ActiveLogins::Instance().ForgetAll(); }
};

TEST_F(ActiveLoginsTest, ALoginHoldsForEveryPathOfItsServerAndPortInAnyCase) {
    ActiveLogins::Instance().Put(At("smb://Files:4445/docs/a"), {"anna", "WORK", "pw1"});
    auto same = ActiveLogins::Instance().Find(At("\\\\files:4445\\other\\deep\\x.P7M"));
    ASSERT_TRUE(same);
    EXPECT_EQ(same->user, "anna");
    EXPECT_EQ(same->domain, "WORK");
    EXPECT_EQ(same->password, "pw1");
    EXPECT_FALSE(ActiveLogins::Instance().Find(At("smb://files/docs")));     // other port
    EXPECT_FALSE(ActiveLogins::Instance().Find(At("smb://nas:4445/docs")));  // other server
}

TEST_F(ActiveLoginsTest, ALaterLoginReplacesAndForgetRemoves) {
    ActiveLogins::Instance().Put(At("smb://nas/a"), {"anna", "", "old"});
    ActiveLogins::Instance().Put(At("smb://nas/b"), {"bob", "", "new"});
    EXPECT_EQ(ActiveLogins::Instance().Find(At("smb://nas/a"))->user, "bob");
    ActiveLogins::Instance().Forget(At("smb://NAS"));
    EXPECT_FALSE(ActiveLogins::Instance().Find(At("smb://nas/a")));
}

}  // namespace
}  // namespace shares
