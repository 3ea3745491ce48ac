/*
 * Drives the orvomenu C interface in-process: a handler is created, initialized with selection
 * paths and queried for a context menu with an insertion index and a first command id. Tests then
 * inspect the items, or invoke them by offset or verb, while a TestReceiver collects the requests
 * that were sent and a MessageRecorder collects the messages shown. The table tests compare the
 * menu layout for each kind of selection, the invoke tests compare the request fields each item
 * sends, and the rest cover default-only queries, invocations that send nothing, and selections
 * refused for their size or path length.
 */
#include <gtest/gtest.h>

#include <climits>

#include "tests/instance/instance_test_support.h"
#include "tests/shellext/shell_test_support.h"
#include "tests/shellext/test_receiver.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using shelltest::Items;
using shelltest::MakeHandler;
using shelltest::OffsetOf;

// Files of every kind the menu tells apart.
class MenuTest : public testing::Test {
  protected:
    MenuTest() {
        // Encrypted files in three letter cases, two plain files and a folder cover every kind of
        // selection the menu distinguishes.
        for (const char* name : {"a.p7m", "b.P7m", "C.P7M", "plain.txt", "other.txt"})
            testsupport::WriteFile(dir_ / name, "x");
        std::filesystem::create_directories(dir_ / "folder");
    }
    std::string P(const std::string& name) const { return (dir_ / name).string(); }

    testsupport::TempDir dir_;
    // Points the system configuration folders at a missing folder, so no installed configuration
    // affects the handler.
    instancetest::ScopedEnv dirs_{"XDG_CONFIG_DIRS", (dir_ / "no-config").string()};
    shelltest::MessageRecorder messages_;
};

// One menu entry as Items reports it: offset is the command id minus the first id, and parent is
// -1 at the top level, otherwise the index in this list of the submenu that holds the entry.
struct ExpectedItem {
    const char* label;
    unsigned offset;
    int parent;
    unsigned position;  // relative to the insertion index at the top level
    bool submenu;
    int bitmap;
    int action;
};

const std::vector<ExpectedItem> kDecryptMenu = {
    {"解密到当前位置", 0, -1, 0, false, 217, ORVOMENU_ACTION_DECRYPT_HERE},
    {"解密到解密箱", 1, -1, 1, false, 217, ORVOMENU_ACTION_DECRYPT_BOX},
    {"加解密设置", 2, -1, 2, false, 218, ORVOMENU_ACTION_SETTINGS},
};

const std::vector<ExpectedItem> kEncryptMenu = {
    {"加密到当前位置", 2, -1, 0, true, 216, ORVOMENU_ACTION_SUBMENU},
    {"只允许自己解密", 0, 0, 0, false, 0, ORVOMENU_ACTION_ENCRYPT_SELF_HERE},
    {"可允许多人解密", 1, 0, 1, false, 0, ORVOMENU_ACTION_ENCRYPT_SHARED_HERE},
    {"加密到加密箱", 5, -1, 1, true, 216, ORVOMENU_ACTION_SUBMENU},
    {"只允许自己解密", 3, 3, 0, false, 0, ORVOMENU_ACTION_ENCRYPT_SELF_BOX},
    {"可允许多人解密", 4, 3, 1, false, 0, ORVOMENU_ACTION_ENCRYPT_SHARED_BOX},
    {"加解密设置", 6, -1, 2, false, 218, ORVOMENU_ACTION_SETTINGS},
};

struct SelectionCase {
    const char* name;
    std::vector<std::string> files;
    bool encryptedOnly;
    bool hasFolder;
    // The expected full destination is P(destination); one plain file gives "plain.txt.P7M", while
    // a folder or several items give the first item's name plus ".zip.P7M".
    std::string destination;  // relative to the folder; "" for the decryption menu
};

// Lets gtest print a case by its name only.
void PrintTo(const SelectionCase& c, std::ostream* os) {
    *os << c.name;
}

