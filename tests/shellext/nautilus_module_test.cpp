// The Nautilus module of the build, loaded as Nautilus loads it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/instance/instance_test_support.h"
#include "tests/shellext/nautilus_harness.h"
#include "tests/shellext/notification_server.h"
#include "tests/shellext/test_receiver.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using instancetest::ScopedEnv;
using nautilustest::ItemView;

// Loads the provider once per suite. Each test gets a new temporary folder holding two files whose
// extensions differ only in case, a plain file and a directory with a non-ASCII name.
class NautilusModuleTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Counting starts before the module loads, so warnings raised while loading are counted
        // too.
        nautilustest::CountGLibProblems();
        std::string error;
        provider_ = nautilustest::LoadMenuProvider(NAUTILUS_MODULE_PATH, error);
        ASSERT_NE(provider_, nullptr) << error;
    }
    static void TearDownTestSuite() { g_clear_object(&provider_); }

    NautilusModuleTest() {
        testsupport::WriteFile(dir_ / "a.p7m", "x");
        testsupport::WriteFile(dir_ / "B.P7M", "x");
        testsupport::WriteFile(dir_ / "plain.txt", "x");
        std::filesystem::create_directories(dir_ / "报告");
    }

    // The items of the previous call stay valid until the next call.
    std::vector<ItemView> ItemsFor(const std::vector<std::string>& uris) {
        // Move-assigning into items_ frees the previous MenuItems. The returned vector is a copy,
        // but its item pointers still point into items_.
        items_ = nautilustest::MenuItems(provider_, uris);
        return items_.views();
    }
    std::string P(const std::string& name) const { return (dir_ / name).string(); }

    static inline GObject* provider_ = nullptr;
    testsupport::TempDir dir_;
    // Members initialise in declaration order, so dir_ exists before these paths are built from
    // it. XDG_CONFIG_DIRS points at a folder that is never created.
    ScopedEnv dirs_{"XDG_CONFIG_DIRS", (dir_ / "no-config").string()};
    ScopedEnv command_{"ORVOMENU_COMMAND", ORVOMENU_COMMAND_PATH};
    nautilustest::MenuItems items_;
};

TEST_F(NautilusModuleTest, EncryptedFilesGetTheDecryptionItems) {
    auto items = ItemsFor({P("a.p7m"), P("B.P7M")});
    // Both files count as encrypted even though their extensions differ in case, and the result is
    // three flat items.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].label, "解密到当前位置");
    EXPECT_EQ(items[1].label, "解密到解密箱");
    EXPECT_EQ(items[2].label, "加解密设置");
    EXPECT_EQ(items[0].name, "OrvoMenu::decrypt-here");
    for (auto& item : items)
        EXPECT_TRUE(item.children.empty());
    EXPECT_EQ(nautilustest::GLibProblems(), 0);
}

TEST_F(NautilusModuleTest, OtherSelectionsGetTheEncryptionSubmenus) {
    auto items = ItemsFor({P("报告")});
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].label, "加密到当前位置");
    EXPECT_EQ(items[1].label, "加密到加密箱");
    EXPECT_EQ(items[2].label, "加解密设置");
    // Both encryption items carry the same two-entry submenu.
    for (int i : {0, 1}) {
        ASSERT_EQ(items[i].children.size(), 2u);
        EXPECT_EQ(items[i].children[0].label, "只允许自己解密");
        EXPECT_EQ(items[i].children[1].label, "可允许多人解密");
    }
    EXPECT_EQ(items[1].children[1].name, "OrvoMenu::encrypt-shared-box");
    EXPECT_EQ(nautilustest::GLibProblems(), 0);
}

TEST_F(NautilusModuleTest, RemoteFilesGetNoItems) {
    // One remote URI among local files suppresses every item, and an empty selection gets none
    // either.
    EXPECT_TRUE(ItemsFor({P("plain.txt"), "sftp://example.invalid/x.txt"}).empty());
    EXPECT_TRUE(ItemsFor({}).empty());
    EXPECT_EQ(nautilustest::GLibProblems(), 0);
}

