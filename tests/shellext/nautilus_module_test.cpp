// Loads the Nautilus extension module the way Nautilus does, without a Nautilus process (the
// host in nautilus_host.h), and checks its menus and what its items send.
#include "tests/shellext/nautilus_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/instance/instance_test_support.h"
#include "tests/shellext/test_receiver.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using instancetest::ScopedEnv;
using nautilushost::Describe;
using nautilushost::ItemView;

int g_problems = 0;

void CountProblems(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
    ++g_problems;
    ADD_FAILURE() << "GLib " << (domain ? domain : "") << " level " << level << ": " << message;
}

class NautilusModuleTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        g_log_set_handler(nullptr,
                          static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
                          CountProblems, nullptr);
        g_log_set_handler("GLib-GObject",
                          static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
                          CountProblems, nullptr);
        g_log_set_handler("GLib",
                          static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
                          CountProblems, nullptr);
        provider_ = nautilushost::LoadProvider(NAUTILUS_MODULE_PATH);
        ASSERT_NE(provider_, nullptr) << NAUTILUS_MODULE_PATH;
    }
    static void TearDownTestSuite() { g_clear_object(&provider_); }

    NautilusModuleTest() {
        testsupport::WriteFile(dir_ / "a.p7m", "x");
        testsupport::WriteFile(dir_ / "B.P7M", "x");
        testsupport::WriteFile(dir_ / "plain.txt", "x");
        std::filesystem::create_directories(dir_ / "报告");
    }
    ~NautilusModuleTest() override { g_list_free_full(items_, g_object_unref); }

    std::vector<ItemView> ItemsFor(const std::vector<std::string>& uris) {
        g_list_free_full(items_, g_object_unref);
        items_ = nautilushost::FileItems(provider_, uris);
        return Describe(items_);
    }
    std::string P(const std::string& name) const { return (dir_ / name).string(); }

    static inline GObject* provider_ = nullptr;
    testsupport::TempDir dir_;
    ScopedEnv dirs_{"XDG_CONFIG_DIRS", (dir_ / "no-config").string()};
    ScopedEnv command_{"ORVOMENU_COMMAND", ORVOMENU_COMMAND_PATH};
    GList* items_ = nullptr;
};

TEST_F(NautilusModuleTest, EncryptedFilesGetTheDecryptionItems) {
    auto items = ItemsFor({P("a.p7m"), P("B.P7M")});
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].label, "解密到当前位置");
    EXPECT_EQ(items[1].label, "解密到解密箱");
    EXPECT_EQ(items[2].label, "加解密设置");
    EXPECT_EQ(items[0].name, "OrvoMenu::decrypt-here");
    for (auto& item : items)
        EXPECT_TRUE(item.children.empty());
    EXPECT_EQ(g_problems, 0);
}

TEST_F(NautilusModuleTest, OtherSelectionsGetTheEncryptionSubmenus) {
    auto items = ItemsFor({P("报告")});
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].label, "加密到当前位置");
    EXPECT_EQ(items[1].label, "加密到加密箱");
    EXPECT_EQ(items[2].label, "加解密设置");
    for (int i : {0, 1}) {
        ASSERT_EQ(items[i].children.size(), 2u);
        EXPECT_EQ(items[i].children[0].label, "只允许自己解密");
        EXPECT_EQ(items[i].children[1].label, "可允许多人解密");
    }
    EXPECT_EQ(items[1].children[1].name, "OrvoMenu::encrypt-shared-box");
    EXPECT_EQ(g_problems, 0);
}

TEST_F(NautilusModuleTest, RemoteFilesGetNoItems) {
    EXPECT_TRUE(ItemsFor({P("plain.txt"), "sftp://example.invalid/x.txt"}).empty());
    EXPECT_TRUE(ItemsFor({}).empty());
    EXPECT_EQ(g_problems, 0);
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
    EXPECT_EQ(r.Kind, 1);
    EXPECT_EQ(r.ToBox, 1);
    EXPECT_EQ(r.Pack, 1);
    EXPECT_EQ(r.reserved1, 1);
    ASSERT_EQ(r.ItemCount, 2);
    EXPECT_EQ(r.ItemText(0), P("报告"));
    EXPECT_EQ(r.ItemText(1), P("plain.txt"));
    EXPECT_EQ(r.TargetText(), "/报告.zip.P7M");

    auto decrypt = ItemsFor({P("a.p7m")});
    nautilus_menu_item_activate(decrypt[0].item);
    ASSERT_TRUE(receiver.WaitFor(1, 10s));
    requests = receiver.Take();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]->Kind, 3);
    EXPECT_EQ(requests[0]->ToBox, 0);
    EXPECT_EQ(requests[0]->ItemText(0), P("a.p7m"));
    EXPECT_EQ(g_problems, 0);
}

}  // namespace