class MenuTableTest : public MenuTest, public testing::WithParamInterface<SelectionCase> {};

TEST_P(MenuTableTest, OffersTheItemsOfTheSelection) {
    const auto& c = GetParam();
    std::vector<std::string> paths;
    // The paths are kept in a vector so the c_str pointers in raw stay valid for the whole test.
    for (const auto& file : c.files)
        paths.push_back(P(file));
    shelltest::Handler handler(orvomenu_create());
    std::vector<const char*> raw;
    for (auto& path : paths)
        raw.push_back(path.c_str());
    ASSERT_EQ(orvomenu_initialize(handler.get(), raw.data(), static_cast<int>(raw.size())), 0);
    const unsigned index = 4;
    const unsigned first = 1000;
    // Items go in at index 4 and take command ids from 1000, with 1050 as the last id allowed; the
    // return value is the number of ids used.
    int used = orvomenu_query_context_menu(handler.get(), index, first, first + 50, 0);

    const auto& expected = c.encryptedOnly ? kDecryptMenu : kEncryptMenu;
    EXPECT_EQ(used, c.encryptedOnly ? 3 : 7);
    EXPECT_EQ(orvomenu_all_encrypted(handler.get()), c.encryptedOnly ? 1 : 0);
    EXPECT_EQ(orvomenu_has_folder(handler.get()), c.hasFolder ? 1 : 0);
    EXPECT_EQ(orvomenu_selection_count(handler.get()), static_cast<int>(c.files.size()));
    auto items = Items(handler.get());
    ASSERT_EQ(items.size(), expected.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(items[i].label, expected[i].label);
        EXPECT_EQ(items[i].offset, expected[i].offset);
        EXPECT_EQ(items[i].command_id, first + expected[i].offset);
        EXPECT_EQ(items[i].parent, expected[i].parent);
        // Top-level positions count from the insertion index, e.g. the settings item lands at 4 +
        // 2 = 6; submenu children count from 0.
        EXPECT_EQ(items[i].position,
                  expected[i].parent < 0 ? index + expected[i].position : expected[i].position);
        EXPECT_EQ(items[i].is_submenu != 0, expected[i].submenu);
        EXPECT_EQ(items[i].bitmap, expected[i].bitmap);
        EXPECT_EQ(items[i].action, expected[i].action);
    }
    if (!c.destination.empty()) {
        EXPECT_EQ(orvomenu_destination_name(handler.get()), P(c.destination));
    }
}