TEST_F(NautilusModuleTest, ActivatedItemsReachTheProgram) {
    shelltest::TestReceiver receiver;
    ASSERT_TRUE(receiver.ready());
    auto items = ItemsFor({P("报告"), P("plain.txt")});
    ASSERT_EQ(items.size(), 3u);
    nautilus_menu_item_activate(items[1].children[0].item);  // 加密到加密箱 / 只允许自己解密
    ASSERT_TRUE(receiver.WaitFor(1, 10s));
    auto requests = receiver.Take();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = *requests[0];
    // Kind 1 is the encryption request and 3 the decryption request below. ToBox is 1 because
    // items[1] is the to-box item. With two selected items Pack is 1, and the target is the first
    // item's name plus .zip.P7M, with a leading slash.
    EXPECT_EQ(r.Kind, 1);
    EXPECT_EQ(r.ToBox, 1);
    EXPECT_EQ(r.Pack, 1);
    EXPECT_EQ(r.reserved1, 1);
    ASSERT_EQ(r.ItemCount(), 2);
    EXPECT_EQ(r.ItemText(0), P("报告"));
    EXPECT_EQ(r.ItemText(1), P("plain.txt"));
    EXPECT_EQ(r.TargetText(), "/报告.zip.P7M");

    // Replacing the items here is fine, because the first request has already been taken from the
    // receiver.
    auto decrypt = ItemsFor({P("a.p7m")});
    nautilus_menu_item_activate(decrypt[0].item);
    ASSERT_TRUE(receiver.WaitFor(1, 10s));
    requests = receiver.Take();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]->Kind, 3);
    EXPECT_EQ(requests[0]->ToBox, 0);
    EXPECT_EQ(requests[0]->ItemText(0), P("a.p7m"));
    EXPECT_EQ(nautilustest::GLibProblems(), 0);
}

// The module reports a command it cannot find or run as a desktop notification.
TEST_F(NautilusModuleTest, CommandThatIsMissingOrCannotRunIsReportedAsANotification) {
    shelltest::NotificationServer server;
    ASSERT_TRUE(server.ready());
    // The module's notifications go to the private bus. PATH names a folder that does not exist,
    // so no orvomenu and no dialog program can be found.
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", server.address());
    ScopedEnv path("PATH", (dir_ / "no-programs").string());

    {
        ScopedEnv command("ORVOMENU_COMMAND", (dir_ / "broken-orvomenu").string());
        // The file exists but its content is not a program. The body is checked only as a prefix,
        // through rfind(..., 0) == 0.
        testsupport::WriteFile(dir_ / "broken-orvomenu", "not a program");
        auto items = ItemsFor({P("a.p7m")});
        ASSERT_EQ(items.size(), 3u);
        nautilus_menu_item_activate(items[0].item);
        ASSERT_TRUE(server.WaitFor(1, 5s));
        EXPECT_EQ(server.notes()[0].summary, "请注意");
        EXPECT_EQ(server.notes()[0].body.rfind("orvomenu 命令无法运行，所选项目未被处理：" +
                                                   (dir_ / "broken-orvomenu").string(),
                                               0),
                  0u)
            << server.notes()[0].body;
    }
    {
        // Neither in the bin/ folder of the build's layout nor on PATH.
        ScopedEnv command("ORVOMENU_COMMAND", std::nullopt);
        // std::nullopt removes ORVOMENU_COMMAND for this block instead of overriding it.
        auto items = ItemsFor({P("plain.txt")});
        ASSERT_EQ(items.size(), 3u);
        nautilus_menu_item_activate(items[2].item);  // 加解密设置
        // The wait is for two notes because the server keeps the first one, and counts add up
        // across the whole test.
        ASSERT_TRUE(server.WaitFor(2, 5s));
        EXPECT_EQ(server.notes()[1].body,
                  "找不到 orvomenu 命令，加密菜单无法把所选项目交给ORVO程序。请重新安装Direredo。");
    }
    EXPECT_EQ(nautilustest::GLibProblems(), 0);
}

}  // namespace