INSTANTIATE_TEST_SUITE_P(
    OrvoMenu, MenuTableTest,
    testing::Values(
        SelectionCase{"TwoEncryptedFiles", {"a.p7m", "b.P7m"}, true, false, ""},
        SelectionCase{"OneEncryptedFileInCapitals", {"C.P7M"}, true, false, ""},
        SelectionCase{"EncryptedAndPlainMixed",
                      {"a.p7m", "b.P7m", "plain.txt"},
                      false,
                      false,
                      "a.p7m.zip.P7M"},
        SelectionCase{"OneFolder", {"folder"}, false, true, "folder.zip.P7M"},
        SelectionCase{"OnePlainFile", {"plain.txt"}, false, false, "plain.txt.P7M"},
        SelectionCase{
            "TwoPlainFiles", {"plain.txt", "other.txt"}, false, false, "plain.txt.zip.P7M"},
        SelectionCase{
            "PlainFileAndFolder", {"plain.txt", "folder"}, false, true, "plain.txt.zip.P7M"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MenuTest, DefaultItemOnlyAddsNothing) {
    shelltest::Handler handler(orvomenu_create());
    std::string path = P("plain.txt");
    const char* raw[] = {path.c_str()};
    // The return value of initialize is not checked here.
    orvomenu_initialize(handler.get(), raw, 1);
    // With the default-only flag nothing is added and no id is used, so offset 0 has no item to
    // invoke and fails.
    EXPECT_EQ(orvomenu_query_context_menu(handler.get(), 0, 1, 50, ORVOMENU_CMF_DEFAULTONLY), 0);
    EXPECT_EQ(orvomenu_item_count(handler.get()), 0);
    EXPECT_EQ(orvomenu_invoke_offset(handler.get(), 0, 0), ORVOMENU_E_FAIL);
}

// What invoking each item sends.
struct InvokeCase {
    const char* name;
    std::vector<std::string> files;
    int action;
    std::int32_t kind;
    std::int32_t toBox;
    std::uint8_t pack;
    std::uint8_t folderByte;  // offset 276
    std::int32_t recipients;
    std::string target;  // "" or the last component of the destination name
};

void PrintTo(const InvokeCase& c, std::ostream* os) {
    *os << c.name;
}

class InvokeTest : public MenuTest, public testing::WithParamInterface<InvokeCase> {};

TEST_P(InvokeTest, SendsTheRecordOfTheItem) {
    const auto& c = GetParam();
    shelltest::TestReceiver receiver;
    ASSERT_TRUE(receiver.ready());
    std::vector<std::string> paths;
    for (const auto& file : c.files)
        paths.push_back(P(file));
    // MakeHandler builds and queries a handler for the paths, and OffsetOf finds the offset of the
    // given action in its menu.
    auto handler = MakeHandler(paths);
    int offset = OffsetOf(handler.get(), c.action);
    ASSERT_GE(offset, 0);
    // 0x1234 is passed as the parent window and must arrive unchanged in ParentWindow.
    EXPECT_EQ(orvomenu_invoke_offset(handler.get(), static_cast<unsigned>(offset), 0x1234),
              ORVOMENU_S_OK);
    EXPECT_EQ(orvomenu_last_result(handler.get()), ORVOMENU_RESULT_SENT);
    auto requests = receiver.Take();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = *requests[0];
    EXPECT_EQ(r.ParentWindow, 0x1234u);
    EXPECT_EQ(r.Kind, c.kind);
    EXPECT_EQ(r.ToBox, c.toBox);
    EXPECT_EQ(r.Pack, c.pack);
    EXPECT_EQ(r.reserved1, c.folderByte);
    EXPECT_EQ(r.RecipientCount(), c.recipients);
    // The self items carry one recipient with empty text; the shared items and the other kinds
    // carry none.
    if (c.recipients == 1) {
        EXPECT_EQ(r.RecipientText(0), "");
    }
    EXPECT_EQ(r.TargetText(), c.target);
    EXPECT_EQ(r.OwnIdentityText(), "");
    EXPECT_EQ(r.Origin, 0);
    EXPECT_EQ(r.reserved4, 0);
    // Settings (Kind 4) carries no items; every other kind carries all selected paths in selection
    // order.
    if (c.kind == 4) {
        EXPECT_EQ(r.ItemCount(), 0);
    } else {
        ASSERT_EQ(r.ItemCount(), static_cast<int>(paths.size()));
        for (std::size_t i = 0; i < paths.size(); ++i)
            EXPECT_EQ(r.ItemText(static_cast<int>(i)), paths[i]);
    }
    // A successful send shows no message.
    EXPECT_TRUE(messages_.shown().empty());
}

INSTANTIATE_TEST_SUITE_P(
    OrvoMenu, InvokeTest,
    testing::Values(
        InvokeCase{"SelfHereFolder",
                   {"folder"},
                   ORVOMENU_ACTION_ENCRYPT_SELF_HERE,
                   1,
                   0,
                   1,
                   1,
                   1,
                   "/folder.zip.P7M"},
        InvokeCase{"SharedHereFolder",
                   {"folder"},
                   ORVOMENU_ACTION_ENCRYPT_SHARED_HERE,
                   2,
                   0,
                   1,
                   0,
                   0,
                   "/folder.zip.P7M"},
        InvokeCase{
            "SelfBoxOneFile", {"plain.txt"}, ORVOMENU_ACTION_ENCRYPT_SELF_BOX, 1, 1, 0, 0, 1, ""},
        InvokeCase{"SharedBoxTwoFiles",
                   {"plain.txt", "other.txt"},
                   ORVOMENU_ACTION_ENCRYPT_SHARED_BOX,
                   2,
                   1,
                   1,
                   0,
                   0,
                   "/plain.txt.zip.P7M"},
        InvokeCase{
            "SelfHereOneFile", {"plain.txt"}, ORVOMENU_ACTION_ENCRYPT_SELF_HERE, 1, 0, 0, 0, 1, ""},
        InvokeCase{
            "SettingsFromEncryptMenu", {"plain.txt"}, ORVOMENU_ACTION_SETTINGS, 4, 0, 1, 0, 0, ""},
        InvokeCase{
            "DecryptHere", {"a.p7m", "C.P7M"}, ORVOMENU_ACTION_DECRYPT_HERE, 3, 0, 1, 0, 0, ""},
        InvokeCase{"DecryptBox", {"b.P7m"}, ORVOMENU_ACTION_DECRYPT_BOX, 3, 1, 1, 0, 0, ""},
        InvokeCase{
            "SettingsFromDecryptMenu", {"a.p7m"}, ORVOMENU_ACTION_SETTINGS, 4, 0, 1, 0, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MenuTest, SubmenusVerbsAndUnknownOffsetsSendNothing) {
    shelltest::TestReceiver receiver;
    ASSERT_TRUE(receiver.ready());
    auto handler = MakeHandler({P("plain.txt")});
    // Offsets 2 and 5 are the encryption submenus themselves; invoking them succeeds but sends
    // nothing and sets the result to NOTHING.
    EXPECT_EQ(orvomenu_invoke_offset(handler.get(), 2, 0), ORVOMENU_S_OK);  // sub-menu S0
    EXPECT_EQ(orvomenu_invoke_offset(handler.get(), 5, 0), ORVOMENU_S_OK);  // sub-menu S3
    EXPECT_EQ(orvomenu_last_result(handler.get()), ORVOMENU_RESULT_NOTHING);
    // Any verb, even an empty one, succeeds and sends nothing.
    EXPECT_EQ(orvomenu_invoke_verb(handler.get(), "open", 0), ORVOMENU_S_OK);
    EXPECT_EQ(orvomenu_invoke_verb(handler.get(), "", 0), ORVOMENU_S_OK);
    // The encryption menu uses offsets 0 to 6, so 7 fails, and so does the largest unsigned value.
    EXPECT_EQ(orvomenu_invoke_offset(handler.get(), 7, 0), ORVOMENU_E_FAIL);
    EXPECT_EQ(orvomenu_invoke_offset(handler.get(), 0xffffffffu, 0), ORVOMENU_E_FAIL);
    char buffer[16] = "unchanged";
    // Asking for the command string of offset 0 is rejected as an invalid argument.
    EXPECT_EQ(orvomenu_get_command_string(handler.get(), 0, 0, buffer, sizeof buffer),
              ORVOMENU_E_INVALIDARG);
    EXPECT_EQ(receiver.Count(), 0u);

    // The decryption menu has three offsets only.
    auto decrypt = MakeHandler({P("a.p7m")});
    // The decryption menu uses offsets 0 to 2 only, so 3 fails.
    EXPECT_EQ(orvomenu_invoke_offset(decrypt.get(), 3, 0), ORVOMENU_E_FAIL);
    EXPECT_EQ(receiver.Count(), 0u);
}

TEST_F(MenuTest, SelectionsThatDoNotFitAreRefusedWithAMessageNeverCut) {
    shelltest::TestReceiver receiver;
    ASSERT_TRUE(receiver.ready());
    // 256 items fit.
    std::vector<std::string> many(256, P("plain.txt"));
    auto fits = MakeHandler(many);
    orvomenu_invoke_offset(fits.get(), OffsetOf(fits.get(), ORVOMENU_ACTION_ENCRYPT_SELF_HERE), 0);
    EXPECT_EQ(orvomenu_last_result(fits.get()), ORVOMENU_RESULT_SENT);
    auto sent = receiver.Take();
    ASSERT_EQ(sent.size(), 1u);
    // 256 copies of one path are sent whole.
    EXPECT_EQ(sent[0]->ItemCount(), 256);

    // 257 do not.
    many.push_back(P("other.txt"));
    shelltest::Handler tooMany(orvomenu_create());
    std::vector<const char*> raw;
    for (auto& path : many)
        raw.push_back(path.c_str());
    // Initialization reports the refusal, yet query and invoke still run and must leave the result
    // REFUSED, without sending anything.
    EXPECT_EQ(orvomenu_initialize(tooMany.get(), raw.data(), 257), ORVOMENU_SELECTION_REFUSED);
    orvomenu_query_context_menu(tooMany.get(), 0, 0, 50, 0);
    orvomenu_invoke_offset(tooMany.get(),
                           OffsetOf(tooMany.get(), ORVOMENU_ACTION_ENCRYPT_SHARED_BOX), 0);
    EXPECT_EQ(orvomenu_last_result(tooMany.get()), ORVOMENU_RESULT_REFUSED);

    // A path below PATH_MAX bytes goes over (beyond the fixed record), one of PATH_MAX does not.
    std::string base = dir_.str() + "/";
    // fitsLongest is PATH_MAX - 1 bytes long and tooLongPath exactly PATH_MAX; with PATH_MAX 4096
    // and a 7-byte base, 4088 'f' characters make 4095 bytes.
    std::string fitsLongest = base + std::string(PATH_MAX - 1 - base.size(), 'f');
    std::string tooLongPath = base + std::string(PATH_MAX - base.size(), 'g');
    auto ok = MakeHandler({fitsLongest});
    orvomenu_invoke_offset(ok.get(), OffsetOf(ok.get(), ORVOMENU_ACTION_ENCRYPT_SELF_HERE), 0);
    EXPECT_EQ(orvomenu_last_result(ok.get()), ORVOMENU_RESULT_SENT);
    // One over-long path refuses the whole two-item selection rather than sending the other item
    // alone.
    auto tooLong = MakeHandler({P("plain.txt"), tooLongPath});
    orvomenu_invoke_offset(tooLong.get(),
                           OffsetOf(tooLong.get(), ORVOMENU_ACTION_ENCRYPT_SELF_HERE), 0);
    EXPECT_EQ(orvomenu_last_result(tooLong.get()), ORVOMENU_RESULT_REFUSED);
    // The settings item needs no selection and still works.
    orvomenu_invoke_offset(tooLong.get(), OffsetOf(tooLong.get(), ORVOMENU_ACTION_SETTINGS), 0);
    EXPECT_EQ(orvomenu_last_result(tooLong.get()), ORVOMENU_RESULT_SENT);

    auto arrived = receiver.Take();
    // The 256-item request was already taken, so only the longest-path request and the settings
    // request arrive, in that order.
    ASSERT_EQ(arrived.size(), 2u);
    EXPECT_EQ(arrived[0]->ItemText(0), fitsLongest);
    EXPECT_EQ(arrived[1]->Kind, 4);
    auto shown = messages_.shown();
    // One message for each refusal, in order: the 257-item refusal first, then the one naming the
    // over-long path.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "所选项目超过256个，无法处理。请减少所选项目后重试。");
    EXPECT_EQ(shown[0].caption, "请注意");
    EXPECT_EQ(shown[1].text, "路径过长（必须少于4096字节），无法处理：" + tooLongPath);
}

}  // namespace
